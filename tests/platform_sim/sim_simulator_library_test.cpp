/*
 * Runs the library against virtual devices and checks both ends: calls go from library to control
 * to simulator, and on to a framebuffer or an input connection, while the VirtualDeviceSet tool
 * changes the device from outside or reports what reached it. Screen callbacks arrive at a
 * RecordingConsumer on a queue the test owns, input events in the device's journal. Most of these
 * tests share one booted device, so they measure journal, text and damage counts from a starting
 * value, and tests that shut a device down make their own.
 */
#include "platform/library_error.hpp"
#include "platform/sim/sim_simulator_library.hpp"
#include "platform/sim/sim_surface.hpp"
#include "platform_sim/screen_class_walk.hpp"
#include "support/child_process.hpp"
#include "support/recording_consumer.hpp"
#include "support/virtual_device_set.hpp"
#include "support/without_file_override.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vemra::platform::sim {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::eventually;
using test::RecordingConsumer;
using test::VirtualDeviceSet;

// The tests below write this size out as 300 and 600, and a row of pixels as 300 * 4 bytes, so a
// change here has to be made there too.
const test::NewDevice smallPhone{.size = "300x600", .scale = "2"};

HidEvent touch(HidDirection direction, double x, double y) { return {HidEvent::Touch{direction, {x, y}}}; }

// One booted device shared by the suite; every test gets a library of its own.
class SimLibraryTest : public testing::Test {
protected:
  // googletest calls this once before the first test of the suite. What a test leaves on the
  // device, such as typed text or journal entries, is therefore still there for the next one.
  static void SetUpTestSuite() {
    devices = new VirtualDeviceSet;
    udid = devices->createBooted(smallPhone);
  }
  static void TearDownTestSuite() {
    // The pointer is a raw one, so without this delete the set's destructor would not run.
    delete devices;
    devices = nullptr;
  }

  // A fatal failure here makes googletest skip the test body, which is why the tests use control
  // and simulator without checking them again.
  void SetUp() override {
    ASSERT_NO_THROW(library.loadFrameworks(*logger));
    control = library.createControl(*logger);
    simulator = control->simulator(udid);
    ASSERT_TRUE(simulator);
  }

  // Tests hand the same queue to the consumer and to attach(), so that offQueue() can count the
  // callbacks that ran anywhere else.
  std::shared_ptr<DispatchQueue> makeQueue() { return std::make_shared<DispatchQueue>("vemra.test.framebuffer"); }

  // Static because googletest builds a new fixture object for each test, while the device has to
  // outlive them all.
  static inline VirtualDeviceSet* devices = nullptr;
  static inline std::string udid;
  // Declared before the logger, whose initialiser calls it. Members are destroyed in reverse
  // order, so the simulator, the control and the logger go before the library they came from.
  SimSimulatorLibrary library;
  std::shared_ptr<SystemLogger> logger = library.createLogger(false, false);
  std::shared_ptr<SimulatorControl> control;
  SimulatorRef simulator;
};

TEST_F(SimLibraryTest, FindsADeviceOnlyByItsExactUdid) {
  EXPECT_EQ(simulator->udid(), udid);
  EXPECT_EQ(simulator->name(), "Test Phone");
  const auto info = simulator->screenInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pixelWidth, 300u);
  EXPECT_EQ(info->pixelHeight, 600u);
  EXPECT_EQ(info->scale, 2.0f);

  // This case needs a UDID with at least one capital letter: otherwise the lower-case copy would
  // equal the real one and be found.
  std::string lower = udid;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Besides near misses (one character more, one less, other case), the list has names that would
  // lead to another folder if they were joined to a path unchecked. The last one even ends in the
  // right UDID.
  for (const std::string& other : {std::string(), std::string("../x"), std::string(".."), lower, udid + "x",
                                   udid.substr(1), std::string(200, 'A'), "../" + udid}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(control->simulator(other));
  }
}

TEST_F(SimLibraryTest, StatesFollowBootAndShutdown) {
  const auto other = devices->create(smallPhone);
  // The reference is taken while the device is shut down and kept through boot and shutdown. The
  // state must be looked up at each call, as a value remembered from here would fail the next
  // checks.
  const auto device = control->simulator(other);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->state(), SimulatorState::shutdown);
  EXPECT_EQ(library.stateName(device->state()), "Shutdown");
  VirtualDeviceSet::tool({"boot", other});
  EXPECT_EQ(device->state(), SimulatorState::booted);
  EXPECT_EQ(library.stateName(device->state()), "Booted");
  VirtualDeviceSet::tool({"shutdown", other});
  EXPECT_EQ(device->state(), SimulatorState::shutdown);

  // The names are checked from the enum values directly, because the tool calls above only bring
  // the device to two of these states.
  const std::pair<SimulatorState, const char*> names[] = {{SimulatorState::creating, "Creating"},
                                                          {SimulatorState::shutdown, "Shutdown"},
                                                          {SimulatorState::booting, "Booting"},
                                                          {SimulatorState::booted, "Booted"},
                                                          {SimulatorState::shuttingDown, "Shutting Down"},
                                                          {SimulatorState::unknown, "Unknown"}};
  for (const auto& [state, name] : names) EXPECT_EQ(library.stateName(state), name);
}

TEST_F(SimLibraryTest, AShutDownDeviceHasNoScreenAndNoInput) {
  const auto other = devices->create(smallPhone);
  const auto device = control->simulator(other);
  ASSERT_TRUE(device);
  EXPECT_THROW(device->mainScreenFramebuffer(*logger), LibraryError);
  EXPECT_THROW(device->connectHID(), LibraryError);
  // The class, its initialiser and the screen object are all there without a boot. The walk stops
  // only where calling screenProperties gives no object.
  EXPECT_EQ(walkScreenClass(library.objectRuntime(), device->deviceObject()).failedAt, "screenProperties result");
}

TEST_F(SimLibraryTest, AttachYieldsTheCurrentSurface) {
  const auto framebuffer = simulator->mainScreenFramebuffer(*logger);
  const auto queue = makeQueue();
  const auto consumer = std::make_shared<RecordingConsumer>(queue);
  // The cast gives null for any other kind of surface, so the next assertion checks the type as
  // well as the attaching.
  const auto surface = std::dynamic_pointer_cast<const platform::sim::SimSurface>(framebuffer->attach(consumer, queue));
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->width(), 300);
  EXPECT_EQ(surface->height(), 600);
  // A row may be padded beyond its 1200 bytes of pixels. That is why the row in the middle of the
  // screen, number 300, is found through bytesPerRow() and not through the width.
  EXPECT_GE(surface->bytesPerRow(), 300u * 4);
  const auto reading = surface->lockForReading();
  ASSERT_NE(reading.pixels(), nullptr);
  // The home screen is drawn: not every pixel is the same.
  const auto* row = reading.pixels() + surface->bytesPerRow() * 300;
  EXPECT_TRUE(std::any_of(row, row + 300 * 4, [row](std::uint8_t byte) { return byte != row[0]; }));
  framebuffer->detach(*consumer);
}

// The consumer hears of it once, on its queue, and detaching still works.
TEST_F(SimLibraryTest, AnAttachedConsumerIsToldOfADeviceThatShutDown) {
  // A device of its own, since shutting down the shared one would break the tests that follow.
  const auto other = devices->createBooted(smallPhone);
  const auto device = control->simulator(other);
  ASSERT_TRUE(device);
  const auto framebuffer = device->mainScreenFramebuffer(*logger);
  const auto queue = makeQueue();
  const auto consumer = std::make_shared<RecordingConsumer>(queue);
  ASSERT_TRUE(framebuffer->attach(consumer, queue));
  VirtualDeviceSet::tool({"shutdown", other});
  EXPECT_TRUE(eventually([&] { return consumer->goneCount() > 0; }));
  EXPECT_NO_THROW(framebuffer->detach(*consumer));
  // Read after detach(), when no further callback may start, so the count is final: a second
  // notice would show as 2.
  EXPECT_EQ(consumer->goneCount(), 1);
  EXPECT_EQ(consumer->offQueue(), 0);
}

TEST_F(SimLibraryTest, ADrawnChangeMovesTheSeedAndFiresDamageOnTheGivenQueue) {
  const auto framebuffer = simulator->mainScreenFramebuffer(*logger);
  const auto queue = makeQueue();
  const auto consumer = std::make_shared<RecordingConsumer>(queue);
  const auto surface = framebuffer->attach(consumer, queue);
  ASSERT_TRUE(surface);
  // Read before any input is sent, so that the drawing caused by the touch has to show as a
  // different value in the same surface object.
  const auto seed = surface->seed();
  const auto hid = simulator->connectHID();

  hid->send(touch(HidDirection::down, 100, 200)); // a finger mark appears
  EXPECT_TRUE(eventually([&] { return consumer->damages() > 0; }));
  EXPECT_NE(surface->seed(), seed);
  // Counted before sending: the damage may arrive before send() returns.
  const auto before = consumer->damages();
  hid->send(touch(HidDirection::up, 100, 200));
  EXPECT_TRUE(eventually([&] { return consumer->damages() > before; }));
  EXPECT_EQ(consumer->offQueue(), 0);
  // Drawing into the surface must not be reported as a replacement of it.
  EXPECT_TRUE(consumer->surfaces().empty());
  framebuffer->detach(*consumer);
  hid->disconnect();
}

TEST_F(SimLibraryTest, ASurfaceReplacementFiresTheSurfaceCallback) {
  const auto framebuffer = simulator->mainScreenFramebuffer(*logger);
  const auto queue = makeQueue();
  const auto consumer = std::make_shared<RecordingConsumer>(queue);
  const auto first = framebuffer->attach(consumer, queue);
  ASSERT_TRUE(first);
  VirtualDeviceSet::tool({"replace-surface", udid});
  ASSERT_TRUE(eventually([&] { return !consumer->surfaces().empty(); }));
  const auto replacement = consumer->surfaces().front();
  ASSERT_TRUE(replacement);
  // The replacement has the same size, so only its identity tells the two apart. Holding the first
  // surface keeps its address from being used again for the second.
  EXPECT_NE(replacement, first);
  EXPECT_EQ(replacement->width(), 300);
  EXPECT_EQ(replacement->height(), 600);
  EXPECT_EQ(consumer->offQueue(), 0);
  framebuffer->detach(*consumer);
}

TEST_F(SimLibraryTest, NoCallbackStartsAfterDetachReturns) {
  const auto framebuffer = simulator->mainScreenFramebuffer(*logger);
  const auto queue = makeQueue();
  const auto consumer = std::make_shared<RecordingConsumer>(queue);
  // The two flags make the overlap certain: inside tells the test that a callback is running, and
  // detaching tells the callback that it may soon end.
  std::atomic<bool> inside = false;
  std::atomic<bool> detaching = false;
  // The first callback holds on until detach has begun, and a little longer.
  consumer->duringDamage = [&inside, &detaching] {
    inside = true;
    eventually([&] { return detaching.load(); });
    std::this_thread::sleep_for(50ms);
    inside = false;
  };
  ASSERT_TRUE(framebuffer->attach(consumer, queue));
  const auto hid = simulator->connectHID();
  hid->send(touch(HidDirection::down, 50, 50));
  ASSERT_TRUE(eventually([&] { return inside.load(); }));
  // Set just before the call, so the callback still sleeps its 50 ms while detach() runs. A
  // detach() that did not wait would return with inside still true.
  detaching = true;
  framebuffer->detach(*consumer); // waits for the callback in progress
  EXPECT_FALSE(inside.load());
  const auto damages = consumer->damages();

  // The touch and the new surface would each cause a callback if the consumer were still attached.
  // The first sync runs what is already queued, the sleep leaves time for late posts, and the
  // second sync runs those.
  hid->send(touch(HidDirection::up, 50, 50));
  VirtualDeviceSet::tool({"replace-surface", udid});
  queue->sync([] {});
  std::this_thread::sleep_for(300ms); // anything posted late would have run by now
  queue->sync([] {});
  EXPECT_EQ(consumer->damages(), damages);
  EXPECT_TRUE(consumer->surfaces().empty());
  // The local pointer must be the only owner left. The callback above captures just the two flags,
  // so it adds no owner of its own.
  EXPECT_EQ(consumer.use_count(), 1); // the framebuffer let go of it
  hid->disconnect();
}

TEST_F(SimLibraryTest, AConsumerMayDetachFromItsOwnCallback) {
  const auto framebuffer = simulator->mainScreenFramebuffer(*logger);
  const auto queue = makeQueue();
  const auto consumer = std::make_shared<RecordingConsumer>(queue);
  std::atomic<int> detaches = 0;
  // Here detach() runs on the queue, inside the very callback it would otherwise wait for, so
  // waiting for that one would never end. The consumer is captured by reference, as a copy stored
  // in itself would keep it alive for good.
  consumer->duringDamage = [&framebuffer, &consumer, &detaches] {
    framebuffer->detach(*consumer);
    ++detaches;
  };
  ASSERT_TRUE(framebuffer->attach(consumer, queue));
  const auto hid = simulator->connectHID();
  hid->send(touch(HidDirection::down, 60, 60));
  // The second touch is there to cause damage after the detach. If the consumer were still
  // attached, the callback would run again and the count below would pass 1.
  hid->send(touch(HidDirection::up, 60, 60));
  ASSERT_TRUE(eventually([&] { return detaches.load() > 0; }));
  std::this_thread::sleep_for(300ms);
  queue->sync([] {});
  EXPECT_EQ(detaches.load(), 1);
  hid->disconnect();
}

TEST_F(SimLibraryTest, EachHidEventKindLandsInTheJournalWithItsValues) {
  using E = HidEvent;
  struct Case {
    const char* what;
    HidEvent event;
    std::vector<json> journal; // without times; composite parts carry "composite"
  };
  // A braced list of pairs that each start with a string becomes a JSON object. Whole numbers such
  // as 422 compare equal to 422.0, so it does not matter which way the journal writes them.
  const Case cases[] = {
      {"touch down",
       touch(HidDirection::down, 10.5, 20.25),
       {{{"kind", "touch"}, {"direction", "down"}, {"x", 10.5}, {"y", 20.25}}}},
      {"touch up", touch(HidDirection::up, 0, 422), {{{"kind", "touch"}, {"direction", "up"}, {"x", 0}, {"y", 422}}}},
      {"two fingers",
       {E::TwoFingerTouch{HidDirection::down, {1, 2}, {3, 4}}},
       {{{"kind", "two-finger-touch"}, {"direction", "down"}, {"x", 1}, {"y", 2}, {"x2", 3}, {"y2", 4}}}},
      {"two fingers up",
       {E::TwoFingerTouch{HidDirection::up, {5, 6}, {5, 6}}},
       {{{"kind", "two-finger-touch"}, {"direction", "up"}, {"x", 5}, {"y", 6}, {"x2", 5}, {"y2", 6}}}},
      {"key press", {E::KeyPress{40}}, {{{"kind", "key-press"}, {"usage", 40}}}},
      {"keyboard", {E::Keyboard{HidDirection::up, 225}}, {{{"kind", "key"}, {"direction", "up"}, {"usage", 225}}}},
      {"home", {E::ButtonPress{HidButton::home}}, {{{"kind", "button"}, {"button", "home"}}}},
      {"lock", {E::ButtonPress{HidButton::lock}}, {{{"kind", "button"}, {"button", "lock"}}}},
      {"delay", {E::Delay{0.05}}, {{{"kind", "delay"}, {"seconds", 0.05}}}},
      {"orientation",
       {E::DeviceOrientation{HidDeviceOrientation::portrait}},
       {{{"kind", "orientation"}, {"orientation", 1}}}},
      {"composite",
       {E::Composite{{{E::ButtonPress{HidButton::home}}, {E::Delay{0.15}}, {E::ButtonPress{HidButton::home}}}}},
       {{{"kind", "button"}, {"button", "home"}},
        {{"kind", "delay"}, {"seconds", 0.15}},
        {{"kind", "button"}, {"button", "home"}}}},
  };
  const auto hid = simulator->connectHID();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Entries up to this count belong to earlier events. The journal is read once right after
    // send(), without polling, so send() must not return before the event is recorded.
    const auto before = VirtualDeviceSet::journal(udid).size();
    ASSERT_NO_THROW(hid->send(c.event));
    auto received = VirtualDeviceSet::journal(udid, before);
    for (auto& event : received) {
      // The mark is expected just on events with several parts: home, delay, home gives three
      // entries that all carry it, while a lone delay gives one without. It is then erased so that
      // the rest can be compared exactly.
      EXPECT_EQ(event.contains("composite"), c.journal.size() > 1) << event;
      event.erase("composite");
    }
    EXPECT_EQ(received, c.journal);
  }
  hid->send({E::ButtonPress{HidButton::lock}}); // unlock again
  hid->disconnect();
}

TEST_F(SimLibraryTest, ACompositeKeepsItsDelays) {
  using E = HidEvent;
  const auto hid = simulator->connectHID();
  const auto before = VirtualDeviceSet::journal(udid).size();
  hid->send({E::Composite{{{E::KeyPress{4}}, {E::Delay{0.3}}, {E::KeyPress{5}}}}});
  // Read from the raw log, because the times are needed here. Lines before the starting count are
  // skipped, which leaves three: key, delay, key.
  std::istringstream lines(VirtualDeviceSet::tool({"hid-log", udid}));
  std::vector<double> times;
  std::size_t index = 0;
  for (std::string line; std::getline(lines, line); ++index) {
    if (index >= before) times.push_back(json::parse(line).at("time").get<double>());
  }
  ASSERT_EQ(times.size(), 3u);
  // The first and last entries stand on either side of the 0.3 s delay; 10 ms are allowed for
  // rounding and clock differences.
  EXPECT_GE(times[2] - times[0], 0.29);
  hid->send({E::KeyPress{42}});
  hid->send({E::KeyPress{42}});
  hid->disconnect();
}

TEST_F(SimLibraryTest, ADeviceOrientationEventTurnsTheReadableInterfaceOrientation) {
  // Each step differs from the one before it, so an event without effect shows as the old value.
  // Portrait comes last and leaves the shared device upright.
  const std::pair<HidDeviceOrientation, std::uint32_t> cases[] = {
      {HidDeviceOrientation::landscapeLeft, 3},
      {HidDeviceOrientation::portraitUpsideDown, 2},
      {HidDeviceOrientation::landscapeRight, 4},
      {HidDeviceOrientation::portrait, 1},
  };
  const auto hid = simulator->connectHID();
  for (const auto& [orientation, raw] : cases) {
    SCOPED_TRACE(raw);
    hid->send({HidEvent::DeviceOrientation{orientation}});
    const auto walk = walkScreenClass(library.objectRuntime(), simulator->deviceObject());
    EXPECT_EQ(walk.failedAt, "");
    EXPECT_EQ(walk.raw, raw);
  }
  hid->disconnect();
}

TEST_F(SimLibraryTest, PasteboardAndCommandVPutTheTextInTheTextField) {
  // The text mixes characters of one to four bytes in UTF-8. The last one also needs two units in
  // UTF-16, so a conversion that drops or splits characters shows.
  const std::string text = "héllo wörld ✓ 𝄞";
  const auto command = library.pasteboardCommand(udid);
  ASSERT_EQ(command.size(), 3u);
  EXPECT_EQ(command[1], "pbcopy");
  EXPECT_EQ(command[2], udid);
  EXPECT_TRUE(std::filesystem::path(command[0]).is_absolute());
  // The field may already hold text from earlier tests, so the paste is expected to add to what is
  // there now.
  const auto before = VirtualDeviceSet::tool({"text", udid});

  const auto copied = test::runChild(command, text);
  ASSERT_EQ(copied.status, 0) << copied.err;
  using E = HidEvent;
  const auto hid = simulator->connectHID();
  // Key 227 goes down first and up last, so that key 25 is pressed and released while it is held.
  hid->send({E::Composite{{{E::Keyboard{HidDirection::down, 227}},
                           {E::Keyboard{HidDirection::down, 25}},
                           {E::Keyboard{HidDirection::up, 25}},
                           {E::Keyboard{HidDirection::up, 227}}}}});
  EXPECT_EQ(VirtualDeviceSet::tool({"text", udid}), before + text);
  hid->disconnect();
}

TEST_F(SimLibraryTest, DisconnectEndsASendStillPlayingItsDelays) {
  using E = HidEvent;
  const auto hid = simulator->connectHID();
  const auto before = VirtualDeviceSet::journal(udid).size();
  std::atomic<bool> failed = false;
  // The exception is caught inside the thread, as one that left the thread function would end the
  // whole test program.
  std::thread sender([&] {
    try {
      hid->send({E::Composite{{{E::KeyPress{4}}, {E::Delay{10}}, {E::KeyPress{5}}}}});
    } catch (const LibraryError&) {
      failed = true;
    }
  });
  // The first key in the journal shows that the send has begun, so the disconnect falls into its
  // 10 s delay and not before it.
  ASSERT_TRUE(test::eventually([&] { return VirtualDeviceSet::journal(udid).size() > before; }));
  hid->disconnect();
  // The limit of 8 s lies below the 10 s delay: a send that slept to its end could not fail in
  // time.
  EXPECT_TRUE(eventually([&] { return failed.load(); }, 8s)) << "the send waited out its delay";
  sender.join();
}

TEST_F(SimLibraryTest, SendsAfterDisconnectFail) {
  const auto hid = simulator->connectHID();
  EXPECT_EQ(hid->transport(), HidTransport::dtuhid);
  hid->disconnect();
  // Disconnecting a second time must do no harm, and sending afterwards must throw rather than be
  // dropped in silence.
  hid->disconnect();
  EXPECT_THROW(hid->send(touch(HidDirection::up, 1, 1)), LibraryError);
}

TEST_F(SimLibraryTest, TheRuntimeReportsItsXcodeAndFolder) {
  const auto version = library.xcodeVersion();
  EXPECT_EQ(version.major, 15);
  EXPECT_EQ(version.minor, 4);
  EXPECT_EQ(version.patch, 0);
  EXPECT_EQ(std::filesystem::path(library.developerDirectory()),
            std::filesystem::path(test::binary("virtual-sim")).parent_path());
  // Without loadFrameworks() the library has no version, no folder and no classes to offer, and
  // says so with empty values instead of throwing.
  SimSimulatorLibrary unloaded;
  EXPECT_EQ(unloaded.xcodeVersion().major, 0);
  EXPECT_EQ(unloaded.developerDirectory(), "");
  EXPECT_FALSE(unloaded.objectRuntime().classNamed("SimulatorKit.SimDeviceScreen"));
}

TEST_F(SimLibraryTest, TheLaunchdSimProcessIsFoundByNameWithItsUdid) {
  // Other booted devices may have a process of this name too, so the right one is picked by its
  // arguments. The UDID is searched for within each argument, since it may be part of a longer
  // one.
  const auto processes = library.processTable().processesNamed("launchd_sim");
  const auto ours = std::find_if(processes.begin(), processes.end(), [](const ProcessInfo& process) {
    return std::any_of(process.arguments.begin(), process.arguments.end(),
                       [](const std::string& argument) { return argument.find(udid) != std::string::npos; });
  });
  ASSERT_NE(ours, processes.end());
  EXPECT_TRUE(library.processTable().startTime(ours->pid));
  EXPECT_FALSE(library.processTable().childNamed(ours->pid, "dtuhidd"));
}

// A set whose names can be read but not its devices (mode r--) is no empty
// set; a device folder that cannot be read is left out and named, while one
// without a record yet (being made) is left out without a word. Modes are
// met as any user meets them, root included.
TEST(SimDeviceSetReading, WhatCannotBeReadIsNeverTakenForNothing) {
  namespace fs = std::filesystem;
  VirtualDeviceSet devices;
  const std::string udid = devices.create(smallPhone);
  const fs::path locked = devices.folder() / "locked";
  fs::create_directory(locked);
  // The record is a valid copy, so the folder's mode is the only thing that keeps this device from
  // being read.
  fs::copy_file(devices.record(udid).recordPath(), locked / "device.json");
  fs::permissions(locked, fs::perms::none);
  const fs::path looped = devices.folder() / "looped";
  fs::create_directory(looped);
  fs::create_symlink(looped / "device.json", looped / "device.json"); // unreadable, even by root
  const fs::path folderRecord = devices.folder() / "folder-record";
  // The record's own name is made a directory here, so the path exists but holds no file to read.
  fs::create_directories(folderRecord / "device.json");
  fs::create_directory(devices.folder() / "being-made");

  SimSimulatorLibrary library;
  const auto logger = library.createLogger(false, false);
  // Lives to the end of the test, so it covers the set without search permission below as well.
  // Root would otherwise pass over both modes.
  const test::WithoutFileOverride modesHold;
  const auto listing = library.createControl(*logger)->simulators();
  ASSERT_EQ(listing.simulators.size(), 1u);
  EXPECT_EQ(listing.simulators[0]->udid(), udid);
  // Collected in a map because the order in which a directory lists its entries is not fixed.
  std::map<std::string, std::string> unreadable;
  for (const UnreadableDevice& device : listing.unreadable) unreadable[device.folder] = device.reason;
  EXPECT_EQ(unreadable, (std::map<std::string, std::string>{{locked.string(), "Permission denied"},
                                                            {looped.string(), "Too many levels of symbolic links"},
                                                            {folderRecord.string(), "Is a directory"}}));

  // This has to come first: once the set's folder loses its search permission, nothing inside it
  // can be reached, not even to change a mode.
  fs::permissions(locked, fs::perms::owner_all);
  fs::permissions(devices.folder(), fs::perms::owner_read);
  // The failures in here are not fatal ones, so the test always goes on to give the folder its
  // permissions back. The error is expected from createControl() itself, before any listing is
  // asked for.
  try {
    library.createControl(*logger);
    ADD_FAILURE() << "a set that cannot be searched passed for one that can";
  } catch (const LibraryError& error) {
    EXPECT_EQ(std::string(error.what()),
              "The device set " + devices.folder().string() + " cannot be read (Permission denied).");
  }
  fs::permissions(devices.folder(), fs::perms::owner_all);
}

} // namespace
} // namespace vemra::platform::sim
