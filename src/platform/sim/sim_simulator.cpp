/*
 * Presents one device record as a simulator handle. The screen description comes from the record's
 * stored fields, while the framebuffer, input and orientation go through DeviceClient connections.
 * The constructor builds the orientation reader into the device object, where the object runtime's
 * screen methods reach it. The framebuffer and HID calls rethrow DeviceError as LibraryError,
 * whereas an orientation read turns it into an absent value.
 */
#include "platform/sim/sim_simulator.hpp"

#include "platform/library_error.hpp"
#include "platform/sim/sim_framebuffer.hpp"
#include "platform/sim/sim_hid_connection.hpp"
#include "platform/sim/sim_logger.hpp"
#include "virtual-sim/device_client.hpp"

#include <mutex>

namespace vemra::platform::sim {
namespace {

using virtual_sim::DeviceClient;
using virtual_sim::DeviceError;

std::unique_ptr<DeviceClient> connectTo(const virtual_sim::DeviceRecord& record) {
  try {
    return DeviceClient::connect(record);
  } catch (const DeviceError& error) {
    throw LibraryError(error.what());
  }
}

// Reads the interface orientation over one connection kept between reads
// (the orientation watch asks four times a second) and made anew after a failure.
class OrientationQuery {
public:
  explicit OrientationQuery(virtual_sim::DeviceRecord record) : record_(std::move(record)) {}

  std::optional<std::uint32_t> read() {
    // Held through both connecting and asking, so simultaneous reads take turns on the one client.
    std::lock_guard guard(lock_);
    try {
      if (!client_) client_ = DeviceClient::connect(record_);
      return client_->interfaceOrientation();
    } catch (const DeviceError&) {
      // This read gives up without a second try; the null client makes the next call connect
      // again.
      client_.reset();
      return std::nullopt;
    }
  }

private:
  virtual_sim::DeviceRecord record_;
  std::mutex lock_;
  std::unique_ptr<DeviceClient> client_;
};

} // namespace

SimSimulator::SimSimulator(virtual_sim::DeviceRecord record) : record_(std::move(record)) {
  auto query = std::make_shared<OrientationQuery>(record_);
  // Only noScreen counts here; a missing class or initialiser is applied to the whole runtime by
  // classesOffered().
  const bool hasScreen = record_.knobs.screenClass != virtual_sim::Knobs::ScreenClass::noScreen;
  // The lambda shares ownership of the query, so orientation reads keep working when the device
  // object outlives this simulator. No connection is opened until the first read.
  device_ = std::make_shared<DeviceObject>(hasScreen, [query] { return query->read(); });
}

SimulatorState SimSimulator::state() const {
  try {
    switch (record_.state()) {
    case virtual_sim::DeviceState::shutdown: return SimulatorState::shutdown;
    case virtual_sim::DeviceState::booting: return SimulatorState::booting;
    case virtual_sim::DeviceState::booted: return SimulatorState::booted;
    case virtual_sim::DeviceState::shuttingDown: return SimulatorState::shuttingDown;
    }
  } catch (const std::exception&) {
    // An unreadable runtime file says nothing about the device.
  }
  // Reached after an exception, and also when the record's state matches no case.
  return SimulatorState::unknown;
}

std::optional<ScreenInfo> SimSimulator::screenInfo() const {
  if (record_.knobs.noScreenInfo) return std::nullopt;
  return ScreenInfo{record_.pixelWidth, record_.pixelHeight, static_cast<float>(record_.scale)};
}

std::shared_ptr<Framebuffer> SimSimulator::mainScreenFramebuffer(SystemLogger& logger) {
  auto client = connectTo(record_);
  try {
    // Runs before the framebuffer object is made, so a refusal reaches the caller as LibraryError
    // and the client is destroyed with its unique_ptr.
    client->checkFramebuffer();
  } catch (const DeviceError& error) {
    throw LibraryError(error.what());
  }
  SimLogger::log(logger, SimLogger::Level::debug, "Opened the main screen of " + record_.udid + ".");
  return std::make_shared<SimFramebuffer>(std::move(client));
}

std::shared_ptr<HidConnection> SimSimulator::connectHID() {
  auto client = connectTo(record_);
  try {
    const auto transport =
        client->connectHid() == virtual_sim::HidTransport::dtuhid ? HidTransport::dtuhid : HidTransport::indigo;
    return std::make_shared<SimHidConnection>(std::move(client), transport);
  } catch (const DeviceError& error) {
    throw LibraryError(error.what());
  }
}

} // namespace vemra::platform::sim
