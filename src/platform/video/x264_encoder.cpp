#include "platform/video/x264_encoder.hpp"

#include <algorithm>
#include <cstdint>
#include <sched.h>
#include <vector>
#include <x264.h>

namespace vemra::platform::video {
namespace {

// H.264 VUI codes (ITU-T H.273) for what the pictures are: sRGB screen
// colours, converted to YUV by libyuv with the BT.601 matrix in limited range.
constexpr int primariesBt709 = 1;
constexpr int transferSrgb = 13;
constexpr int matrixBt601 = 6;

// x264's own choice, a slice thread a core, costs a frame more in waking
// them than it saves once the machine has many cores: a 590x1280 frame took
// 6.7 ms on 15 threads against 2.7 on four. The cores this process may run
// on, up to four, is what a small frame gains from.
int sliceThreads() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return std::clamp(CPU_COUNT(&allowed), 1, 4);
}

int kilo(std::int64_t units) { return static_cast<int>(std::min<std::int64_t>((units + 999) / 1000, INT32_MAX)); }

bool configure(x264_param_t& param, const X264Settings& settings) {
  // The fastest preset for real time; it drops CABAC and the 8x8 transform,
  // which would leave Constrained Baseline, so both come back for High.
  if (x264_param_default_preset(&param, settings.realTime ? "ultrafast" : "veryfast", "zerolatency") < 0) {
    return false;
  }
  param.b_cabac = 1;
  param.analyse.b_transform_8x8 = 1;
  param.i_bframe = 0;
  param.b_sliced_threads = 1; // frame threads would hold each frame back by one
  param.i_threads = sliceThreads();
  param.i_log_level = X264_LOG_NONE;

  param.i_width = settings.width;
  param.i_height = settings.height;
  param.i_csp = X264_CSP_I420;
  param.i_level_idc = -1; // derived from the size and rate
  param.i_fps_num = static_cast<std::uint32_t>(settings.expectedFrameRate);
  param.i_fps_den = 1;
  param.i_timebase_num = 1;
  param.i_timebase_den = 1000000;

  param.vui.b_fullrange = 0;
  param.vui.i_colorprim = primariesBt709;
  param.vui.i_transfer = transferSrgb;
  param.vui.i_colmatrix = matrixBt601;

  param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
  if (settings.maxKeyFrameIntervalSeconds) {
    param.i_keyint_max = static_cast<int>(std::min<std::int64_t>(
        settings.expectedFrameRate * *settings.maxKeyFrameIntervalSeconds, X264_KEYINT_MAX_INFINITE));
  }

  if (settings.averageBitRate) {
    param.rc.i_rc_method = X264_RC_ABR;
    param.rc.i_bitrate = kilo(*settings.averageBitRate);
  }
  if (settings.dataRateLimitBytes) {
    const std::int64_t bits = *settings.dataRateLimitBytes * 8;
    param.rc.i_vbv_buffer_size = kilo(bits);
    param.rc.i_vbv_max_bitrate = kilo(bits / settings.dataRateLimitSeconds);
  }

  param.b_repeat_headers = 0; // the parameter sets travel in the format description
  param.b_annexb = 0;         // 4-byte lengths instead of start codes
  return x264_param_apply_profile(&param, "high") == 0;
}

// The SPS and PPS, without their length prefixes.
std::vector<Bytes> parameterSets(x264_t* handle) {
  x264_nal_t* nals = nullptr;
  int count = 0;
  if (x264_encoder_headers(handle, &nals, &count) < 0) return {};
  Bytes sps, pps;
  for (int i = 0; i < count; ++i) {
    const x264_nal_t& nal = nals[i];
    if (nal.i_payload < 4 || (nal.i_type != NAL_SPS && nal.i_type != NAL_PPS)) continue;
    (nal.i_type == NAL_SPS ? sps : pps).assign(nal.p_payload + 4, nal.p_payload + nal.i_payload);
  }
  if (sps.empty() || pps.empty()) return {};
  return {std::move(sps), std::move(pps)};
}

} // namespace

std::unique_ptr<X264Encoder> X264Encoder::open(const X264Settings& settings) {
  x264_param_t param;
  if (!configure(param, settings)) return nullptr;
  x264_t* handle = x264_encoder_open(&param);
  if (!handle) return nullptr;
  auto sets = parameterSets(handle);
  if (sets.empty()) {
    x264_encoder_close(handle);
    return nullptr;
  }
  std::optional<std::int64_t> interval;
  if (settings.maxKeyFrameIntervalSeconds) interval = *settings.maxKeyFrameIntervalSeconds * 1000000;
  return std::unique_ptr<X264Encoder>(
      new X264Encoder(handle, std::make_shared<H264FormatDescription>(std::move(sets), 4), interval));
}

X264Encoder::X264Encoder(x264_t* handle, std::shared_ptr<const H264FormatDescription> format,
                         std::optional<std::int64_t> keyFrameIntervalMicros)
    : handle_(handle), format_(std::move(format)), keyFrameIntervalMicros_(keyFrameIntervalMicros) {}

X264Encoder::~X264Encoder() { x264_encoder_close(handle_); }

// x264 counts its key frame interval in frames; a screen sends frames only
// when it changes, so the interval in time is watched here.
bool X264Encoder::keyFrameDue(std::int64_t presentationTimeMicros) const {
  return !lastKeyFrameMicros_ ||
         (keyFrameIntervalMicros_ && presentationTimeMicros - *lastKeyFrameMicros_ >= *keyFrameIntervalMicros_);
}

X264Encoder::Output X264Encoder::encode(const MemoryPixelBuffer& picture, std::int64_t presentationTimeMicros,
                                        bool forceKeyFrame) {
  x264_picture_t in;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_I420;
  in.img.i_plane = 3;
  for (int i = 0; i < 3; ++i) {
    const PixelPlane plane = picture.plane(i);
    // x264 copies the input before it returns and never writes to it.
    in.img.plane[i] = const_cast<std::uint8_t*>(plane.data);
    in.img.i_stride[i] = static_cast<int>(plane.bytesPerRow);
  }
  in.i_pts = presentationTimeMicros;
  in.i_type = forceKeyFrame || keyFrameDue(presentationTimeMicros) ? X264_TYPE_IDR : X264_TYPE_AUTO;

  x264_picture_t out;
  x264_nal_t* nals = nullptr;
  int count = 0;
  const int size = x264_encoder_encode(handle_, &nals, &count, &in, &out);
  if (size < 0) return {videoStatus::encoderMalfunction, nullptr};
  if (size == 0 || count == 0) return {videoStatus::ok, nullptr};
  if (out.b_keyframe) lastKeyFrameMicros_ = presentationTimeMicros;
  // The NAL units of one call lie back to back in memory.
  Bytes data(nals[0].p_payload, nals[0].p_payload + size);
  return {videoStatus::ok, std::make_shared<EncodedSample>(std::move(data), format_, out.b_keyframe != 0)};
}

} // namespace vemra::platform::video
