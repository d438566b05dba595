// One screen frame through the encoder (scale, convert, H.264) against the
// peer, FFmpeg's libx264 wrapper fed the same raw frames with the same
// settings (its own conversion included). Time per iteration is the wall time
// of one frame from submission to encoded output; frames_per_cpu_s counts the
// CPU of every thread of the process. The ratios of the two come at the end.
#include "core/stream_geometry.hpp"
#include "helper/h264_encoder.hpp"
#include "support/fake_surface.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

using namespace vemra;

namespace {

constexpr std::int64_t screenWidth = 1170, screenHeight = 2532, fps = 30;
constexpr int distinctFrames = 16;

// A screen-like picture that moves a little every frame: flat panels, a
// gradient, rows of text-like strokes and a card sliding across.
std::shared_ptr<test::FakeSurface> screenFrame(int index) {
  auto surface = std::make_shared<test::FakeSurface>(screenWidth, screenHeight);
  for (std::int64_t y = 0; y < screenHeight; ++y) {
    for (std::int64_t x = 0; x < screenWidth; ++x) {
      int r = 242, g = 242, b = 247;
      if (y < 300) {
        r = static_cast<int>(40 + x * 150 / screenWidth), g = 90, b = static_cast<int>(200 - y / 3);
      } else if ((y / 60) % 2 == 0 && ((x * 7 + y * 3 + index * 5) % 23) < 9 && x > 60 && x < 1100) {
        r = g = b = 30; // strokes of "text"
      }
      const std::int64_t cardX = 100 + index * 37, cardY = 900 + index * 23;
      if (x >= cardX && x < cardX + 500 && y >= cardY && y < cardY + 400) r = 250, g = 140, b = 20;
      std::uint8_t* p = surface->pixelAt(x, y);
      p[0] = static_cast<std::uint8_t>(b);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(r);
    }
  }
  return surface;
}

const std::vector<std::shared_ptr<test::FakeSurface>>& frames() {
  static const auto made = [] {
    std::vector<std::shared_ptr<test::FakeSurface>> out;
    for (int i = 0; i < distinctFrames; ++i) out.push_back(screenFrame(i));
    return out;
  }();
  return made;
}

StreamGeometry::Size outputSize(std::int64_t maxSide) {
  return StreamGeometry::outputSize(screenWidth, screenHeight, maxSide > 0 ? std::optional(maxSide) : std::nullopt);
}

void ours(benchmark::State& state) {
  const auto size = outputSize(state.range(0));
  std::mutex mutex;
  std::condition_variable arrived;
  std::int64_t received = 0, bytes = 0;
  const auto encoder = H264Encoder::create(platform::videoToolbox(), size.width, size.height, fps, 0,
                                           [&](EncodedFrame frame, std::uint64_t) {
                                             const std::lock_guard lock(mutex);
                                             ++received;
                                             bytes += static_cast<std::int64_t>(frame.annexB.size());
                                             arrived.notify_one();
                                           });
  std::int64_t submitted = 0;
  for (auto _ : state) {
    if (!encoder->encode(frames()[submitted % distinctFrames], submitted * 1'000'000 / fps)) {
      state.SkipWithError("a frame was not submitted");
      break;
    }
    ++submitted;
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return received == submitted; });
  }
  encoder->invalidate();
  state.counters["frames_per_cpu_s"] = benchmark::Counter(static_cast<double>(submitted), benchmark::Counter::kIsRate);
  state.counters["kbit_per_frame"] =
      submitted ? static_cast<double>(bytes) * 8 / 1000 / static_cast<double>(submitted) : 0;
}

// FFmpeg's libx264 with what our encoder asks x264 for: the fastest preset with
// CABAC and the 8x8 transform back (High profile), zero latency with sliced
// threads, no B-frames, the same average rate and one-second VBV, key frames
// every 10 s, BT.601 limited range as swscale converts by default.
class Peer {
public:
  Peer(std::int64_t width, std::int64_t height) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) throw std::runtime_error("FFmpeg has no libx264 encoder");
    context_ = avcodec_alloc_context3(codec);
    const std::int64_t bitrate = StreamGeometry::bitrate(width, height, fps);
    context_->width = static_cast<int>(width);
    context_->height = static_cast<int>(height);
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->time_base = {1, 1'000'000};
    context_->framerate = {static_cast<int>(fps), 1};
    context_->bit_rate = bitrate;
    context_->rc_max_rate = bitrate * 3 / 2;
    context_->rc_buffer_size = static_cast<int>(bitrate * 3 / 2);
    context_->gop_size = static_cast<int>(fps * 10);
    context_->max_b_frames = 0;
    context_->color_range = AVCOL_RANGE_MPEG;
    context_->colorspace = AVCOL_SPC_SMPTE170M;
    context_->color_primaries = AVCOL_PRI_BT709;
    context_->color_trc = AVCOL_TRC_IEC61966_2_1;
    context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // parameter sets apart, as ours
    av_opt_set(context_->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
    av_opt_set(context_->priv_data, "profile", "high", 0);
    av_opt_set(context_->priv_data, "x264-params", "cabac=1:8x8dct=1:sliced-threads=1:log=-1", 0);
    if (avcodec_open2(context_, codec, nullptr) < 0) throw std::runtime_error("libx264 did not open");
    scaler_ =
        sws_getContext(static_cast<int>(screenWidth), static_cast<int>(screenHeight), AV_PIX_FMT_BGRA, context_->width,
                       context_->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    frame_ = av_frame_alloc();
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = context_->width;
    frame_->height = context_->height;
    av_frame_get_buffer(frame_, 64);
    packet_ = av_packet_alloc();
  }
  ~Peer() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    sws_freeContext(scaler_);
    avcodec_free_context(&context_);
  }

  // Bytes of the encoded frame, or -1.
  std::int64_t encode(const test::FakeSurface& surface, std::int64_t micros) {
    const auto reading = surface.lockForReading();
    const std::uint8_t* source[1] = {reading.pixels()};
    const int stride[1] = {static_cast<int>(surface.bytesPerRow())};
    av_frame_make_writable(frame_);
    sws_scale(scaler_, source, stride, 0, static_cast<int>(surface.height()), frame_->data, frame_->linesize);
    frame_->pts = micros;
    if (avcodec_send_frame(context_, frame_) < 0) return -1;
    std::int64_t bytes = 0;
    while (avcodec_receive_packet(context_, packet_) == 0) {
      bytes += packet_->size;
      av_packet_unref(packet_);
    }
    return bytes;
  }

private:
  AVCodecContext* context_ = nullptr;
  SwsContext* scaler_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

void peer(benchmark::State& state) {
  const auto size = outputSize(state.range(0));
  Peer encoder(size.width, size.height);
  std::int64_t submitted = 0, bytes = 0;
  for (auto _ : state) {
    const std::int64_t frameBytes = encoder.encode(*frames()[submitted % distinctFrames], submitted * 1'000'000 / fps);
    if (frameBytes <= 0) {
      state.SkipWithError("no packet for a frame");
      break;
    }
    bytes += frameBytes;
    ++submitted;
  }
  state.counters["frames_per_cpu_s"] = benchmark::Counter(static_cast<double>(submitted), benchmark::Counter::kIsRate);
  state.counters["kbit_per_frame"] =
      submitted ? static_cast<double>(bytes) * 8 / 1000 / static_cast<double>(submitted) : 0;
}

// Argument: the longest output side, 0 for the full size.
BENCHMARK(ours)
    ->Name("encode/ours")
    ->Arg(0)
    ->Arg(1280)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK(peer)
    ->Name("encode/peer")
    ->Arg(0)
    ->Arg(1280)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

// Prints the usual table, then ours over the peer per size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto rate = run.counters.find("frames_per_cpu_s");
      if (rate != run.counters.end()) rates_[run.run_name.function_name + "/" + run.run_name.args] = rate->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const std::string side : {"0", "1280"}) {
      const auto ours = rates_.find("encode/ours/" + side), peer = rates_.find("encode/peer/" + side);
      if (ours == rates_.end() || peer == rates_.end()) continue;
      std::printf("frames per CPU second, ours over the peer, %s: %.2f (%.1f / %.1f)\n",
                  side == "0" ? "full size" : "max side 1280", ours->second / peer->second, ours->second, peer->second);
    }
  }

private:
  std::map<std::string, double> rates_;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  av_log_set_level(AV_LOG_ERROR);
  frames(); // drawn before anything is timed
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
