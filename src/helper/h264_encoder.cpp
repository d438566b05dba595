/*
 * Turns surfaces into H.264 frames through VideoToolbox. A surface is wrapped as a pixel buffer,
 * rotated when the encoder has quarter turns, scaled into a buffer from the session's pool and
 * submitted. The output handler then repacks the sample as Annex B and passes it on with its codec
 * string and decoder configuration. The count of frames in flight rises at submission and falls at
 * output. After invalidate() the sessions are gone and encode() returns false.
 */
#include "helper/h264_encoder.hpp"

#include "core/h264_packing.hpp"
#include "core/stream_geometry.hpp"
#include "helper/helper_error.hpp"
#include "helper/log.hpp"

#include <string>
#include <vector>

namespace vemra {
namespace {

using platform::VideoStatus;
using platform::videoStatus::ok;

std::string statusText(VideoStatus status) { return std::to_string(status); }

} // namespace

std::shared_ptr<H264Encoder> H264Encoder::create(platform::VideoToolbox& video, std::int64_t width, std::int64_t height,
                                                 std::int64_t fps, std::int64_t quarterTurns, FrameHandler onFrame) {
  // Owned from the start, so a failed start destroys it and so invalidates
  // whatever sessions it already holds.
  std::shared_ptr<H264Encoder> encoder(new H264Encoder(video, width, height, quarterTurns, std::move(onFrame)));
  encoder->startSession(fps);
  encoder->startScaler();
  // Without turns rotation_ stays null, which is what makes encode() skip the rotation step.
  if (encoder->quarterTurns_ != 0) encoder->startRotator();
  return encoder;
}

// Quarter turns are taken modulo 4 into 0...3, so -1 turns like 3.
H264Encoder::H264Encoder(platform::VideoToolbox& video, std::int64_t width, std::int64_t height,
                         std::int64_t quarterTurns, FrameHandler onFrame)
    : video_(video), width_(width), height_(height), quarterTurns_((quarterTurns % 4 + 4) % 4),
      onFrame_(std::move(onFrame)) {}

// The output handlers' weak pointers have expired by now, so frames still pending are lost here.
// An owner that wants them calls invalidate() while it still holds the encoder.
H264Encoder::~H264Encoder() { invalidate(); }

void H264Encoder::startSession(std::int64_t fps) {
  platform::EncoderSpecification specification;
  specification.enableLowLatencyRateControl = true;
  auto [status, session] = video_.createCompressionSession(
      static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_), platform::CodecType::h264, specification);
  // An ok status without a session counts as a failure too.
  if (status != ok || !session) {
    throw HelperError("Could not start the H.264 encoder (VideoToolbox status " + statusText(status) + ").");
  }
  session_ = std::move(session);
  setSessionProperties(fps);
  session_->prepareToEncodeFrames();
}

void H264Encoder::setSessionProperties(std::int64_t fps) {
  namespace key = platform::compressionProperty;
  const std::int64_t bitrate = StreamGeometry::bitrate(width_, height_, fps);
  // The average rate is in bits but the limit is in bytes, hence 3/16: 8,000,000 bits per second
  // allow 1,500,000 bytes, or 12,000,000 bits, in one second.
  const std::pair<std::string_view, platform::PropertyValue> properties[] = {
      {key::realTime, true},
      {key::allowFrameReordering, false}, // no B-frames: frames come out in submission order
      {key::profileLevel, std::string(platform::profileLevel::h264HighAutoLevel)},
      {key::averageBitRate, bitrate},
      // At most one and a half times the average rate in any one second.
      {key::dataRateLimits, std::vector<std::int64_t>{bitrate * 3 / 16, 1}},
      {key::expectedFrameRate, fps},
      {key::maxKeyFrameIntervalDuration, std::int64_t{10}},
  };
  // A refused property is only logged, and the encoder starts without it.
  for (const auto& [name, value] : properties) {
    const VideoStatus status = session_->setProperty(name, value);
    if (status != ok) {
      Log::warn("Encoder property " + std::string(name) + " not applied (status " + statusText(status) + ").");
    }
  }
}

void H264Encoder::startScaler() {
  auto [status, transfer] = video_.createPixelTransferSession();
  if (status != ok || !transfer) {
    throw HelperError("Could not start the frame scaler (VideoToolbox status " + statusText(status) + ").");
  }
  transfer->setProperty(platform::pixelTransferProperty::scalingMode, std::string(platform::scalingMode::normal));
  transfer_ = std::move(transfer);
}

void H264Encoder::startRotator() {
  auto [status, rotation] = video_.createPixelRotationSession();
  if (status != ok || !rotation) {
    throw HelperError("Could not start the frame rotator (VideoToolbox status " + statusText(status) + ").");
  }
  // Only 1, 2 and 3 get here: the constructor folds other values into 0...3 and create() skips 0.
  // So the last case is 3, which is also what -1 became.
  const std::string_view angle = quarterTurns_ == 1   ? platform::rotation::clockwise90
                                 : quarterTurns_ == 2 ? platform::rotation::half
                                                      : platform::rotation::counterClockwise90;
  rotation->setProperty(platform::pixelRotationProperty::rotation, std::string(angle));
  rotation_ = std::move(rotation);
}

// False means that this surface was not submitted; the caller has to offer a picture again.
bool H264Encoder::encode(const platform::SurfaceRef& surface, std::uint64_t timestampMicros) {
  if (!session_ || !transfer_) return false;
  const auto pool = session_->pixelBufferPool();
  if (!pool) return false;
  auto [wrapStatus, source] = video_.createPixelBufferWithSurface(surface);
  if (wrapStatus != ok || !source) return false;

  // Rotation comes before scaling because width_ and height_ describe the picture after its turn.
  if (rotation_) {
    auto target = rotatedBuffer(*source);
    if (!target) return false;
    const VideoStatus status = rotation_->rotateImage(*source, *target);
    if (status != ok) {
      Log::warn("Frame rotation failed (status " + statusText(status) + ").");
      return false;
    }
    source = std::move(target);
  }

  // Each frame gets its own pool buffer. The rotation buffer is reused, so submitting that one
  // would let the next frame overwrite a picture still being encoded.
  auto [poolStatus, input] = pool->createPixelBuffer();
  if (poolStatus != ok || !input) return false;
  if (const VideoStatus status = transfer_->transferImage(*source, *input); status != ok) {
    Log::warn("Frame scaling failed (status " + statusText(status) + ").");
    return false;
  }

  // Read only once the picture is ready, so a frame that fails in rotation or scaling leaves the
  // request for the next one.
  const bool forceKeyFrame = forceKeyFrame_;
  forceKeyFrame_ = false; // cleared even when the submission fails
  // Weak, so that a pending frame does not keep the encoder alive.
  const std::weak_ptr<H264Encoder> weak = weak_from_this();
  ++framesInFlight_; // before: the output may come back before encodeFrame returns
  const VideoStatus status = session_->encodeFrame(
      std::move(input), static_cast<std::int64_t>(timestampMicros), forceKeyFrame,
      [weak, timestampMicros](VideoStatus outputStatus, std::shared_ptr<const platform::SampleBuffer> sample) {
        if (const auto self = weak.lock()) self->output(outputStatus, sample.get(), timestampMicros);
      });
  if (status != ok) {
    // A refused frame is counted out here instead of in output().
    --framesInFlight_;
    Log::warn("Submitting a frame failed (status " + statusText(status) + ").");
    return false;
  }
  return true;
}

void H264Encoder::output(VideoStatus status, const platform::SampleBuffer* sample, std::uint64_t timestampMicros) {
  --framesInFlight_; // before the frame goes on, so its receiver finds the encoder free
  // An ok status can still come without a sample; that frame is logged and lost as well.
  if (status == ok && sample) {
    emit(*sample, timestampMicros); // the submitted time, never one read back
  } else {
    Log::warn("Encoding a frame failed (status " + statusText(status) + ").");
  }
}

platform::PixelBufferRef H264Encoder::rotatedBuffer(const platform::PixelBuffer& source) {
  // An odd number of turns swaps the sides: a 1200x2600 source needs a 2600x1200 buffer, while a
  // half turn keeps 1200x2600.
  const bool quarter = quarterTurns_ % 2 == 1;
  const std::int64_t width = quarter ? source.height() : source.width();
  const std::int64_t height = quarter ? source.width() : source.height();
  // Kept from frame to frame and replaced only when the source changes size.
  if (rotated_ && rotated_->width() == width && rotated_->height() == height) return rotated_;
  auto [status, buffer] = video_.createPixelBuffer(width, height, source.format());
  if (status != ok || !buffer) {
    Log::warn("Could not allocate a rotation buffer (status " + statusText(status) + ").");
    return nullptr;
  }
  rotated_ = std::move(buffer);
  return rotated_;
}

void H264Encoder::emit(const platform::SampleBuffer& sample, std::uint64_t timestampMicros) {
  const platform::BlockBuffer* data = sample.dataBuffer();
  const platform::FormatDescription* format = sample.formatDescription();
  if (!data || !format) return;
  // A sample without the not-sync mark is a sync sample, so a missing value means a key frame.
  const bool keyFrame = !sample.notSync().value_or(false);

  std::size_t count = 0;
  int nalLength = 4;
  format->h264ParameterSetCount(count, nalLength); // a failure leaves no sets
  std::vector<Bytes> parameterSets;
  for (std::size_t i = 0; i < count; ++i) {
    const auto set = format->h264ParameterSet(i);
    if (set.status != ok || !set.value.data()) continue;
    parameterSets.emplace_back(set.value.begin(), set.value.end());
  }

  std::optional<std::string> codec;
  std::optional<Bytes> description;
  // The first set is taken as the SPS and the second as the PPS. With fewer than two, both results
  // stay empty and the frame is dropped below.
  if (parameterSets.size() >= 2) {
    codec = H264Packing::codecString(parameterSets[0]);
    description = H264Packing::avcC(parameterSets[0], parameterSets[1]);
  }
  if (!codec || !description) {
    Log::warn("Encoder output had no SPS/PPS; frame dropped.");
    return;
  }

  // The encoder puts a length of nalLength bytes before each NAL unit, where Annex B has start
  // codes. The parameter sets come from the format description, not from this data, so a key frame
  // has them added in front.
  Bytes lengthPrefixed(data->dataLength());
  std::optional<Bytes> annexB;
  if (data->copyDataBytes(0, lengthPrefixed.size(), lengthPrefixed.data()) == ok) {
    annexB = H264Packing::annexB(lengthPrefixed, nalLength,
                                 keyFrame ? std::span<const Bytes>(parameterSets) : std::span<const Bytes>());
  }
  if (!annexB) {
    Log::warn("Could not read an encoded frame; dropped.");
    return;
  }
  if (onFrame_)
    onFrame_(EncodedFrame{std::move(*annexB), keyFrame, std::move(*codec), std::move(*description)}, timestampMicros);
}

// May run again, as it does when the destructor follows an explicit call: each session is reset
// once torn down, so the second run finds nothing to do.
void H264Encoder::invalidate() {
  if (session_) {
    session_->completeFrames(); // their output handlers run first
    session_->invalidate();
    session_.reset();
  }
  if (transfer_) {
    transfer_->invalidate();
    transfer_.reset();
  }
  if (rotation_) {
    rotation_->invalidate();
    rotation_.reset();
  }
}

} // namespace vemra
