/*
 * Gives a virtual device one setting at a time and checks that the library shows its effect at the
 * expected step. The table pairs each setting with a check; the test loop builds a new device set,
 * device, library and logger for every entry and hands them over as a KnobbedDevice. The checks
 * load the frameworks themselves, mostly through simulator(), because with some settings loading
 * is the very step under test. A second test covers a setting that reaches beyond its own device.
 */
#include "platform/library_error.hpp"
#include "platform/sim/sim_simulator_library.hpp"
#include "platform_sim/screen_class_walk.hpp"
#include "support/child_process.hpp"
#include "support/recording_consumer.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vemra::platform::sim {
namespace {

using test::eventually;
using test::VirtualDeviceSet;

constexpr std::string_view screenClassName = "SimulatorKit.SimDeviceScreen";
constexpr std::string_view hidClientClassName = "SimulatorKit.SimDeviceLegacyHIDClient";

// A device with one knob set, in a set of its own, and a fresh library.
struct KnobbedDevice {
  // These are references only: the test loop owns all three and keeps them alive until the check
  // returns.
  SimSimulatorLibrary& library;
  SystemLogger& logger;
  const std::string& udid;

  // Loads the frameworks on every call, so a check that calls it twice loads twice. The control is
  // a temporary, so the simulator has to remain usable without it.
  SimulatorRef simulator() {
    library.loadFrameworks(logger);
    return library.createControl(logger)->simulator(udid);
  }
  std::optional<std::int32_t> launchdSim() {
    for (const auto& process : library.processTable().processesNamed("launchd_sim")) {
      // Several processes may carry this name; the right one has the udid as a whole argument.
      if (std::find(process.arguments.begin(), process.arguments.end(), udid) != process.arguments.end()) {
        return process.pid;
      }
    }
    return std::nullopt;
  }
};

// An empty result means that nothing was thrown. Exceptions other than LibraryError pass through
// and fail the test.
std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const LibraryError& error) {
    return error.what();
  }
  return "";
}

struct Knob {
  const char* setting; // as virtual-sim takes it
  // Whether the device is booted before the check. The entries with false look only at the runtime
  // and its classes.
  bool boot;
  std::function<void(KnobbedDevice&)> check;
};

const Knob knobs[] = {
    {"runtime-missing=true", false,
     [](KnobbedDevice& s) {
       EXPECT_EQ(failureOf([&] { s.library.loadFrameworks(s.logger); }), "the virtual simulator runtime is missing");
       EXPECT_FALSE(s.library.objectRuntime().classNamed(screenClassName));
       EXPECT_FALSE(s.library.objectRuntime().classNamed(hidClientClassName));
       // Major version 0 is what a library reports while no runtime is loaded.
       EXPECT_EQ(s.library.xcodeVersion().major, 0);
     }},
    {"hid-client-class-missing=true", false,
     [](KnobbedDevice& s) {
       s.library.loadFrameworks(s.logger);
       EXPECT_FALSE(s.library.objectRuntime().classNamed(hidClientClassName));
       EXPECT_TRUE(s.library.objectRuntime().classNamed(screenClassName));
     }},
    {"screen-class=missing", true,
     [](KnobbedDevice& s) {
       EXPECT_EQ(walkScreenClass(s.library.objectRuntime(), s.simulator()->deviceObject()).failedAt, "class");
       EXPECT_TRUE(s.library.objectRuntime().classNamed(hidClientClassName));
     }},
    {"screen-class=no-initializer", true,
     [](KnobbedDevice& s) {
       // "init" says that the method itself is absent; "init result" would say that it ran and
       // gave no object.
       EXPECT_EQ(walkScreenClass(s.library.objectRuntime(), s.simulator()->deviceObject()).failedAt, "init");
     }},
    {"screen-class=no-screen", true,
     [](KnobbedDevice& s) {
       EXPECT_EQ(walkScreenClass(s.library.objectRuntime(), s.simulator()->deviceObject()).failedAt, "screen result");
     }},
    {"orientation-unreadable=true", true,
     [](KnobbedDevice& s) {
       // The walk gets as far as calling screenProperties, which gives no object, so uiOrientation
       // is never looked up.
       EXPECT_EQ(walkScreenClass(s.library.objectRuntime(), s.simulator()->deviceObject()).failedAt,
                 "screenProperties result");
     }},
    {"no-screen-info=true", true, [](KnobbedDevice& s) { EXPECT_FALSE(s.simulator()->screenInfo()); }},
    {"framebuffer-error=true", true,
     [](KnobbedDevice& s) {
       // Fetched outside failureOf, so that the message can only come from the framebuffer call
       // and not from loading.
       const auto simulator = s.simulator();
       EXPECT_NE(failureOf([&] { simulator->mainScreenFramebuffer(s.logger); }), "");
     }},
    {"no-surface=true", true,
     [](KnobbedDevice& s) {
       const auto queue = std::make_shared<DispatchQueue>("vemra.test.framebuffer");
       const auto consumer = std::make_shared<test::RecordingConsumer>(queue);
       EXPECT_FALSE(s.simulator()->mainScreenFramebuffer(s.logger)->attach(consumer, queue));
       EXPECT_EQ(consumer.use_count(), 1); // nothing stays attached
       // Once the device has a surface, a new attempt succeeds.
       VirtualDeviceSet::tool({"set", s.udid, "no-surface=false"});
       const auto framebuffer = s.simulator()->mainScreenFramebuffer(s.logger);
       EXPECT_TRUE(framebuffer->attach(consumer, queue));
       framebuffer->detach(*consumer);
     }},
    {"hid-connect-fails=true", true,
     [](KnobbedDevice& s) {
       const auto simulator = s.simulator();
       EXPECT_NE(failureOf([&] { simulator->connectHID(); }), "");
     }},
    {"hid-send-fails=true", true,
     [](KnobbedDevice& s) {
       const auto hid = s.simulator()->connectHID();
       EXPECT_NE(failureOf([&] { hid->send({HidEvent::KeyPress{4}}); }), "");
       // The failed event must leave no trace: an entry here would mean that the device received
       // it after all.
       EXPECT_TRUE(VirtualDeviceSet::journal(s.udid).empty());
     }},
    {"transport=dtuhid", true,
     [](KnobbedDevice& s) { EXPECT_EQ(s.simulator()->connectHID()->transport(), HidTransport::dtuhid); }},
    {"transport=indigo", true,
     [](KnobbedDevice& s) { EXPECT_EQ(s.simulator()->connectHID()->transport(), HidTransport::indigo); }},
    {"dtuhidd-child=true", true,
     [](KnobbedDevice& s) {
       const auto launchd = s.launchdSim();
       // ASSERT_TRUE leaves only this lambda, before the empty optional is dereferenced; the loop
       // then goes on with the next knob.
       ASSERT_TRUE(launchd);
       // Polled, because the child may show up a little later than the boot command returns.
       EXPECT_TRUE(eventually([&] { return s.library.processTable().childNamed(*launchd, "dtuhidd").has_value(); }));
     }},
    {"dtuhidd-child=false", true,
     [](KnobbedDevice& s) {
       const auto launchd = s.launchdSim();
       // Without a launchd_sim to look under, a missing child would prove nothing.
       ASSERT_TRUE(launchd);
       EXPECT_FALSE(s.library.processTable().childNamed(*launchd, "dtuhidd"));
     }},
    {"pbcopy-exit-status=72", true,
     [](KnobbedDevice& s) { EXPECT_EQ(test::runChild(s.library.pasteboardCommand(s.udid), "text").status, 72); }},
};

TEST(FaultKnobs, EachKnobProducesItsFailure) {
  for (const auto& knob : knobs) {
    SCOPED_TRACE(knob.setting);
    VirtualDeviceSet devices;
    const auto udid =
        knob.boot ? devices.createBooted({.knobs = {knob.setting}}) : devices.create({.knobs = {knob.setting}});
    // Declared after the device set and therefore destroyed before it, so the library is gone by
    // the time its devices are.
    SimSimulatorLibrary library;
    const auto logger = library.createLogger(false, false);
    KnobbedDevice device{library, *logger, udid};
    knob.check(device);
  }
}

// The runtime-level knobs act on the whole runtime: a second, healthy device
// in the set does not bring the frameworks back.
TEST(FaultKnobs, RuntimeKnobsActOnTheWholeSet) {
  VirtualDeviceSet devices;
  // The healthy device is made first, so coming upon it first must not be enough for loading to
  // succeed.
  devices.create();
  devices.create({.knobs = {"runtime-missing=true"}});
  SimSimulatorLibrary library;
  const auto logger = library.createLogger(false, false);
  EXPECT_THROW(library.loadFrameworks(*logger), LibraryError);
}

} // namespace
} // namespace vemra::platform::sim
