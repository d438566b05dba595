#include "helper/screenshot.hpp"

#include "core/device_orientation.hpp"
#include "helper/commands.hpp"
#include "helper/fd_write.hpp"
#include "helper/helper_error.hpp"
#include "helper/orientation_reader.hpp"
#include "helper/screen_link.hpp"

#include <cerrno>
#include <cstring>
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

// The surface's picture as it is at this moment, so that what is encoded
// afterwards cannot change under the encoder.
platform::BgraPicture copyOf(const platform::Surface& surface) {
  platform::BgraPicture picture{surface.width(), surface.height(), {}};
  const std::size_t rowLength = static_cast<std::size_t>(picture.width) * 4;
  picture.pixels.resize(rowLength * static_cast<std::size_t>(picture.height));
  for (std::int64_t y = 0; y < picture.height; ++y) {
    std::memcpy(picture.pixels.data() + static_cast<std::size_t>(y) * rowLength,
                surface.pixels() + static_cast<std::size_t>(y) * surface.bytesPerRow(), rowLength);
  }
  return picture;
}

// The current picture of a newly opened link, which is detached again at once.
platform::BgraPicture currentPicture(SimulatorAccess::Entrance& access, platform::Simulator& simulator) {
  const auto link = ScreenLink::open(simulator, access.logger());
  const ScopedDetach detach(*link);
  return copyOf(*link->currentSurface());
}

} // namespace

Bytes screenshotPng(SimulatorAccess::Entrance& access, platform::ImageRenderer& renderer, const Arguments& arguments) {
  const std::string udid = arguments.required("udid");
  const platform::SimulatorRef simulator = access.bootedSimulator(udid);
  const DeviceOrientation orientation = orientationFor(arguments, access.library().objectRuntime(), *simulator);
  const platform::BgraPicture picture = currentPicture(access, *simulator);
  std::optional<Bytes> png = renderer.png(picture, uprightQuarterTurns(orientation));
  if (!png) throw HelperError("Could not encode the screenshot as PNG.");
  return std::move(*png);
}

void screenshot(const Arguments& arguments) {
  const Bytes png = screenshotPng(SimulatorAccess::entrance(), platform::imageRenderer(), arguments);
  if (!writeAll(STDOUT_FILENO, png.data(), png.size())) {
    throw HelperError("Could not write the screenshot to stdout (" + std::generic_category().message(errno) + ").");
  }
}

} // namespace vemra
