/*
 * Takes one picture of a booted simulator's screen and writes it to standard output as a PNG. The
 * simulator is found first, then the orientation is settled, and only then is a screen link
 * opened, for the length of one rendering. The whole image is in memory before the first byte goes
 * out, so a failure before that point leaves no partial picture behind.
 */
#include "helper/screenshot.hpp"

#include "core/device_orientation.hpp"
#include "helper/commands.hpp"
#include "helper/fd_write.hpp"
#include "helper/helper_error.hpp"
#include "helper/orientation_reader.hpp"
#include "helper/screen_link.hpp"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace vemra {
namespace {

DeviceOrientation orientationFor(const Arguments& arguments, const platform::ObjectRuntime& runtime,
                                 const platform::Simulator& simulator) {
  if (const auto option = arguments.options.find("orientation"); option != arguments.options.end()) {
    // A value that names no orientation counts as none.
    if (const auto named = fromRawValue<DeviceOrientation>(option->second)) return *named;
  }
  return OrientationReader::current(runtime, simulator).value_or(DeviceOrientation::portrait);
}

// The current picture of a newly opened link, which is detached again once
// the renderer has read it.
std::optional<Bytes> currentPng(SimulatorAccess::Frameworks& access, platform::ImageRenderer& renderer,
                                platform::Simulator& simulator, DeviceOrientation orientation) {
  const auto link = ScreenLink::start(simulator, access.logger());
  // Declared after the link, so it is destroyed before it and detaches while the link still
  // exists, also when the renderer throws.
  const ScopedStop stopped(*link);
  // Not null: start refuses a screen without a surface, and a later change replaces it only with
  // another surface.
  const platform::SurfaceRef surface = link->currentSurface();
  return renderer.png(*surface, uprightQuarterTurns(orientation));
}

} // namespace

Bytes screenshotPng(SimulatorAccess::Frameworks& access, platform::ImageRenderer& renderer,
                    const Arguments& arguments) {
  const std::string udid = arguments.required("udid");
  const platform::SimulatorRef simulator = access.bootedSimulator(udid);
  const DeviceOrientation orientation = orientationFor(arguments, access.library().objectRuntime(), *simulator);
  std::optional<Bytes> png = currentPng(access, renderer, *simulator, orientation);
  if (!png) throw HelperError("Could not encode the screenshot as PNG.");
  return std::move(*png);
}

void screenshot(const Arguments& arguments) {
  const Bytes png = screenshotPng(SimulatorAccess::frameworks(), platform::imageRenderer(), arguments);
  // Standard output carries the image bytes alone, with no line feed after them.
  if (!writeAll(STDOUT_FILENO, png.data(), png.size())) {
    throw HelperError("Could not write the screenshot to stdout (" + std::generic_category().message(errno) + ").");
  }
}

} // namespace vemra
