// The troubles a parent application, the simulator or the machine can cause a
// running `stream`, each met with the real helper and a real virtual device:
// the helper ends within the bound a parent waits, in order, with `ended`
// last whenever standard output still takes it, keeps its memory and its log
// in bounds, and says what went wrong.
#include "core/echoed_value.hpp"
#include "core/stream_event.hpp"
#include "stream-checker/stream_checker.hpp"
#include "support/log_lines.hpp"
#include "support/process_usage.hpp"
#include "support/running_child.hpp"
#include "support/sanitizers.hpp"
#include "support/scoped_environment.hpp"
#include "support/stream/stream_fixture.hpp"
#include "support/stream/stream_output.hpp"
#include "virtual-sim/device_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;
using test::RunningChild;

namespace {

// What a parent waits for the end once it was triggered. The helper's own
// limits end it within 2.5 s; the rest is for a loaded machine and the
// address sanitizer.
constexpr auto parentBound = 8s;

const std::string prefix = "[vemra-sim-helper] ";
using test::errorLine;
using test::infoLine;
using test::warnLine;
std::string stoppingLine(const std::string& reason) { return infoLine("Stopping: " + reason); }

// What a row acts on; what it arranges to undo is undone when it ends.
struct Scene {
  test::VirtualDeviceSet& devices;
  std::string udid;
  std::chrono::seconds patience; // for anything the helper has to do
  std::unique_ptr<RunningChild> helper;
  std::vector<std::function<void()>> undo;

  ~Scene() {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
  }
  pid_t devicePid() const { return devices.record(udid).processId().value_or(-1); }
  void requestKeyFrame() const { EXPECT_TRUE(helper->write("{\"type\":\"keyframe\"}\n")); }
  void waitForKeyFrames(std::size_t n) const {
    ASSERT_TRUE(helper->waitFor([n](const std::string& out, const std::string&) { return test::keyFrames(out) >= n; },
                                patience))
        << helper->err();
  }
  // Sets an environment variable for the helper about to start, until the row ends.
  // It is put back in its turn among the row's other undo steps.
  void setEnvironment(const char* name, const std::string& value) {
    auto environment = std::make_shared<test::ScopedEnvironment>();
    environment->set(name, value);
    undo.push_back([environment]() mutable { environment.reset(); });
  }
  // Makes the device's runtime file tell another state, or nothing readable,
  // until the row ends.
  void alterRuntime(std::optional<virtual_sim::DeviceState> state) {
    const auto path = devices.record(udid).runtimePath();
    std::stringstream original;
    original << std::ifstream(path).rdbuf();
    undo.push_back([path, text = original.str()] { std::ofstream(path) << text; });
    if (!state) {
      std::ofstream(path) << "{not json";
      return;
    }
    auto runtime = virtual_sim::DeviceRuntime::read(path);
    ASSERT_TRUE(runtime.has_value());
    runtime->state = *state;
    virtual_sim::DeviceRuntime::write(path, *runtime);
  }
};

// Whether some thread of the process holds SIGTERM, SIGINT and SIGHUP blocked.
bool endingSignalsBlocked(pid_t pid) {
  const unsigned long long bits = 1ull << (SIGTERM - 1) | 1ull << (SIGINT - 1) | 1ull << (SIGHUP - 1);
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    for (std::string key; status >> key;) {
      unsigned long long blocked = 0;
      if (key == "SigBlk:" && status >> std::hex >> blocked && (blocked & bits) == bits) return true;
    }
  }
  return false;
}

// The process's state letter ('T' stopped, 'Z' ended and not yet waited for).
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 ? text[close + 2] : 'Z';
}

// Waits, polling as fast as it can, until the helper's main has blocked the
// ending signals: a signal sent from then on must end it in order. False
// when it ended first.
bool waitUntilItHoldsSignals(const RunningChild& helper, std::chrono::seconds patience) {
  for (const auto limit = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < limit;) {
    if (endingSignalsBlocked(helper.pid())) return true;
    if (processState(helper.pid()) == 'Z') return false;
  }
  return false;
}

// The helper's standard streams, where they are not plain pipes.
struct Streams {
  test::OutputPipe output;
  test::StandardDescriptors descriptors;
};

struct Trouble {
  const char* name;
  std::function<void(Scene&)> prepare; // before the helper starts
  Streams streams;
  std::function<void(Scene&)> before;  // once it runs, up to the trigger
  std::function<void(Scene&)> trigger; // none: it ends on its own
  int status;
  std::string ended;                 // the last message's reason; empty: standard output took nothing more
  std::vector<std::string> logLines; // each in standard error once; no other warn or error line
  std::function<void(Scene&)> after = {};
};

// What every ending shares: one line each, with the prefix and no control
// character; the listed lines once and no other warning or error; at most
// one "Stopping: "; and when `ended` is expected, a valid stream that ends
// with it, the only `ended`, after `booted` when more went out.
void expectEnding(const Trouble& row, const std::string& out, const std::string& err) {
  std::istringstream lines(err);
  std::size_t problems = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with(prefix)) << line;
    EXPECT_LT(line.size(), 1024u) << line.substr(0, 100);
    EXPECT_EQ(line.find_first_of(std::string("\r\x1b\0", 3)), std::string::npos) << line;
    problems += line.find(" warn: ") != std::string::npos || line.find(" error: ") != std::string::npos ? 1 : 0;
  }
  std::size_t listedProblems = 0;
  for (const std::string& line : row.logLines) {
    EXPECT_EQ(test::occurrences(err, line), 1u) << line;
    listedProblems += line.find(" warn: ") != std::string::npos || line.find(" error: ") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(problems, listedProblems) << err;
  EXPECT_LE(test::occurrences(err, "Stopping: "), 1u);
  if (row.ended.empty()) return;

  const auto messages = test::messagesOf(out);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().payload, test::eventText(StreamEvent::ended(row.ended)));
  EXPECT_EQ(test::occurrences(out, "\"type\":\"ended\""), 1u);
  if (messages.size() > 1) {
    EXPECT_EQ(messages.front().payload, test::eventText(StreamEvent::state("booted")));
  }
  const auto report =
      checker::StreamChecker::check(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
  EXPECT_TRUE(report.passed()) << report.text();
}

class StreamTroubles : public test::StreamFixture {
protected:
  // One row, on a device of its own.
  void meet(const Trouble& row) {
    Scene scene{devices_, device(), patience, nullptr, {}};
    // Last, after whatever the row undoes: its work and knobs would weigh on the rows after it.
    scene.undo.push_back([this, device = scene.udid] { devices_.remove(device); });
    if (row.prepare) row.prepare(scene);
    scene.helper = stream(scene.udid, {}, row.streams.output, row.streams.descriptors);
    if (row.before) row.before(scene);
    if (row.trigger) row.trigger(scene);
    const auto status = scene.helper->waitForExit(parentBound);
    ASSERT_TRUE(status.has_value()) << "still running " << parentBound.count() << " s after the trigger\n"
                                    << scene.helper->err();
    EXPECT_EQ(*status, row.status) << scene.helper->err();
    expectEnding(row, scene.helper->out(), scene.helper->err());
    if (row.after) row.after(scene);
  }
};

} // namespace

TEST_F(StreamTroubles, EachEndsWithinTheParentsBoundInOrderOrIsSurvived) {
  if (test::threadSanitized) GTEST_SKIP() << "whole processes, timed: the release and address-sanitized runs hold them";
  const std::string longLine = "{\"type\":\"text\",\"text\":\"" + std::string(64 * test::MiB, 'a') + "\"}\n";
  const std::string longType(1'000'000, 'x');
  // A reader that never reads: the pipe is full from the start, so the
  // helper's first write waits while it streams on.
  const Streams stalledReader{.output = {.full = true}};
  const auto streaming = [](Scene& scene) {
    ASSERT_TRUE(scene.helper->waitFor(
        [](const std::string&, const std::string& err) { return err.find("First frame") != std::string::npos; },
        scene.patience))
        << scene.helper->err();
  };

  const auto signalTerm = [](Scene& scene) { scene.helper->signal(SIGTERM); };
  const auto closeInput = [](Scene& scene) { scene.helper->closeInput(); };
  const auto stopTheDevice = [](Scene& scene) {
    const pid_t device = scene.devicePid();
    ASSERT_GT(device, 0);
    kill(device, SIGSTOP);
    scene.undo.push_back([device] { kill(device, SIGCONT); });
  };
  const auto firstKeyFrame = [](Scene& scene) { scene.waitForKeyFrames(1); };
  const auto holdsSignals = [](Scene& scene) { ASSERT_TRUE(waitUntilItHoldsSignals(*scene.helper, scene.patience)); };

  const Trouble troubles[] = {
      {"a reader that reads nothing, signalled",
       {},
       stalledReader,
       streaming,
       signalTerm,
       0,
       "",
       {stoppingLine("Stopped (signal 15)."),
        warnLine("Standard output did not take the rest of the stream in time; ending without it.")}},
      {"a simulator that stopped answering, signalled",
       {},
       {},
       [&](Scene& scene) {
         scene.waitForKeyFrames(1);
         stopTheDevice(scene);
       },
       signalTerm,
       0,
       "Stopped (signal 15).",
       {stoppingLine("Stopped (signal 15)."),
        warnLine("Detaching from the screen did not finish in time; ending without it.")},
       [](Scene& scene) { EXPECT_EQ(processState(scene.devicePid()), 'T') << "the helper did not end while it hung"; }},
      {"a signal while the start-up waits for a simulator that stopped answering",
       stopTheDevice,
       {},
       holdsSignals,
       signalTerm,
       0,
       "Stopped (signal 15).",
       {stoppingLine("Stopped (signal 15).")},
       [](Scene& scene) { EXPECT_EQ(test::messagesOf(scene.helper->out()).size(), 1u); }},
      {"end of input while the start-up waits for a simulator that stopped answering",
       stopTheDevice,
       {},
       holdsSignals,
       closeInput,
       0,
       "Input closed.",
       {stoppingLine("Input closed.")},
       [](Scene& scene) { EXPECT_EQ(test::messagesOf(scene.helper->out()).size(), 1u); }},
      {"standard output closed while the start-up waits for a simulator that stopped answering",
       stopTheDevice,
       {},
       holdsSignals,
       [](Scene& scene) { scene.helper->closeOutput(); },
       0,
       "",
       {infoLine("stdout closed (Broken pipe); stopping."), stoppingLine("stdout closed")}},
      {"a signal as soon as the process runs",
       {},
       {},
       holdsSignals,
       signalTerm,
       0,
       "Stopped (signal 15).",
       {stoppingLine("Stopped (signal 15).")}},
      {"standard input closed at the start",
       {},
       {.descriptors = {.closed = {0}}},
       {},
       {},
       0,
       "Input closed.",
       {stoppingLine("Input closed.")}},
      {"standard output closed at the start",
       {},
       {.descriptors = {.closed = {1}}},
       {},
       {},
       0,
       "",
       {infoLine("stdout closed (Bad file descriptor); stopping."), stoppingLine("stdout closed")}},
      {"standard error closed at the start",
       {},
       {.descriptors = {.closed = {2}}},
       firstKeyFrame,
       closeInput,
       0,
       "Input closed.",
       {}},
      {"standard output full",
       {},
       {.descriptors = {.outputFile = "/dev/full"}},
       {},
       {},
       0,
       "",
       {infoLine("stdout closed (No space left on device); stopping."), stoppingLine("stdout closed")}},
      {"a 64 MiB input line",
       [](Scene& scene) {
         // An address-sanitized helper would hold freed memory back, which reads as growth.
         const char* options = std::getenv("ASAN_OPTIONS");
         scene.setEnvironment("ASAN_OPTIONS",
                              (options && *options ? std::string(options) + ":" : "") + "quarantine_size_mb=0");
       },
       {},
       [&](Scene& scene) {
         // Its peak once the encoder has made a few key frames; the line may add a few MiB.
         for (std::size_t n = 1; n <= 3; ++n) {
           scene.requestKeyFrame();
           scene.waitForKeyFrames(n);
         }
         const test::Memory idle = test::memoryOf(scene.helper->pid());
         ASSERT_TRUE(scene.helper->write(longLine));
         scene.requestKeyFrame();
         scene.waitForKeyFrames(4);
         EXPECT_LT(test::memoryOf(scene.helper->pid()).peak, idle.peak + 8 * test::MiB);
       },
       closeInput,
       0,
       "Input closed.",
       {warnLine("Ignored input: a line of " + std::to_string(longLine.size() - 1) +
                 " bytes, over the limit of 1048576."),
        stoppingLine("Input closed.")}},
      {"input lines that would break or forge log lines",
       {},
       {},
       [&](Scene& scene) {
         scene.waitForKeyFrames(1);
         for (const std::string& line :
              {std::string(R"({"type":"a\nb"})"), std::string(R"({"type":"key","key":"a\r\nb\u001b[31m"})"),
               std::string(R"({"type":"a\u0000b"})"), R"({"type":")" + longType + R"("})"}) {
           ASSERT_TRUE(scene.helper->write(line + "\n"));
         }
         scene.requestKeyFrame();
         scene.waitForKeyFrames(2);
       },
       closeInput,
       0,
       "Input closed.",
       {warnLine(R"(Ignored input: unknown input type "a\nb")"),
        warnLine(R"(Ignored input: invalid input: unknown key "a\r\nb\u001b[31m")"),
        warnLine(R"(Ignored input: unknown input type "a\u0000b")"),
        warnLine("Ignored input: unknown input type \"" + longType.substr(0, maxEchoedBytes) +
                 "\u2026 (1000000 bytes in all)\""),
        stoppingLine("Input closed.")}},
      {"an identifier that would forge a log line",
       [](Scene& scene) { scene.udid = "X\n[vemra-sim-helper] info: forged"; },
       {},
       {},
       {},
       1,
       "No simulator with id X\\n[vemra-sim-helper] info: forged.",
       {errorLine("No simulator with id X\\n[vemra-sim-helper] info: forged.")}},
      {"a device set that cannot be read",
       [&](Scene& scene) {
         const auto loop = scene.devices.folder() / "unreadable";
         std::filesystem::create_directory_symlink(loop, loop); // cannot be listed, even by root
         scene.setEnvironment(virtual_sim::deviceSetVariable, loop.string());
       },
       {},
       {},
       {},
       1,
       "The device set " + (devices_.folder() / "unreadable").string() +
           " cannot be read (Too many levels of symbolic links).",
       {errorLine("The device set " + (devices_.folder() / "unreadable").string() +
                  " cannot be read (Too many levels of symbolic links).")}},
      {"the simulator shutting down",
       {},
       {},
       firstKeyFrame,
       [](Scene& scene) { scene.alterRuntime(virtual_sim::DeviceState::shuttingDown); },
       0,
       "The simulator shut down.",
       {stoppingLine("The simulator shut down.")}},
      {"the simulator rebooted between two looks at its state, then turned",
       {},
       {},
       firstKeyFrame,
       [](Scene& scene) {
         scene.devices.shutdown(scene.udid);
         scene.devices.boot(scene.udid);
         test::VirtualDeviceSet::tool({"rotate", scene.udid, "3"});
       },
       0,
       "The simulator shut down.",
       {stoppingLine("The simulator shut down.")},
       [](Scene& scene) {
         // The old boot's picture is never sent turned as the new one is.
         for (const auto& message : test::messagesOf(scene.helper->out())) {
           if (message.is(StreamMessageType::config)) {
             EXPECT_NE(message.payload.find("\"orientation\":\"portrait\""), std::string::npos) << message.payload;
           }
         }
       }},
      {"a simulator state that cannot be read",
       {},
       {},
       firstKeyFrame,
       [](Scene& scene) { scene.alterRuntime(std::nullopt); },
       0,
       "The simulator shut down.",
       {stoppingLine("The simulator shut down.")}},
      {"end of input: the helper lets go of the screen",
       {},
       {},
       firstKeyFrame,
       closeInput,
       0,
       "Input closed.",
       {stoppingLine("Input closed.")},
       [](Scene& scene) {
         std::stringstream log;
         log << std::ifstream(scene.devices.record(scene.udid).logPath()).rdbuf();
         EXPECT_EQ(test::occurrences(log.str(), "launchd_sim: a framebuffer consumer detached.\n"), 1u) << log.str();
       }},
  };
  for (const Trouble& row : troubles) {
    SCOPED_TRACE(row.name);
    meet(row);
  }
}

// Whichever comes first ends the process, once.
TEST_F(StreamTroubles, AStartUpFailureRacingASignalEndsOnceEitherWay) {
  const std::string failure = "No simulator with id NOPE.";
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    const auto helper = stream("NOPE");
    if (waitUntilItHoldsSignals(*helper, patience)) helper->signal(SIGTERM);
    const auto status = helper->waitForExit(patience);
    ASSERT_TRUE(status.has_value());
    const bool signalled = *status == 0;
    EXPECT_TRUE(signalled || *status == 1) << *status;
    EXPECT_EQ(helper->out(), test::framedEnded(signalled ? "Stopped (signal 15)." : failure));
    EXPECT_EQ(helper->err(), signalled ? stoppingLine("Stopped (signal 15).") : errorLine(failure));
  }
}
