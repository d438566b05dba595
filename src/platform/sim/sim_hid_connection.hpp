#pragma once

#include "platform/hid_connection.hpp"
#include "virtual-sim/device_client.hpp"

#include <memory>
#include <mutex>

namespace vemra::platform::sim {

// The device's input as a HID channel over a control connection of its own.
class SimHidConnection : public HidConnection {
public:
  // Takes a connection whose HID channel is already open.
  SimHidConnection(std::unique_ptr<virtual_sim::DeviceClient> client, HidTransport transport)
      : client_(std::move(client)), transport_(transport) {}

  HidTransport transport() const override { return transport_; }
  void send(const HidEvent& event) override;
  void disconnect() override;

  // The device's form of an event; device orientations become their raw numbers.
  static virtual_sim::HidEvent deviceEvent(const HidEvent& event);

private:
  std::shared_ptr<virtual_sim::DeviceClient> currentClient();

  std::mutex lock_; // guards client_
  // Shared so that a send in progress keeps the connection until it is
  // answered or disconnect() ends it.
  std::shared_ptr<virtual_sim::DeviceClient> client_;
  HidTransport transport_;
};

} // namespace vemra::platform::sim
