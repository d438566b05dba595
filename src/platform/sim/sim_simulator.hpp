#pragma once

#include "platform/sim/sim_object_runtime.hpp"
#include "platform/simulator.hpp"
#include "virtual-sim/device_set.hpp"

namespace vemra::platform::sim {

// One virtual device, as found in the device set. Its record (size, knobs)
// is read once, at lookup; its state is read afresh on every call. Screen,
// HID and orientation each talk to the device over connections of their own.
class SimSimulator : public Simulator {
public:
  explicit SimSimulator(virtual_sim::DeviceRecord record);

  std::string name() const override { return record_.name; }
  std::string udid() const override { return record_.udid; }
  SimulatorState state() const override;
  std::optional<ScreenInfo> screenInfo() const override;
  std::shared_ptr<Framebuffer> mainScreenFramebuffer(SystemLogger& logger) override;
  std::shared_ptr<HidConnection> connectHID() override;
  RuntimeObjectRef deviceObject() const override { return device_; }

private:
  virtual_sim::DeviceRecord record_;
  std::shared_ptr<DeviceObject> device_;
};

} // namespace vemra::platform::sim
