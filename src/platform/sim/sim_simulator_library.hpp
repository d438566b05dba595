#pragma once

#include "platform/sim/proc_process_table.hpp"
#include "platform/sim/sim_object_runtime.hpp"
#include "platform/simulator_library.hpp"

#include <filesystem>
#include <mutex>
#include <optional>

namespace vemra::platform::sim {

// The virtual simulator as the simulator-control library. Its "Xcode" is the
// folder holding the `virtual-sim` tool (next to this program, else on PATH);
// the device set is the one the tool's environment variable names. The
// runtime-level knobs of the set's devices act on the whole runtime: one
// device with runtime-missing makes the frameworks fail to load, one without
// a class removes that class.
class SimSimulatorLibrary : public SimulatorLibrary {
public:
  std::shared_ptr<SystemLogger> createLogger(bool toStandardError, bool debug) override;
  void loadFrameworks(SystemLogger& logger) override;
  std::shared_ptr<SimulatorControl> createControl(SystemLogger& logger) override;
  std::string stateName(SimulatorState state) const override;
  XcodeVersion xcodeVersion() const override;
  std::string developerDirectory() const override;
  ObjectRuntime& objectRuntime() override { return runtime_; }
  ProcessTable& processTable() override { return processes_; }
  std::vector<std::string> pasteboardCommand(const std::string& udid) const override;

private:
  SimObjectRuntime runtime_;
  ProcProcessTable processes_;
  mutable std::mutex lock_; // guards developerDirectory_
  std::optional<std::filesystem::path> developerDirectory_;
};

} // namespace vemra::platform::sim
