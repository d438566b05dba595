#pragma once

// A simulator-control library made in memory, for tests of everything that
// reaches a simulator: every state, every missing piece and every failure can
// be set by the test, and what the helper did is recorded.

#include "platform/dispatch_queue.hpp"
#include "platform/framebuffer.hpp"
#include "platform/hid_connection.hpp"
#include "platform/object_runtime.hpp"
#include "platform/process_table.hpp"
#include "platform/simulator.hpp"
#include "platform/simulator_control.hpp"
#include "platform/simulator_library.hpp"
#include "platform/surface.hpp"
#include "support/fake_surface.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::test {

// A framebuffer that records attach and detach and lets the test fire the
// consumer's callbacks on the queue it was attached on.
class FakeFramebuffer : public platform::Framebuffer {
public:
  explicit FakeFramebuffer(platform::SurfaceRef surface) : surface_(std::move(surface)) {}

  platform::SurfaceRef attach(std::shared_ptr<platform::FramebufferConsumer> consumer,
                              std::shared_ptr<platform::DispatchQueue> queue) override;
  void detach(const platform::FramebufferConsumer& consumer) override;

  // What the next attach returns; null: the screen has no surface yet.
  void setSurface(platform::SurfaceRef surface);
  // Runs at the end of every attach that succeeds, before it returns: a
  // callback fired there comes before the attacher can do anything more, as
  // from a simulator that reports a change at once.
  void onAttach(std::function<void()> hook);
  // Runs at the start of every detach, before anything is let go; it may
  // block, as a simulator that stopped answering would.
  void onDetach(std::function<void()> hook);
  int attachCount() const;
  int detachCount() const;
  bool attached() const;
  // The queue of the current attachment; null when none.
  std::shared_ptr<platform::DispatchQueue> queue() const;

  // Run the attached consumer's callback on its queue and wait for it.
  // False when no consumer is attached (nothing is called).
  bool fireSurfaceChanged(platform::SurfaceRef surface);
  bool fireDamaged();
  bool fireScreenGone();

private:
  bool fire(std::function<void(platform::FramebufferConsumer&)> callback);

  mutable std::mutex lock_;
  std::recursive_mutex callbackLock_; // held while a callback runs, so detach can wait for it
  platform::SurfaceRef surface_;
  std::shared_ptr<platform::FramebufferConsumer> consumer_;
  std::shared_ptr<platform::DispatchQueue> queue_;
  std::function<void()> onAttach_;
  std::function<void()> onDetach_;
  int attaches_ = 0;
  int detaches_ = 0;
};

// A HID channel that records what was sent and fails on cue.
class FakeHidConnection : public platform::HidConnection {
public:
  explicit FakeHidConnection(platform::HidTransport transport = platform::HidTransport::dtuhid)
      : transport_(transport) {}

  platform::HidTransport transport() const override { return transport_.load(); }
  void send(const platform::HidEvent& event) override;
  void disconnect() override;

  void setTransport(platform::HidTransport transport) { transport_.store(transport); }
  // Every later send throws LibraryError with this description; nullopt: sends succeed.
  void failSends(std::optional<std::string> description);
  // The events sent, failed ones left out.
  std::vector<platform::HidEvent> events() const;
  // Every send made, failed ones included.
  int sendCount() const;
  int disconnectCount() const;

private:
  std::atomic<platform::HidTransport> transport_;
  mutable std::mutex lock_;
  std::vector<platform::HidEvent> events_;
  std::optional<std::string> sendError_;
  int sends_ = 0;
  int disconnects_ = 0;
};

// A runtime object that is nothing but the methods the test gives it.
class FakeObject : public platform::RuntimeObject {
public:
  using Methods = std::map<std::string, platform::RuntimeMethod, std::less<>>;
  FakeObject() = default;
  explicit FakeObject(Methods methods) : methods_(std::move(methods)) {}

  platform::RuntimeMethod method(std::string_view selector) const override;
  void setMethod(const std::string& selector, platform::RuntimeMethod method);
  void removeMethod(std::string_view selector);

private:
  mutable std::mutex lock_;
  Methods methods_;
};

// SimulatorKit's screen class, walked the way the orientation reader walks it:
//   class +alloc -> allocated -initWithDevice:screenID: -> initialised
//   initialised -screen -> screen -screenProperties -> properties -uiOrientation -> raw
// Each step can be taken away or made to answer wrongly.
class FakeScreenClass {
public:
  enum class Step { alloc, initWithDevice, screen, screenProperties, uiOrientation };

  FakeScreenClass();
  platform::RuntimeObjectRef classObject() const { return class_; }

  void setOrientation(std::uint32_t raw) { orientation_.store(raw); }
  // The receiver of that step no longer responds to it.
  void remove(Step step);
  // The step answers nil.
  void answerNothing(Step step);
  // The step answers a number where an object (or, for uiOrientation, an
  // object where a number) is expected.
  void answerWrongKind(Step step);
  // The arguments of the last initWithDevice:screenID: call.
  std::vector<platform::RuntimeValue> initArguments() const;

private:
  FakeObject& receiverOf(Step step) const;
  static std::string selectorOf(Step step);

  std::shared_ptr<FakeObject> class_;
  std::shared_ptr<FakeObject> allocated_;
  std::shared_ptr<FakeObject> initialised_;
  std::shared_ptr<FakeObject> screen_;
  std::shared_ptr<FakeObject> properties_;
  std::atomic<std::uint32_t> orientation_{1};
  mutable std::mutex lock_;
  std::vector<platform::RuntimeValue> initArguments_;
};

// Classes by name. Starts with SimulatorKit's screen class (`screenClass`)
// and an HID client class that has no methods.
class FakeObjectRuntime : public platform::ObjectRuntime {
public:
  static constexpr std::string_view screenClassName = "SimulatorKit.SimDeviceScreen";
  static constexpr std::string_view hidClientClassName = "SimulatorKit.SimDeviceLegacyHIDClient";

  FakeObjectRuntime();
  platform::RuntimeObjectRef classNamed(std::string_view name) const override;

  void setClass(const std::string& name, platform::RuntimeObjectRef object);
  void removeClass(std::string_view name);

  FakeScreenClass screenClass;

private:
  mutable std::mutex lock_;
  std::map<std::string, platform::RuntimeObjectRef, std::less<>> classes_;
};

class FakeProcessTable : public platform::ProcessTable {
public:
  std::vector<platform::ProcessInfo> processesNamed(std::string_view name) const override;
  std::optional<std::int32_t> childNamed(std::int32_t parent, std::string_view name) const override;
  std::optional<platform::ProcessStartTime> startTime(std::int32_t pid) const override;

  void addProcess(const std::string& name, platform::ProcessInfo process);
  void addChild(std::int32_t parent, const std::string& name, std::int32_t child);
  void setStartTime(std::int32_t pid, std::optional<platform::ProcessStartTime> start);

private:
  mutable std::mutex lock_;
  std::multimap<std::string, platform::ProcessInfo, std::less<>> processes_;
  std::map<std::pair<std::int32_t, std::string>, std::int32_t> children_;
  std::map<std::int32_t, platform::ProcessStartTime> startTimes_;
};

// One simulator. Starts booted as "Test Phone", 1170x2532 px at scale 3,
// with a framebuffer holding a surface of that size and a working HID channel.
class FakeSimulator : public platform::Simulator {
public:
  explicit FakeSimulator(std::string udid, std::string name = "Test Phone");

  std::string name() const override { return name_; }
  std::string udid() const override { return udid_; }
  platform::SimulatorState state() const override { return state_.load(); }
  std::optional<platform::ScreenInfo> screenInfo() const override;
  std::shared_ptr<platform::Framebuffer> mainScreenFramebuffer(platform::SystemLogger& logger) override;
  std::shared_ptr<platform::HidConnection> connectHID() override;
  platform::RuntimeObjectRef deviceObject() const override { return deviceObject_; }

  void setState(platform::SimulatorState state) { state_.store(state); }
  void setScreenInfo(std::optional<platform::ScreenInfo> info);
  // mainScreenFramebuffer throws LibraryError with this description; nullopt: it succeeds.
  void failFramebuffer(std::optional<std::string> description);
  // connectHID throws LibraryError with this description; nullopt: it succeeds.
  void failHidConnect(std::optional<std::string> description);
  // Runs at the start of every connectHID.
  void onHidConnect(std::function<void()> hook);

  const std::shared_ptr<FakeFramebuffer>& framebuffer() const { return framebuffer_; }
  const std::shared_ptr<FakeSurface>& surface() const { return surface_; }
  const std::shared_ptr<FakeHidConnection>& hid() const { return hid_; }
  int hidConnectCount() const;

private:
  const std::string udid_;
  const std::string name_;
  std::atomic<platform::SimulatorState> state_{platform::SimulatorState::booted};
  const std::shared_ptr<FakeSurface> surface_;
  const std::shared_ptr<FakeFramebuffer> framebuffer_;
  const std::shared_ptr<FakeHidConnection> hid_;
  const platform::RuntimeObjectRef deviceObject_;
  mutable std::mutex lock_;
  std::optional<platform::ScreenInfo> screenInfo_;
  std::optional<std::string> framebufferError_;
  std::optional<std::string> hidConnectError_;
  std::function<void()> hidConnectHook_;
  int hidConnects_ = 0;
};

// The logger the fake library makes, with the flags it was made with.
class FakeLogger : public platform::SystemLogger {
public:
  FakeLogger(bool toStandardError, bool debug) : toStandardError(toStandardError), debug(debug) {}
  const bool toStandardError;
  const bool debug;
};

// The library: loads, controls and loggers are counted; loading and control
// creation fail on cue. Its control objects see the simulators added here.
class FakeSimulatorLibrary : public platform::SimulatorLibrary {
public:
  std::shared_ptr<platform::SystemLogger> createLogger(bool toStandardError, bool debug) override;
  void loadFrameworks(platform::SystemLogger& logger) override;
  std::shared_ptr<platform::SimulatorControl> createControl(platform::SystemLogger& logger) override;
  std::string stateName(platform::SimulatorState state) const override;
  platform::XcodeVersion xcodeVersion() const override;
  std::string developerDirectory() const override;
  platform::ObjectRuntime& objectRuntime() override { return runtime; }
  platform::ProcessTable& processTable() override { return processes; }
  std::vector<std::string> pasteboardCommand(const std::string& udid) const override;

  std::shared_ptr<FakeSimulator> addSimulator(const std::string& udid, const std::string& name = "Test Phone");
  // A device the set holds but its control objects cannot read.
  void addUnreadable(platform::UnreadableDevice device);
  // loadFrameworks / createControl throw LibraryError with this description; nullopt: they succeed.
  void failLoad(std::optional<std::string> description);
  void failControl(std::optional<std::string> description);
  void setXcodeVersion(platform::XcodeVersion version);
  void setDeveloperDirectory(std::string directory);
  // The command pasteboardCommand returns (the udid is appended).
  void setPasteboardCommand(std::vector<std::string> command);

  int loadCount() const;
  int controlCount() const;
  // Every logger made so far, in order.
  std::vector<std::shared_ptr<FakeLogger>> loggers() const;
  // The logger the last library call was handed.
  const platform::SystemLogger* lastLoggerUsed() const;

  FakeObjectRuntime runtime;
  FakeProcessTable processes;

private:
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<FakeSimulator>> simulators_;
  std::vector<platform::UnreadableDevice> unreadable_;
  std::vector<std::shared_ptr<FakeLogger>> loggers_;
  std::optional<std::string> loadError_;
  std::optional<std::string> controlError_;
  platform::XcodeVersion xcodeVersion_{15, 2, 0};
  std::string developerDirectory_ = "/Applications/Xcode.app/Contents/Developer";
  std::vector<std::string> pasteboardCommand_{"/bin/sh", "-c", "cat >/dev/null", "pbcopy"};
  const platform::SystemLogger* lastLogger_ = nullptr;
  int loads_ = 0;
  int controls_ = 0;
};

} // namespace vemra::test
