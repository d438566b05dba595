#pragma once

#include "core/bytes.hpp"
#include "helper/arguments.hpp"
#include "helper/simulator_access.hpp"

namespace vemra {

// What the probe found: the report's JSON text (without its line feed) and
// whether everything probed works.
struct ProbeReport {
  Bytes json;
  bool ok = false;
};

// The probe command up to its output, over the given library: the
// frameworks, the Xcode and its HID client class and, with --udid, the
// simulator's screen, orientation and HID channel. Every failure is a member
// of the report; nothing is left attached or connected. Never throws for a
// failure it probes.
ProbeReport probeReport(SimulatorAccess::Frameworks& access, const Arguments& arguments);

// Writes the report and a line feed to `fd` (standard output); returns the
// probe's exit status: 0 when everything works and the report went out, else 1.
int writeProbeReport(ProbeReport report, int fd);

} // namespace vemra
