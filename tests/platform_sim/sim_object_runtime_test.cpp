/*
 * Tests the object runtime without any device set: load() is given a description of which classes
 * and methods exist, and a DeviceObject built from a flag and a callback plays the device. Most
 * cases go through walkScreenClass, whose failedAt tells which step broke. The last test makes the
 * same calls by hand, because it has to keep one screen object across two reads.
 */
#include "platform/sim/sim_object_runtime.hpp"
#include "platform_sim/screen_class_walk.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace vemra::platform::sim {
namespace {

constexpr std::string_view screenClassName = "SimulatorKit.SimDeviceScreen";
constexpr std::string_view hidClientClassName = "SimulatorKit.SimDeviceLegacyHIDClient";

TEST(SimObjectRuntime, HasNoSimulatorKitClassesBeforeTheFrameworksLoad) {
  SimObjectRuntime runtime;
  EXPECT_FALSE(runtime.classNamed(screenClassName));
  EXPECT_FALSE(runtime.classNamed(hidClientClassName));
  // The default options leave nothing out, so both classes appear; names outside the known ones
  // still give null.
  runtime.load({});
  EXPECT_TRUE(runtime.classNamed(screenClassName));
  EXPECT_TRUE(runtime.classNamed(hidClientClassName));
  EXPECT_FALSE(runtime.classNamed("SimulatorKit.SimDevice"));
  EXPECT_FALSE(runtime.classNamed(""));
}

TEST(SimObjectRuntime, EachMissingPieceFailsItsStep) {
  struct Case {
    const char* what;
    SimulatorKitClasses classes;
    bool hasScreen;
    // nullopt plays a device whose orientation cannot be read.
    std::optional<std::uint32_t> orientation;
    const char* failedAt;
    bool hidClient;
  };
  const Case cases[] = {
      {"everything present", {}, true, 3u, "", true},
      {"screen class missing", {.screenClass = false}, true, 3u, "class", true},
      {"no initialiser", {.screenInitialiser = false}, true, 3u, "init", true},
      {"device without a screen", {}, false, 3u, "screen result", true},
      {"orientation unreadable", {}, true, std::nullopt, "screenProperties result", true},
      {"HID client class missing", {.hidClientClass = false}, true, 1u, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimObjectRuntime runtime;
    runtime.load(c.classes);
    // A copy for the callback to hold by value, so that the device does not depend on the table
    // entry.
    const auto orientation = c.orientation;
    const RuntimeValue device{std::make_shared<DeviceObject>(c.hasScreen, [orientation] { return orientation; })};
    const auto result = walkScreenClass(runtime, device);
    EXPECT_EQ(result.failedAt, c.failedAt);
    // Only a walk that got to the end has an orientation to compare; a failed one leaves raw empty
    // although its case lists 3.
    if (result.failedAt.empty()) {
      EXPECT_EQ(result.raw, c.orientation);
    }
    EXPECT_EQ(runtime.classNamed(hidClientClassName) != nullptr, c.hidClient);
  }
}

TEST(SimObjectRuntime, InitialiserWantsADeviceObjectAndTheMainScreen) {
  SimObjectRuntime runtime;
  runtime.load({});
  const RuntimeValue device{std::make_shared<DeviceObject>(true, [] { return std::optional<std::uint32_t>(1); })};
  EXPECT_EQ(walkScreenClass(runtime, device, 1).raw, 1u);
  // Only screen 1 is accepted. The initialiser exists in all these cases and refuses by giving no
  // object, hence "init result" and not "init".
  EXPECT_EQ(walkScreenClass(runtime, device, 2).failedAt, "init result");
  EXPECT_EQ(walkScreenClass(runtime, RuntimeValue{}).failedAt, "init result");
  EXPECT_EQ(walkScreenClass(runtime, RuntimeValue{std::uint32_t{7}}).failedAt, "init result");
  // A MethodTable is a runtime object as well, so being an object is not enough: it has to be a
  // DeviceObject.
  EXPECT_EQ(walkScreenClass(runtime, RuntimeValue{std::make_shared<MethodTable>(MethodTable::Methods{})}).failedAt,
            "init result");
}

TEST(SimObjectRuntime, EveryReadOfTheScreenAsksTheDeviceAfresh) {
  SimObjectRuntime runtime;
  runtime.load({});
  // The device's callback refers to this variable, so changing it plays a device being turned.
  std::atomic<std::uint32_t> current{1};
  const RuntimeValue device{
      std::make_shared<DeviceObject>(true, [&current] { return std::optional<std::uint32_t>(current.load()); })};
  const auto screenClass = runtime.classNamed(screenClassName);
  const auto allocated = objectOf(screenClass->method("alloc")({}));
  const RuntimeValue arguments[] = {device, RuntimeValue{std::uint32_t{1}}};
  const auto initialised = objectOf(allocated->method("initWithDevice:screenID:")(arguments));
  const auto screen = objectOf(initialised->method("screen")({}));
  // Asks the same screen for new properties each time. A value remembered at initialisation would
  // still read 1 after the change to 4.
  const auto read = [&screen] {
    const auto properties = objectOf(screen->method("screenProperties")({}));
    return std::get<std::uint32_t>(properties->method("uiOrientation")({}));
  };
  EXPECT_EQ(read(), 1u);
  current = 4;
  EXPECT_EQ(read(), 4u);
}

} // namespace
} // namespace vemra::platform::sim
