/*
 * Checks how a simulator's orientation is read through a chain of runtime calls, with fakes in
 * place of the runtime and the simulator. A watcher is created once, which binds the screen, and
 * can then be read again and again; a one-shot call does without a watcher of the caller's own.
 * The tests break one step of the chain at a time and compare the result and the exact text on
 * standard error. A step that fails during creation gives null and one warning, while a step that
 * fails in a later read gives no value and no log.
 */
#include "helper/orientation_reader.hpp"
#include "support/fake_simulator_library.hpp"
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

using namespace vemra;
using Step = test::FakeScreenClass::Step;

namespace {

const std::string classMissing =
    "[vemra-sim-helper] warn: Cannot read the orientation: SimulatorKit.SimDeviceScreen is missing.\n";
// Also expected when alloc is missing or gives no object, not just when the initialiser itself is
// absent.
const std::string noInitialiser =
    "[vemra-sim-helper] warn: Cannot read the orientation: SimDeviceScreen has no initWithDevice:screenID:.\n";
// Covers what comes after the initialiser is called: its own unusable result as well as a missing
// or unusable screen.
const std::string screenMissing =
    "[vemra-sim-helper] warn: Cannot read the orientation: SimulatorKit's screen is missing.\n";

// A simulator and a runtime whose screen class answers every step.
struct Reader {
  test::FakeObjectRuntime runtime;
  test::FakeSimulator simulator{"UDID-1"};
  // Refers to the runtime's own class, so a change made through it reaches code that is given the
  // runtime. Its initialiser uses runtime, which therefore has to be declared first.
  test::FakeScreenClass& screenClass = runtime.screenClass;
};

} // namespace

TEST(OrientationReaderTable, MapsXcodesRawNumbers) {
  // Only 1 to 4 have an orientation, and 3 is right while 4 is left. The numbers next to that
  // range and the largest 32-bit one give no value rather than a default.
  const std::pair<std::uint32_t, std::optional<DeviceOrientation>> cases[] = {
      {0, std::nullopt},
      {1, DeviceOrientation::portrait},
      {2, DeviceOrientation::portraitUpsideDown},
      {3, DeviceOrientation::landscapeRight},
      {4, DeviceOrientation::landscapeLeft},
      {5, std::nullopt},
      {4294967295u, std::nullopt},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(OrientationReader::orientation(raw), expected) << raw;
}

TEST(OrientationReader, EachMissingStepOfTheConstructorLogsItsOneWarning) {
  struct Case {
    const char* what;
    std::function<void(Reader&)> arrange;
    const std::string& warning;
  };
  // The rows follow the order of the calls: class, alloc, initialiser, screen. A nil from alloc
  // still counts as a missing initialiser, but a nil from the initialiser counts as a missing
  // screen.
  const Case cases[] = {
      {"no class", [](Reader& r) { r.runtime.removeClass(test::FakeObjectRuntime::screenClassName); }, classMissing},
      {"no alloc", [](Reader& r) { r.screenClass.remove(Step::alloc); }, noInitialiser},
      {"alloc gives nil", [](Reader& r) { r.screenClass.answerNothing(Step::alloc); }, noInitialiser},
      {"alloc gives a non-object", [](Reader& r) { r.screenClass.answerWrongKind(Step::alloc); }, noInitialiser},
      {"no initialiser", [](Reader& r) { r.screenClass.remove(Step::initWithDevice); }, noInitialiser},
      {"initialiser gives nil", [](Reader& r) { r.screenClass.answerNothing(Step::initWithDevice); }, screenMissing},
      {"initialiser gives a non-object", [](Reader& r) { r.screenClass.answerWrongKind(Step::initWithDevice); },
       screenMissing},
      {"no screen method", [](Reader& r) { r.screenClass.remove(Step::screen); }, screenMissing},
      {"screen is nil", [](Reader& r) { r.screenClass.answerNothing(Step::screen); }, screenMissing},
      {"screen is a non-object", [](Reader& r) { r.screenClass.answerWrongKind(Step::screen); }, screenMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader reader; // fresh classes for each case
    c.arrange(reader);
    // Started after the class is broken and stopped before the comparison, so it holds what create
    // logs. The whole text must match, so a second warning would fail the case.
    test::StderrRecording log;
    EXPECT_EQ(OrientationReader::Watcher::create(reader.runtime, reader.simulator), nullptr);
    EXPECT_EQ(log.stop(), c.warning);
  }
}

TEST(OrientationReader, AWatcherBindsTheMainScreenOfTheDeviceAndReadsAfreshWithoutLogging) {
  Reader reader;
  // The names refer to the reader's members, not to copies, so setOrientation below changes the
  // class that the watcher reads.
  auto& [runtime, simulator, screenClass] = reader;
  test::StderrRecording log;
  const auto watcher = OrientationReader::Watcher::create(runtime, simulator);
  ASSERT_NE(watcher, nullptr);
  const auto arguments = screenClass.initArguments();
  // An assertion that ends the test, because the lines below index both arguments.
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(std::get<platform::RuntimeObjectRef>(arguments[0]), simulator.deviceObject());
  // The screen ID is the second argument, after the device, and std::get by type also checks that
  // it was passed as an unsigned 32-bit number.
  EXPECT_EQ(std::get<std::uint32_t>(arguments[1]), 1u);

  // No orientation has been set yet, so this is the one the fake starts with. The same watcher
  // then has to follow each change: a value kept from this read would fail the next check.
  EXPECT_EQ(watcher->read(), DeviceOrientation::portrait);
  screenClass.setOrientation(4);
  EXPECT_EQ(watcher->read(), DeviceOrientation::landscapeLeft);
  screenClass.setOrientation(0);
  EXPECT_EQ(watcher->read(), std::nullopt);
  EXPECT_EQ(log.stop(), "");
}

TEST(OrientationReader, AnyFailedReadStepIsAbsentAndSilent) {
  // Reading takes two steps, screenProperties and then uiOrientation, and each is missing, nil or
  // of the wrong kind in turn. In the last row both steps work, but 5 stands for no orientation.
  const std::pair<const char*, std::function<void(test::FakeScreenClass&)>> cases[] = {
      {"no screenProperties", [](auto& c) { c.remove(Step::screenProperties); }},
      {"screenProperties nil", [](auto& c) { c.answerNothing(Step::screenProperties); }},
      {"screenProperties a non-object", [](auto& c) { c.answerWrongKind(Step::screenProperties); }},
      {"no uiOrientation", [](auto& c) { c.remove(Step::uiOrientation); }},
      {"uiOrientation nil", [](auto& c) { c.answerNothing(Step::uiOrientation); }},
      {"uiOrientation not a number", [](auto& c) { c.answerWrongKind(Step::uiOrientation); }},
      {"raw 5", [](auto& c) { c.setOrientation(5); }},
  };
  for (const auto& [what, arrange] : cases) {
    SCOPED_TRACE(what);
    Reader reader;
    // Created while each step still works; the class is broken only afterwards, so an absent value
    // comes from read and not from a failed creation.
    const auto watcher = OrientationReader::Watcher::create(reader.runtime, reader.simulator);
    ASSERT_NE(watcher, nullptr);
    arrange(reader.screenClass);
    test::StderrRecording log;
    EXPECT_EQ(watcher->read(), std::nullopt);
    EXPECT_EQ(log.stop(), "");
  }
}

TEST(OrientationReader, CurrentReadsOnceAndWarnsOnEveryCallWithoutTheClass) {
  Reader reader;
  auto& [runtime, simulator, screenClass] = reader;
  screenClass.setOrientation(3);
  EXPECT_EQ(OrientationReader::current(runtime, simulator), DeviceOrientation::landscapeRight);

  runtime.removeClass(test::FakeObjectRuntime::screenClassName);
  test::StderrRecording log;
  // Two calls in a row must log the same warning twice: the first one does not silence the second.
  EXPECT_EQ(OrientationReader::current(runtime, simulator), std::nullopt);
  EXPECT_EQ(OrientationReader::current(runtime, simulator), std::nullopt);
  EXPECT_EQ(log.stop(), classMissing + classMissing);
}
