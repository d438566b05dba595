// Input end to end, with real processes: the helper streaming an animated
// virtual 1170x2532 phone at scale 3 (a new picture 60 times a second) at
// --fps 60, and this program writing its input lines like a parent
// application. The device's HID journal stamps every event it plays with the
// wall clock, which this program reads too.
//
// - touch_latency: 1,000 touches, one at a time; each from the moment its
//   line is written to the helper's standard input to the moment the device
//   journals it.
// - burst_read: 10,000 touch lines written at once, with every HID send
//   played at once and held 20 ms by the device; the time until the helper
//   has read them all (until the write of the whole burst returns, less the
//   pipe's 64 KiB, and then until a key-frame request at the end is answered).
//   Reading never waits for the simulator, so both take the same time.
// - typing: a 200-character ASCII text typed as strokes, from its line to the
//   journal's last key event of it.
// - turn: a rotate command, then the pictures streamed sideways before the
//   picture turns (in the old shape, with the device's top marker on a side),
//   and the time from the line to the turned config message.
//
// The figures are counters; a summary against the goals comes at the end.
#include "goal_reporter.hpp"
#include "percentile.hpp"
#include "stream-checker/stream_checker.hpp"
#include "support/running_child.hpp"
#include "support/stream/stream_output.hpp"
#include "support/virtual_device_set.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace vemra;
using namespace std::chrono_literals;
using nlohmann::json;
using bench::percentile;
using test::RunningChild;

namespace {

constexpr auto patience = 30s;
constexpr int touchCount = 1000;
constexpr int burstLines = 10'000;
constexpr int slowSendMs = 20;
constexpr int typingCount = 20;
constexpr std::size_t typedLength = 200;
constexpr int turnCount = 10;

test::VirtualDeviceSet* devices = nullptr; // for the life of main

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A booted animated phone that takes input at once (a fresh one on the
// default transport holds input back for ten seconds).
std::string animatedPhone(std::vector<std::string> knobs = {}) {
  knobs.insert(knobs.begin(), "transport=indigo");
  return devices->createBooted({.knobs = knobs, .animate = true});
}

std::unique_ptr<RunningChild> streamAt60(const std::string& udid, std::vector<std::string> options = {}) {
  std::vector<std::string> argv{test::binary("vemra-sim-helper"), "stream", "--udid", udid, "--fps", "60"};
  argv.insert(argv.end(), options.begin(), options.end());
  auto helper = std::make_unique<RunningChild>(argv);
  helper->waitFor([](const std::string& out, const std::string&) { return test::keyFrames(out) >= 1; }, patience);
  return helper;
}

bool finished(benchmark::State& state, RunningChild& helper) {
  helper.closeInput();
  const auto status = helper.waitForExit(patience);
  if (status == 0) return true;
  const std::string err = helper.err();
  state.SkipWithError(("the helper ended with " + std::to_string(status.value_or(-1)) + ": " +
                       err.substr(err.size() > 600 ? err.size() - 600 : 0))
                          .c_str());
  return false;
}

// The device's journal as it grows: new lines as they are appended.
class JournalTail {
public:
  explicit JournalTail(const std::string& udid)
      : fd_(::open(devices->record(udid).journalPath().c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~JournalTail() { ::close(fd_); }
  JournalTail(const JournalTail&) = delete;
  JournalTail& operator=(const JournalTail&) = delete;

  // The next `count` events, waiting for them (absent after the patience).
  std::optional<std::vector<json>> next(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::vector<json> events;
    while (events.size() < count) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        events.push_back(json::parse(pending_.substr(0, end)));
        pending_.erase(0, end + 1);
        continue;
      }
      char buffer[65536];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        pending_.append(buffer, static_cast<std::size_t>(n));
      } else if (std::chrono::steady_clock::now() > deadline) {
        return std::nullopt;
      } else {
        std::this_thread::sleep_for(50us);
      }
    }
    return events;
  }

private:
  int fd_;
  std::string pending_;
};

std::string touchLine(const char* phase, double x, double y) {
  return json{{"type", "touch"}, {"phase", phase}, {"x", x}, {"y", y}}.dump() + "\n";
}

// Milliseconds from writing the line to the device's journaling the last of
// the `events` it makes; absent when they did not all come.
std::optional<double> journaledAfter(RunningChild& helper, JournalTail& journal, const std::string& line,
                                     std::size_t events) {
  const double written = wallSeconds();
  helper.write(line);
  const auto played = journal.next(events);
  if (!played) return std::nullopt;
  return (played->back()["time"].get<double>() - written) * 1000;
}

void touchLatency(benchmark::State& state) {
  for (auto _ : state) {
    const std::string udid = animatedPhone();
    const auto helper = streamAt60(udid);
    JournalTail journal(udid);
    std::vector<double> latencies;
    for (int i = 0; i < touchCount; ++i) {
      const double x = 0.2 + 0.6 * (i % 50) / 50.0, y = 0.3 + 0.4 * (i % 7) / 7.0;
      const auto latency = journaledAfter(*helper, journal, touchLine(i % 2 == 0 ? "down" : "up", x, y), 1);
      if (!latency) return state.SkipWithError("a touch did not reach the device");
      latencies.push_back(*latency);
    }
    if (!finished(state, *helper)) return;
    state.counters["median_ms"] = percentile(latencies, 50);
    state.counters["p99_ms"] = percentile(latencies, 99);
    state.counters["max_ms"] = percentile(latencies, 100);
    devices->remove(udid);
  }
}
BENCHMARK(touchLatency)->Name("input/touch_latency")->Iterations(1)->Unit(benchmark::kMillisecond);

void burstRead(benchmark::State& state) {
  const int delayMs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const std::string udid = animatedPhone({"hid-send-delay-ms=" + std::to_string(delayMs)});
    const auto helper = streamAt60(udid);
    std::string burst;
    for (int i = 0; i < burstLines; ++i) burst += touchLine("down", (i % 100) / 100.0, 0.5);
    const std::size_t keyFramesBefore = test::keyFrames(helper->out());
    const auto start = std::chrono::steady_clock::now();
    helper->write(burst);
    const auto written = std::chrono::steady_clock::now();
    helper->write("{\"type\":\"keyframe\"}\n");
    helper->waitFor([&](const std::string& out, const std::string&) { return test::keyFrames(out) > keyFramesBefore; },
                    patience);
    const auto answered = std::chrono::steady_clock::now();
    if (!finished(state, *helper)) return;
    const std::string err = helper->err();
    std::size_t drops = 0;
    for (auto at = err.find("Input queue full"); at != std::string::npos; at = err.find("Input queue full", at + 1)) {
      ++drops;
    }
    state.counters["write_ms"] = std::chrono::duration<double, std::milli>(written - start).count();
    state.counters["keyframe_ms"] = std::chrono::duration<double, std::milli>(answered - start).count();
    state.counters["dropped"] = static_cast<double>(drops);
    devices->remove(udid);
  }
}
BENCHMARK(burstRead)
    ->Name("input/burst_read")
    ->ArgName("send_delay_ms")
    ->Arg(0)
    ->Arg(slowSendMs)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void typing(benchmark::State& state) {
  std::string text;
  std::size_t events = 0;
  for (std::size_t i = 0; i < typedLength; ++i) {
    const char c = "The quick brown fox, 42 Jumps!"[i % 30];
    text += c;
    events += std::isupper(static_cast<unsigned char>(c)) || c == '!' ? 4 : 2;
  }
  for (auto _ : state) {
    const std::string udid = animatedPhone();
    const auto helper = streamAt60(udid);
    JournalTail journal(udid);
    std::vector<double> times;
    for (int i = 0; i < typingCount; ++i) {
      const auto time = journaledAfter(*helper, journal, json{{"type", "text"}, {"text", text}}.dump() + "\n", events);
      if (!time) return state.SkipWithError("the text did not reach the device");
      times.push_back(*time);
    }
    const std::string field = test::VirtualDeviceSet::tool({"text", udid});
    if (field.size() != typedLength * typingCount) return state.SkipWithError("the text field lost text");
    if (!finished(state, *helper)) return;
    state.counters["median_ms"] = percentile(times, 50);
    state.counters["max_ms"] = percentile(times, 100);
    devices->remove(udid);
  }
}
BENCHMARK(typing)->Name("input/typing_200")->Iterations(1)->Unit(benchmark::kMillisecond);

// The pictures of that shape that are not upright: turned pictures sent in
// the shape from before the turn.
double sidewaysPictures(const std::string& output, int width, int height) {
  const auto pictures = test::picturesOf(output, width, height);
  return static_cast<double>(std::count_if(pictures.begin(), pictures.end(), [](const checker::RgbImage& picture) {
    return !test::uprightProblem(picture).empty();
  }));
}

bool waitForOrientation(RunningChild& helper, std::size_t from, const std::string& orientation) {
  return helper.waitFor(
      [&](const std::string& out, const std::string&) {
        return out.find("\"orientation\":\"" + orientation + "\"", from) != std::string::npos;
      },
      patience);
}

// Each round turns the device left and back, each turn measured.
void turn(benchmark::State& state) {
  for (auto _ : state) {
    const std::string udid = animatedPhone();
    std::vector<double> sideways, delays;
    for (int i = 0; i < turnCount / 2; ++i) {
      const auto helper = streamAt60(udid, {"--max-side", "1280"});
      helper->waitFor([](const std::string& out, const std::string&) { return test::videoMessages(out) >= 10; },
                      patience);
      for (const auto& [direction, orientation] : {std::pair{"left", "landscape-left"}, {"right", "portrait"}}) {
        const std::size_t from = helper->out().size();
        const auto start = std::chrono::steady_clock::now();
        helper->write(json{{"type", "rotate"}, {"direction", direction}}.dump() + "\n");
        if (!waitForOrientation(*helper, from, orientation)) return state.SkipWithError("the picture did not turn");
        delays.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      if (!finished(state, *helper)) return;
      const std::string out = helper->out();
      sideways.push_back(sidewaysPictures(out, 590, 1280));
      sideways.push_back(sidewaysPictures(out, 1280, 590));
    }
    state.counters["sideways_median"] = percentile(sideways, 50);
    state.counters["sideways_max"] = percentile(sideways, 100);
    state.counters["turned_config_median_ms"] = percentile(delays, 50);
    devices->remove(udid);
  }
}
BENCHMARK(turn)->Name("input/turn")->Iterations(1)->Unit(benchmark::kMillisecond);

// Each figure beside its goal.
class InputGoals : public bench::GoalReporter {
  void printGoals() const override {
    if (const auto* run = find("input/touch_latency/")) {
      std::printf("  touch line to journal over %d touches at 60 fps: median %.2f ms (goal < 2), p99 %.2f ms "
                  "(goal < 10), max %.2f ms\n",
                  touchCount, run->at("median_ms"), run->at("p99_ms"), run->at("max_ms"));
    }
    const auto* normal = find("input/burst_read/send_delay_ms:0");
    const auto* slow = find("input/burst_read/send_delay_ms:" + std::to_string(slowSendMs));
    if (normal && slow) {
      std::printf("  %d-line burst read: sends at once %.1f ms (key frame after %.1f ms, %.0f dropped); sends held "
                  "%d ms %.1f ms (key frame after %.1f ms, %.0f dropped); goal: the same\n",
                  burstLines, normal->at("write_ms"), normal->at("keyframe_ms"), normal->at("dropped"), slowSendMs,
                  slow->at("write_ms"), slow->at("keyframe_ms"), slow->at("dropped"));
    }
    if (const auto* run = find("input/typing_200/")) {
      std::printf("  %zu characters typed, line to last key in the journal: median %.2f ms, max %.2f ms; goal < 50\n",
                  typedLength, run->at("median_ms"), run->at("max_ms"));
    }
    if (const auto* run = find("input/turn/")) {
      std::printf("  rotate at 60 fps: pictures sent sideways per turn median %.0f, max %.0f (goal: none); turned "
                  "config after %.1f ms (median)\n",
                  run->at("sideways_median"), run->at("sideways_max"), run->at("turned_config_median_ms"));
    }
  }
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  test::VirtualDeviceSet virtualDevices;
  devices = &virtualDevices;
  InputGoals reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  devices = nullptr;
  return 0;
}
