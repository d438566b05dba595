// The stream command end to end, with real processes: a virtual 1170x2532
// phone at scale 3, the helper streaming it, and this program reading the
// helper's standard output like a parent application.
//
// - rate_latency: an animated device (a new picture 60 times a second, each
//   with its frame counter drawn in and its change time logged). Every
//   decoded picture's counter is read back; delivered_fps counts distinct
//   counters per second over a steady window after the first second, and
//   the latency of a counter is the arrival of its H.264 message on the pipe
//   minus the device's change time of that counter (same monotonic clock).
//   The wait for the helper's next tick is part of it. At 30 and 60 fps the
//   phase between the device's drawings and the ticks holds, and a quarter
//   of a second into the stream the frames follow the drawings, so the
//   median is the report's and the encoder's lag whatever phase a run starts
//   in; at 35, 45 and 55 fps the phase moves through every period.
//   frames_per_picture counts the pictures sent for each counter shown: above
//   1 the helper encoded a picture twice. At 35, 45 and 55 fps the screen
//   draws faster than the ticks, and every tick should still get a picture.
// - sporadic_latency: touches on the still device at random gaps of 100 to
//   200 ms, written to the helper's standard input; the time from the
//   device's change of its surface, and from the input line, to the arrival
//   of the next H.264 message.
// - standalone_encode: the same device's picture through our encoder in this
//   process, submission to encoded output, to read the latency against.
// - still_cpu: a still device streamed at 60 fps; the helper's CPU over 10 s
//   after the refinement frame, with and without one change seen before.
// - reader_memory: the helper's peak resident memory over 15 s while a reader
//   takes 100 KB/s, against the same run read at full speed.
//
// The runs with a "helper" argument stream with this build's helper
// (helper:0) and, when VEMRA_BENCH_PEER_HELPER names another build's helper
// (say, the main branch's before a change to the pump), with that one too
// (helper:1), each case beside the other under the same load.
//
// The figures are counters; a summary against the goals comes at the end.
#include "core/frame_reader.hpp"
#include "core/framing.hpp"
#include "core/stream_geometry.hpp"
#include "goal_reporter.hpp"
#include "helper/h264_encoder.hpp"
#include "helper_process.hpp"
#include "platform/sim/sim_surface.hpp"
#include "stream-checker/stream_checker.hpp"
#include "support/virtual_device_set.hpp"
#include "virtual-sim/device_client.hpp"
#include "virtual-sim/frame_counter.hpp"
#include "virtual-sim/shared_surface.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

using namespace vemra;
using namespace vemra::bench;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t screenWidth = 1170, screenHeight = 2532;
constexpr auto warmUp = 1s;       // start-up left out of the steady figures
constexpr auto steadyWindow = 6s; // rate and latency are taken over this
constexpr auto cpuWindow = 10s;
constexpr auto memoryWindow = 15s;
constexpr auto patience = 30s; // for anything that should take a second
constexpr std::size_t slowReaderBytesPerSecond = 100'000;
constexpr int sporadicChanges = 150;
constexpr double bytesPerMiB = 1024.0 * 1024.0;
constexpr const char* peerHelperVariable = "VEMRA_BENCH_PEER_HELPER";

// Two 1170x2532 phones at scale 3, booted from the start: one animated (it
// changes every frame and logs each change), one still, touched through the
// helper's standard input (on a transport that takes input at once, where a
// fresh device on the default one would hold it back for ten seconds).
struct BenchDevices {
  test::VirtualDeviceSet set;
  const virtual_sim::DeviceRecord animated = set.record(set.createBooted({.name = "Animated Phone", .animate = true}));
  const virtual_sim::DeviceRecord still =
      set.record(set.createBooted({.name = "Still Phone", .knobs = {"transport=indigo"}}));
};

BenchDevices* devices = nullptr; // for the life of main

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
std::int64_t monotonicNanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

double percentile(std::vector<double> values, std::size_t percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() * percent / 100];
}

// The helpers to stream with: this build's (0) and the peer named in the
// environment (1).
std::vector<std::int64_t> helpers() {
  if (std::getenv(peerHelperVariable) == nullptr) return {0};
  return {0, 1};
}

std::string helperBinary(std::int64_t helper) {
  return helper == 1 ? std::getenv(peerHelperVariable) : test::binary("vemra-sim-helper");
}

// Each case once for every helper, the helper as the last argument.
void forEachHelper(benchmark::internal::Benchmark* benchmark, const std::vector<std::vector<std::int64_t>>& cases) {
  for (auto arguments : cases) {
    arguments.push_back(0);
    for (const std::int64_t helper : helpers()) {
      arguments.back() = helper;
      benchmark->Args(arguments);
    }
  }
}

std::string tail(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

// A helper streaming one device, its log in the device set's folder.
struct StreamRun {
  StreamRun(const virtual_sim::DeviceRecord& device, std::vector<std::string> options, std::int64_t helper = 0)
      : log(devices->set.folder() / ("helper-" + std::to_string(++runs) + ".log")),
        process(command(device, std::move(options), helper), log) {}

  static std::vector<std::string> command(const virtual_sim::DeviceRecord& device, std::vector<std::string> options,
                                          std::int64_t helper) {
    std::vector<std::string> argv{helperBinary(helper), "stream", "--udid", device.udid};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }

  // Fails the benchmark with the helper's last words unless it ended well.
  bool finished(benchmark::State& state) {
    const int status = process.finish(patience);
    if (status == 0) return true;
    state.SkipWithError(("the helper ended with status " + std::to_string(status) + ": " + tail(log)).c_str());
    return false;
  }

  static inline int runs = 0;
  std::filesystem::path log;
  HelperProcess process;
};

std::vector<std::string> streamOptions(std::int64_t fps, std::int64_t maxSide) {
  std::vector<std::string> options{"--fps", std::to_string(fps)};
  if (maxSide > 0) options.insert(options.end(), {"--max-side", std::to_string(maxSide)});
  return options;
}

// Reads the frame counter from a decoded picture's luma: only the band of
// the counter's cells is turned into grey RGB for FrameCounter::read, so a
// full-size picture costs little beside its decoding.
class CounterReader {
public:
  std::optional<std::uint32_t> read(const AVFrame& frame) {
    const int width = frame.width, height = frame.height;
    const std::size_t bytesPerRow = static_cast<std::size_t>(width) * 3;
    rgb_.resize(bytesPerRow * static_cast<std::size_t>(height));
    using namespace virtual_sim::FrameCounter;
    const int top = std::max(0, static_cast<int>(rowTop * height) - 1);
    const int bottom = std::min(height, static_cast<int>(rowTop * height + cellSide * width) + 2);
    for (int y = top; y < bottom; ++y) {
      const std::uint8_t* luma = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
      std::uint8_t* out = rgb_.data() + static_cast<std::size_t>(y) * bytesPerRow;
      for (int x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = luma[x];
    }
    return virtual_sim::FrameCounter::read(rgb_.data(), width, height, bytesPerRow, PixelLayout::rgb);
  }

private:
  Bytes rgb_;
};

// Counter -> CLOCK_MONOTONIC nanoseconds of its change, for changes at or
// after `since` (the counter wraps only after 18 minutes at 60 Hz).
std::map<std::uint32_t, std::int64_t> frameLog(const virtual_sim::DeviceRecord& device, std::int64_t since) {
  std::map<std::uint32_t, std::int64_t> changes;
  std::ifstream in(device.frameLogPath());
  std::uint32_t counter = 0;
  std::int64_t nanoseconds = 0;
  while (in >> counter >> nanoseconds) {
    if (nanoseconds >= since) changes.emplace(counter, nanoseconds);
  }
  return changes;
}

void rateLatency(benchmark::State& state) {
  const std::int64_t fps = state.range(0), maxSide = state.range(1);
  const auto& device = devices->animated;
  const Clock::time_point started = Clock::now();
  StreamRun run(device, streamOptions(fps, maxSide), state.range(2));

  checker::StreamChecker checker;
  CounterReader counterReader;
  std::map<std::size_t, Clock::time_point> waiting; // h264 frame index -> arrival
  std::map<std::uint32_t, Clock::time_point> firstArrival;
  std::vector<std::pair<Clock::time_point, std::uint32_t>> shown; // every readable picture
  std::size_t pictures = 0, unreadable = 0;
  std::optional<Clock::time_point> firstVideo;
  checker.onMessage([&](const checker::MessageInfo& message) {
    if (message.type != rawValue(StreamMessageType::h264)) return;
    waiting[message.frameIndex] = message.arrival;
    if (!firstVideo) firstVideo = message.arrival;
  });
  checker.onPicture([&](const checker::DecodedPicture& picture) {
    ++pictures;
    const auto arrival = waiting.find(picture.frameIndex);
    if (arrival == waiting.end()) return;
    if (const auto counter = counterReader.read(*picture.frame)) {
      firstArrival.emplace(*counter, arrival->second);
      shown.emplace_back(arrival->second, *counter);
    } else {
      ++unreadable;
    }
    waiting.erase(waiting.begin(), std::next(arrival));
  });

  double cpuPercent = 0, peak = 0;
  for (auto _ : state) {
    std::optional<std::pair<Clock::time_point, double>> windowStart; // wall time, helper CPU seconds
    for (;;) {
      if (auto chunk = run.process.next(20ms)) checker.consume(chunk->bytes, chunk->arrival);
      const auto now = Clock::now();
      if (!firstVideo && (run.process.outputEnded() || now - started > patience)) break;
      if (!firstVideo) continue;
      if (!windowStart && now >= *firstVideo + warmUp) windowStart = {now, run.process.cpuSeconds()};
      // A little past the window, so the last window's changes can arrive.
      if (now >= *firstVideo + warmUp + steadyWindow + 300ms) {
        if (windowStart) {
          cpuPercent = 100 * (run.process.cpuSeconds() - windowStart->second) / seconds(now - windowStart->first);
        }
        break;
      }
    }
    peak = static_cast<double>(run.process.peakResidentBytes()) / bytesPerMiB;
  }
  if (!run.finished(state)) return;
  while (auto chunk = run.process.next(0ms)) checker.consume(chunk->bytes, chunk->arrival);
  const auto& report = checker.finish();
  if (!firstVideo) {
    state.SkipWithError("no video arrived");
    return;
  }

  const Clock::time_point from = *firstVideo + warmUp, to = from + steadyWindow;
  const auto changes = frameLog(device, monotonicNanoseconds(started));
  std::vector<double> latencies;
  std::size_t delivered = 0, unlogged = 0, source = 0;
  for (const auto& [counter, at] : firstArrival) {
    if (at < from || at >= to) continue;
    ++delivered;
    const auto change = changes.find(counter);
    if (change == changes.end()) {
      ++unlogged;
      continue;
    }
    latencies.push_back(static_cast<double>(monotonicNanoseconds(at) - change->second) / 1e6);
  }
  for (const auto& [counter, at] : changes) {
    source += at >= monotonicNanoseconds(from) && at < monotonicNanoseconds(to) ? 1 : 0;
  }
  std::size_t shownInWindow = 0;
  std::set<std::uint32_t> countersInWindow;
  for (const auto& [at, counter] : shown) {
    if (at < from || at >= to) continue;
    ++shownInWindow;
    countersInWindow.insert(counter);
  }
  const double window = seconds(steadyWindow);
  const double deliveredFps = static_cast<double>(delivered) / window;
  state.counters["requested_fps"] = static_cast<double>(fps);
  state.counters["delivered_fps"] = deliveredFps;
  state.counters["source_fps"] = static_cast<double>(source) / window;
  state.counters["latency_median_ms"] = percentile(latencies, 50);
  state.counters["latency_p90_ms"] = percentile(latencies, 90);
  state.counters["latency_p99_ms"] = percentile(latencies, 99);
  state.counters["frames_per_picture"] =
      countersInWindow.empty() ? 0 : static_cast<double>(shownInWindow) / static_cast<double>(countersInWindow.size());
  state.counters["pictures_sent_again"] = static_cast<double>(shownInWindow - countersInWindow.size());
  state.counters["tick_ms"] = 1000.0 / static_cast<double>(fps);
  state.counters["helper_cpu_pct"] = cpuPercent;
  state.counters["cpu_ms_per_frame"] = deliveredFps > 0 ? cpuPercent * 10 / deliveredFps : 0;
  state.counters["unreadable"] = static_cast<double>(unreadable);
  state.counters["unlogged"] = static_cast<double>(unlogged);
  state.counters["stream_problems"] = static_cast<double>(report.problems.size());
  state.counters["decoded"] = static_cast<double>(pictures);
  state.counters["peak_rss_MiB"] = peak;
}
BENCHMARK(rateLatency)
    ->Name("stream/rate_latency")
    ->ArgNames({"fps", "max_side", "helper"})
    ->Apply([](auto* benchmark) {
      forEachHelper(benchmark,
                    {{30, 1280}, {60, 1280}, {30, 0}, {60, 0}, {120, 1280}, {35, 1280}, {45, 1280}, {55, 1280}});
    }) -> Iterations(1) -> Unit(benchmark::kSecond);

// Submission to encoded output of the animated device's live picture, one
// frame at a time, as the helper's encoder is set up for 60 fps.
void standaloneEncode(benchmark::State& state) {
  const std::int64_t maxSide = state.range(0);
  const auto client = virtual_sim::DeviceClient::connect(devices->animated);
  const platform::SurfaceRef surface =
      std::make_shared<platform::sim::SimSurface>(client->attach({[](auto) {}, [](std::uint32_t) {}}));
  const auto size =
      StreamGeometry::outputSize(screenWidth, screenHeight, maxSide > 0 ? std::optional(maxSide) : std::nullopt);
  std::mutex mutex;
  std::condition_variable arrived;
  std::int64_t received = 0, submitted = 0;
  const auto encoder =
      H264Encoder::create(platform::videoToolbox(), size.width, size.height, 60, 0, [&](EncodedFrame, std::uint64_t) {
        const std::lock_guard lock(mutex);
        ++received;
        arrived.notify_one();
      });
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!encoder->encode(surface, static_cast<std::uint64_t>(submitted) * 1'000'000 / 60)) {
      state.SkipWithError("a frame was not submitted");
      break;
    }
    ++submitted;
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return received == submitted; });
    const auto took = Clock::now() - start;
    times.push_back(milliseconds(took));
    state.SetIterationTime(seconds(took));
    lock.unlock();
    std::this_thread::sleep_for(16ms); // the next picture, as at 60 fps
  }
  encoder->invalidate();
  client->detach();
  state.counters["encode_median_ms"] = percentile(times, 50);
  state.counters["encode_p99_ms"] = percentile(times, 99);
}
BENCHMARK(standaloneEncode)
    ->Name("stream/standalone_encode")
    ->ArgName("max_side")
    ->Arg(1280)
    ->Arg(0)
    ->Iterations(120)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Counts the H.264 messages of a stream read through `process`.
class VideoCounter {
public:
  // Takes what arrived within `wait`.
  void take(HelperProcess& process, std::chrono::milliseconds wait) {
    if (auto chunk = process.next(wait)) {
      bytes_ += chunk->bytes.size();
      reader_.append(chunk->bytes);
      while (const auto frame = reader_.next()) {
        if (frame->type != rawValue(StreamMessageType::h264)) continue;
        ++messages_;
        keyFrames_ += frame->payload.size() > 8 && frame->payload[8] == 1 ? 1 : 0;
        last_ = chunk->arrival;
      }
    }
  }
  // Reads until `count` messages came; false when the patience ran out.
  bool awaitMessages(HelperProcess& process, std::size_t count) {
    const auto deadline = Clock::now() + patience;
    while (messages_ < count && Clock::now() < deadline && !process.outputEnded()) take(process, 20ms);
    return messages_ >= count;
  }
  // Reads until no message came for `quiet`.
  bool awaitQuiet(HelperProcess& process, Clock::duration quiet) {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() - last_ < quiet) {
      if (Clock::now() > deadline || process.outputEnded()) return false;
      take(process, 20ms);
    }
    return true;
  }
  void readFor(HelperProcess& process, Clock::duration span) {
    for (const auto end = Clock::now() + span; Clock::now() < end;) take(process, 20ms);
  }

  std::size_t messages() const { return messages_; }
  std::size_t keyFrames() const { return keyFrames_; }
  std::uint64_t bytes() const { return bytes_; }
  // When the last H.264 message arrived.
  Clock::time_point lastArrival() const { return last_; }

private:
  FrameReader reader_;
  std::size_t messages_ = 0, keyFrames_ = 0;
  std::uint64_t bytes_ = 0;
  Clock::time_point last_ = Clock::now();
};

// A finger put down or lifted in the middle of the screen, written to the
// helper as a parent writes it.
bool touch(StreamRun& run, bool down) {
  return run.process.write(std::string(R"({"type":"touch","phase":")") + (down ? "down" : "up") +
                           R"(","x":0.5,"y":0.5})" + "\n");
}

// The still device's stream once it has settled: its first frame and the
// refinement, then, when asked, a touch down and up (change detection is
// then proven: no more keep-alive frames), and the last refinement. False,
// with the benchmark failed, when the video does not come or keeps coming.
bool settled(benchmark::State& state, StreamRun& run, VideoCounter& video, bool touched) {
  if (!video.awaitMessages(run.process, 2)) {
    state.SkipWithError(("no refinement frame: " + tail(run.log)).c_str());
    return false;
  }
  if (touched) {
    touch(run, true);
    touch(run, false);
  }
  // Past the last refinement (250 ms after the last change); a screen that
  // never changed keeps sending a frame a second.
  if (!video.awaitQuiet(run.process, 600ms)) {
    state.SkipWithError("the video did not settle");
    return false;
  }
  return true;
}

// Arguments: fps, max side, helper. The device's surface, read beside the
// helper, tells when each touch changed the screen.
void sporadicLatency(benchmark::State& state) {
  const auto& device = devices->still;
  StreamRun run(device, streamOptions(state.range(0), state.range(1)), state.range(2));
  const auto screen = virtual_sim::DeviceClient::connect(device);
  const auto surface = screen->attach({[](auto) {}, [](std::uint32_t) {}});
  if (!surface) return state.SkipWithError("the still device has no surface");
  VideoCounter video;
  if (!settled(state, run, video, true)) return;

  std::mt19937 random(13);
  std::uniform_int_distribution<int> gapMilliseconds(100, 200);
  std::vector<double> fromChange, fromLine;
  const std::size_t messagesBefore = video.messages();
  for (auto _ : state) {
    for (int i = 0; i < sporadicChanges; ++i) {
      const std::uint64_t before = surface->changedAtNanoseconds();
      const std::size_t messages = video.messages();
      const auto sentAt = Clock::now();
      if (!touch(run, i % 2 == 0)) return state.SkipWithError("the helper took no more input");
      if (!test::eventually([&] { return surface->changedAtNanoseconds() != before; }, patience)) {
        return state.SkipWithError("the touch did not change the screen");
      }
      const Clock::time_point changedAt{std::chrono::nanoseconds(surface->changedAtNanoseconds())};
      if (!video.awaitMessages(run.process, messages + 1)) return state.SkipWithError("no frame after a change");
      fromChange.push_back(milliseconds(video.lastArrival() - changedAt));
      fromLine.push_back(milliseconds(video.lastArrival() - sentAt));
      video.readFor(run.process, changedAt + 1ms * gapMilliseconds(random) - Clock::now());
    }
  }
  const std::size_t sent = video.messages() - messagesBefore;
  if (!run.finished(state)) return;
  state.counters["latency_median_ms"] = percentile(fromChange, 50);
  state.counters["latency_p90_ms"] = percentile(fromChange, 90);
  state.counters["latency_p99_ms"] = percentile(fromChange, 99);
  state.counters["line_latency_median_ms"] = percentile(fromLine, 50);
  state.counters["line_latency_p99_ms"] = percentile(fromLine, 99);
  state.counters["frames_per_change"] = static_cast<double>(sent) / sporadicChanges;
}
BENCHMARK(sporadicLatency)
    ->Name("stream/sporadic_latency")
    ->ArgNames({"fps", "max_side", "helper"})
    ->Apply([](auto* benchmark) {
      forEachHelper(benchmark, {{30, 1280}, {60, 1280}});
    }) -> Iterations(1) -> Unit(benchmark::kSecond);

// Arguments: 1 when the screen changed once before it stood still (change
// detection proven), 0 when it never changed after the start; the helper.
void stillCpu(benchmark::State& state) {
  const bool changedOnce = state.range(0) == 1;
  const auto& device = devices->still;
  StreamRun run(device, {"--fps", "60"}, state.range(1));
  VideoCounter video;
  if (!settled(state, run, video, changedOnce)) return;
  double percent = 0;
  std::size_t messages = 0;
  for (auto _ : state) {
    const double cpu = run.process.cpuSeconds();
    const std::size_t before = video.messages();
    const auto start = Clock::now();
    video.readFor(run.process, cpuWindow);
    percent = 100 * (run.process.cpuSeconds() - cpu) / seconds(Clock::now() - start);
    messages = video.messages() - before;
  }
  const double peak = static_cast<double>(run.process.peakResidentBytes()) / bytesPerMiB;
  if (!run.finished(state)) return;
  state.counters["cpu_pct_of_a_core"] = percent;
  state.counters["h264_in_window"] = static_cast<double>(messages);
  state.counters["peak_rss_MiB"] = peak;
}
BENCHMARK(stillCpu)
    ->Name("stream/still_cpu")
    ->ArgNames({"changed_once", "helper"})
    ->Apply([](auto* benchmark) {
      forEachHelper(benchmark, {{1}, {0}});
    }) -> Iterations(1) -> Unit(benchmark::kSecond);

// Arguments: the reader's rate in bytes a second (0: as fast as it can), and
// 1 for a busy screen: the animated device with its whole picture changing
// about 30 times a second (its lock screen toggled straight through the
// device), so the stream outruns a slow reader. The helper has its default settings (30 fps, full size).
void readerMemory(benchmark::State& state) {
  const auto rate = static_cast<std::size_t>(state.range(0));
  const bool busy = state.range(1) == 1;
  StreamRun run(devices->animated, {});
  VideoCounter video;
  if (rate > 0) run.process.setReadRate(rate);
  const auto input = virtual_sim::DeviceClient::connect(devices->animated);
  input->connectHid();
  double halfway = 0, peak = 0, readRate = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto press = start;
    for (auto now = start; now < start + memoryWindow; now = Clock::now()) {
      if (busy && now >= press) {
        input->sendHid(virtual_sim::HidEvent::buttonPress(virtual_sim::HidEvent::Button::lock));
        press += 33ms;
      }
      if (halfway == 0 && now >= start + memoryWindow / 2) {
        halfway = static_cast<double>(run.process.peakResidentBytes()) / bytesPerMiB;
      }
      video.take(run.process, 10ms);
    }
    peak = static_cast<double>(run.process.peakResidentBytes()) / bytesPerMiB;
    readRate = static_cast<double>(video.bytes()) / 1000 / seconds(Clock::now() - start);
  }
  const std::size_t readInWindow = video.messages();
  if (!run.finished(state)) return;
  // The rest of the stream: what the helper had accepted but not yet written.
  while (!run.process.outputEnded()) video.take(run.process, 10ms);
  state.counters["peak_rss_MiB_halfway"] = halfway;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["read_kB_per_s"] = readRate;
  state.counters["h264_read"] = static_cast<double>(readInWindow);
  state.counters["h264_sent"] = static_cast<double>(video.messages());
  state.counters["key_frames_sent"] = static_cast<double>(video.keyFrames());
}
BENCHMARK(readerMemory)
    ->Name("stream/reader_memory")
    ->ArgNames({"bytes_per_s", "busy"})
    ->Args({0, 0})
    ->Args({slowReaderBytesPerSecond, 0})
    ->Args({0, 1})
    ->Args({slowReaderBytesPerSecond, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Each figure beside its goal.
class StreamGoals : public GoalReporter {
  void printGoals() const override {
    if (std::getenv(peerHelperVariable)) std::printf("  (in brackets: the peer helper's figures)\n");
    for (const char* config : {"fps:30/max_side:1280", "fps:60/max_side:1280", "fps:30/max_side:0", "fps:60/max_side:0",
                               "fps:35/max_side:1280", "fps:45/max_side:1280", "fps:55/max_side:1280"}) {
      const std::string name = std::string("stream/rate_latency/") + config + "/helper:0";
      const auto* run = find(name);
      if (!run) continue;
      const double requested = run->at("requested_fps"), delivered = run->at("delivered_fps");
      std::printf("  rate %-21s requested %4.0f, delivered %5.1f%s (%+.1f%%)%s\n", config, requested, delivered,
                  peerFigure(name, "delivered_fps", 1).c_str(), 100 * (delivered / requested - 1),
                  std::string_view(config).ends_with("1280") ? " goal: within 2%" : "");
    }
    for (const char* side : {"1280", "0"}) {
      for (const char* fps : {"30", "60"}) {
        const std::string name = std::string("stream/rate_latency/fps:") + fps + "/max_side:" + side + "/helper:0";
        const auto* run = find(name);
        const auto* encode = find(std::string("stream/standalone_encode/max_side:") + side);
        if (!run || !encode) continue;
        const double bound = run->at("tick_ms") + encode->at("encode_median_ms");
        std::printf("  latency fps:%s/max_side:%-5s median %6.1f ms, p99 %6.1f ms; goal: median < tick %.1f + encode "
                    "%.1f = %.1f ms\n",
                    fps, side, run->at("latency_median_ms"), run->at("latency_p99_ms"), run->at("tick_ms"),
                    encode->at("encode_median_ms"), bound);
        if (const auto* peer = find(peerOf(name))) {
          std::printf("    animated: latency median %.1f [%.1f] ms, p90 %.1f [%.1f] ms, delivered %.1f [%.1f] fps, "
                      "CPU %.2f [%.2f] ms a frame, unreadable pictures %.0f [%.0f]; goal: no worse\n",
                      run->at("latency_median_ms"), peer->at("latency_median_ms"), run->at("latency_p90_ms"),
                      peer->at("latency_p90_ms"), run->at("delivered_fps"), peer->at("delivered_fps"),
                      run->at("cpu_ms_per_frame"), peer->at("cpu_ms_per_frame"), run->at("unreadable"),
                      peer->at("unreadable"));
        }
      }
    }
    for (const char* fps : {"30", "60"}) {
      const std::string name = std::string("stream/sporadic_latency/fps:") + fps + "/max_side:1280/helper:0";
      const auto* run = find(name);
      const auto* encode = find("stream/standalone_encode/max_side:1280");
      if (!run || !encode) continue;
      std::printf("  sporadic touches fps:%s/max_side:1280, from the change: median %.1f%s ms, p90 %.1f%s ms, "
                  "p99 %.1f%s ms, %.2f%s frames a change; goal: median < 8 ms and < encode %.1f + 3 ms, p99 < 20 ms\n",
                  fps, run->at("latency_median_ms"), peerFigure(name, "latency_median_ms", 1).c_str(),
                  run->at("latency_p90_ms"), peerFigure(name, "latency_p90_ms", 1).c_str(), run->at("latency_p99_ms"),
                  peerFigure(name, "latency_p99_ms", 1).c_str(), run->at("frames_per_change"),
                  peerFigure(name, "frames_per_change", 2).c_str(), encode->at("encode_median_ms"));
      std::printf("    from the input line: median %.1f%s ms, p99 %.1f%s ms\n", run->at("line_latency_median_ms"),
                  peerFigure(name, "line_latency_median_ms", 1).c_str(), run->at("line_latency_p99_ms"),
                  peerFigure(name, "line_latency_p99_ms", 1).c_str());
    }
    const std::string duplicates = "stream/rate_latency/fps:120/max_side:1280/helper:0";
    if (const auto* run = find(duplicates)) {
      std::printf("  frames sent per picture drawn, fps:120 on the 60 Hz device: %.3f%s (%.0f%s sent again in %.0f s); "
                  "goal: <= 1.01\n",
                  run->at("frames_per_picture"), peerFigure(duplicates, "frames_per_picture", 3).c_str(),
                  run->at("pictures_sent_again"), peerFigure(duplicates, "pictures_sent_again", 0).c_str(),
                  seconds(steadyWindow));
    }
    for (const char* once : {"1", "0"}) {
      const std::string name = std::string("stream/still_cpu/changed_once:") + once + "/helper:0";
      if (const auto* run = find(name)) {
        std::printf("  still screen at 60 fps (%s): %.2f%s%% of a core, %.0f H.264 messages in 10 s; goal: < 1%%\n",
                    *once == '1' ? "after one change" : "never changed", run->at("cpu_pct_of_a_core"),
                    peerFigure(name, "cpu_pct_of_a_core", 2).c_str(), run->at("h264_in_window"));
      }
    }
    for (const char* busy : {"0", "1"}) {
      const auto* fast = find(std::string("stream/reader_memory/bytes_per_s:0/busy:") + busy);
      const auto* slow =
          find("stream/reader_memory/bytes_per_s:" + std::to_string(slowReaderBytesPerSecond) + "/busy:" + busy);
      if (!fast || !slow) continue;
      std::printf("  peak memory, %s screen: 100 KB/s reader %.1f MiB, fast reader %.1f MiB (stream %.0f kB/s): "
                  "%+.1f MiB; goal: < +16 MiB\n",
                  *busy == '1' ? "busy" : "animated", slow->at("peak_rss_MiB"), fast->at("peak_rss_MiB"),
                  fast->at("read_kB_per_s"), slow->at("peak_rss_MiB") - fast->at("peak_rss_MiB"));
    }
  }

  // The same run with the peer helper.
  static std::string peerOf(const std::string& name) { return name.substr(0, name.size() - 1) + "1"; }

  // " [figure]" of the peer's run with `digits` decimals, or nothing when it did not run.
  std::string peerFigure(const std::string& name, const char* counter, int digits) const {
    const auto* peer = find(peerOf(name));
    if (!peer) return "";
    char text[32];
    std::snprintf(text, sizeof text, " [%.*f]", digits, peer->at(counter));
    return text;
  }
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::signal(SIGPIPE, SIG_IGN); // a helper that ended early shows as a failed write
  BenchDevices benchDevices;
  devices = &benchDevices;
  StreamGoals reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  devices = nullptr;
  return 0;
}
