// The stand-in's H.264 compression session, checked with an independent decoder.
#include "core/h264_packing.hpp"
#include "picture.hpp"
#include "platform/video_toolbox.hpp"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace vemra;
using namespace vemra::platform;
using vemra::test::expectColour;
using vemra::test::quadrantColours;
using vemra::test::quadrantSurface;
using vemra::test::Rgb;

namespace {

using namespace std::chrono_literals;

// One output handler call, as the session made it.
struct Output {
  VideoStatus status = videoStatus::ok;
  std::shared_ptr<const SampleBuffer> sample;
  // Lets a test compare the thread the handler ran on with its own.
  std::thread::id thread;
};

// Collects outputs from the session's thread.
class Outputs {
public:
  // The handler holds a bare pointer to this collector, so the collector must still exist whenever
  // the session calls it. The lock is needed because the call comes on another thread than the one
  // that reads the outputs.
  EncodeOutputHandler handler() {
    return [this](VideoStatus status, std::shared_ptr<const SampleBuffer> sample) {
      const std::lock_guard lock(mutex_);
      outputs_.push_back({status, std::move(sample), std::this_thread::get_id()});
      changed_.notify_all();
    };
  }
  // Returns a copy made under the lock, so the caller can walk it without holding the mutex. The
  // copied entries share the samples and do not duplicate their data.
  std::vector<Output> taken() {
    const std::lock_guard lock(mutex_);
    return outputs_;
  }
  bool awaitCount(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return outputs_.size() >= count; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Output> outputs_;
};

// Copies the parameter sets out of the sample's format description. The tests expect two of them,
// SPS first and PPS second.
std::vector<Bytes> parameterSets(const SampleBuffer& sample) {
  std::size_t count = 0;
  int nalLength = 0;
  EXPECT_EQ(sample.formatDescription()->h264ParameterSetCount(count, nalLength), videoStatus::ok);
  // nalTypes steps over prefixes of this size, and Decoder::decode passes the same 4 to the Annex
  // B conversion, so another length would break both.
  EXPECT_EQ(nalLength, 4);
  std::vector<Bytes> sets;
  for (std::size_t i = 0; i < count; ++i) {
    const auto set = sample.formatDescription()->h264ParameterSet(i);
    EXPECT_EQ(set.status, videoStatus::ok);
    sets.emplace_back(set.value.begin(), set.value.end());
  }
  return sets;
}

Bytes dataOf(const SampleBuffer& sample) {
  Bytes data(sample.dataBuffer()->dataLength());
  EXPECT_EQ(sample.dataBuffer()->copyDataBytes(0, data.size(), data.data()), videoStatus::ok);
  return data;
}

// The NAL unit types of a sample's length-prefixed data.
std::vector<int> nalTypes(const SampleBuffer& sample) {
  const Bytes data = dataOf(sample);
  std::vector<int> types;
  // Each unit is a big-endian 32-bit length followed by that many bytes. With the prefix 00 00 00
  // 05 at 0, the type is read from byte 4 and the next prefix starts at 9. The condition asks for
  // one byte beyond the prefix, because that byte is read too.
  for (std::size_t at = 0; at + 4 < data.size();) {
    const std::size_t length =
        std::size_t{data[at]} << 24 | std::size_t{data[at + 1]} << 16 | std::size_t{data[at + 2]} << 8 | data[at + 3];
    // The low five bits of the first byte are the NAL unit type: 0x65 gives 5, an IDR slice, and
    // 0x41 gives 1, a slice of another picture.
    types.push_back(data[at + 4] & 0x1F);
    at += 4 + length;
  }
  return types;
}

// A decoded picture, turned back into RGB with the colour signalling the
// stream carries (so wrong signalling shows as wrong colours).
struct Picture {
  int width = 0, height = 0;
  AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  // Y, Cb and Cr in that order, copied with the decoder's row padding, so a row must be found
  // through its stride and not through the width.
  std::vector<Bytes> planes;
  std::vector<int> strides;

  // Undoes the Y'CbCr conversion for one pixel. The matrix gives the weights of red and blue, the
  // range gives the scaling, and green follows from what is left of the luma.
  Rgb rgbAt(int x, int y) const {
    double kr = 0, kb = 0;
    if (colorspace == AVCOL_SPC_BT709) {
      kr = 0.2126, kb = 0.0722;
    } else if (colorspace == AVCOL_SPC_SMPTE170M || colorspace == AVCOL_SPC_BT470BG) {
      kr = 0.299, kb = 0.114;
    } else {
      // ADD_FAILURE does not return, so the sum below still runs with zero weights, but the test
      // is already marked as failed.
      ADD_FAILURE() << "no colour matrix signalled";
    }
    // A range other than JPEG, an unspecified one included, is read as limited: luma 16 becomes 0
    // and luma 235 becomes (235 - 16) / 219 = 1.
    const bool full = range == AVCOL_RANGE_JPEG;
    const double luma = planes[0][static_cast<std::size_t>(y * strides[0] + x)];
    // Chroma has half the resolution both ways, so the pixel at (74, 160) takes its chroma from
    // (37, 80).
    const double cb = planes[1][static_cast<std::size_t>(y / 2 * strides[1] + x / 2)];
    const double cr = planes[2][static_cast<std::size_t>(y / 2 * strides[2] + x / 2)];
    const double ey = full ? luma / 255 : (luma - 16) / 219;
    const double eb = full ? (cb - 128) / 255 : (cb - 128) / 224;
    const double er = full ? (cr - 128) / 255 : (cr - 128) / 224;
    // Cb is (B - Y) / (2 * (1 - kb)) and Cr is (R - Y) / (2 * (1 - kr)); these lines solve them
    // for blue and red.
    const double r = ey + 2 * (1 - kr) * er, b = ey + 2 * (1 - kb) * eb;
    // Luma is kr * R + kg * G + kb * B with weights that add up to 1, so green is the remainder
    // divided by 1 - kr - kb.
    const double g = (ey - kr * r - kb * b) / (1 - kr - kb);
    // Lossy coding and rounding can push a channel slightly outside 0 to 1, hence the clamp before
    // scaling to 0 to 255.
    const auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return {channel(r), channel(g), channel(b)};
  }
};

// FFmpeg's H.264 decoder, fed Annex B access units.
class Decoder {
public:
  Decoder() {
    context_ = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    context_->thread_count = 1; // no frame threading: a picture per access unit
    EXPECT_EQ(avcodec_open2(context_, nullptr, nullptr), 0);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~Decoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }

  // Decodes one sample (with the parameter sets in front when it is a key frame).
  std::vector<Picture> decode(const SampleBuffer& sample) {
    const auto sets = parameterSets(sample);
    // A sample without the notSync attachment counts as a sync sample, so an absent value means a
    // key frame.
    const bool key = !sample.notSync().value_or(false);
    const auto annexB =
        H264Packing::annexB(dataOf(sample), 4, key ? std::span<const Bytes>(sets) : std::span<const Bytes>());
    EXPECT_TRUE(annexB.has_value());
    // av_new_packet also allocates the zeroed padding that FFmpeg's decoders need behind the data,
    // which a plain pointer into annexB would not have.
    EXPECT_EQ(av_new_packet(packet_, static_cast<int>(annexB->size())), 0);
    std::copy(annexB->begin(), annexB->end(), packet_->data);
    EXPECT_EQ(avcodec_send_packet(context_, packet_), 0);
    // The packet is reference counted and the decoder keeps what it needs, so it can be released
    // here and filled again for the next sample.
    av_packet_unref(packet_);
    std::vector<Picture> pictures;
    // Takes what the decoder has ready and never flushes it. A picture held back for reordering
    // therefore shows as an empty result, which the callers check for.
    while (avcodec_receive_frame(context_, frame_) == 0) {
      Picture picture{frame_->width, frame_->height, frame_->colorspace, frame_->color_range, {}, {}};
      for (int i = 0; i < 3; ++i) {
        // The chroma planes have half the rows, rounded up, so that an odd height keeps its last
        // row.
        const int rows = i == 0 ? frame_->height : (frame_->height + 1) / 2;
        // The planes are copied because the next avcodec_receive_frame reuses frame_ and drops its
        // buffers.
        picture.planes.emplace_back(frame_->data[i], frame_->data[i] + frame_->linesize[i] * rows);
        picture.strides.push_back(frame_->linesize[i]);
      }
      pictures.push_back(std::move(picture));
    }
    return pictures;
  }

private:
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
};

// A session set up the way the encoder sets it up, fed the test picture.
class CompressionSessionTest : public testing::Test {
protected:
  void start(std::int32_t width, std::int32_t height, std::int64_t fps = 30) {
    auto [status, made] = videoToolbox().createCompressionSession(width, height, CodecType::h264, {true});
    ASSERT_EQ(status, videoStatus::ok);
    session = made;
    // The limit below is one and a half times this rate, in bytes for one second: 2,000,000 * 3 /
    // 16 = 375,000, where the average is 250,000 bytes.
    const std::int64_t bitrate = 2'000'000;
    const std::pair<std::string_view, PropertyValue> properties[] = {
        {compressionProperty::realTime, true},
        {compressionProperty::allowFrameReordering, false},
        {compressionProperty::profileLevel, std::string(profileLevel::h264HighAutoLevel)},
        {compressionProperty::averageBitRate, bitrate},
        {compressionProperty::dataRateLimits, std::vector<std::int64_t>{bitrate * 3 / 16, 1}},
        {compressionProperty::expectedFrameRate, fps},
        {compressionProperty::maxKeyFrameIntervalDuration, std::int64_t{10}},
    };
    // The properties have to be set before prepareToEncodeFrames; afterwards the session answers a
    // new bit rate with propertyReadOnly.
    for (const auto& [key, value] : properties) ASSERT_EQ(session->setProperty(key, value), videoStatus::ok) << key;
    ASSERT_EQ(session->prepareToEncodeFrames(), videoStatus::ok);
    auto [transferStatus, madeTransfer] = videoToolbox().createPixelTransferSession();
    ASSERT_EQ(transferStatus, videoStatus::ok);
    transfer = madeTransfer;
  }

  // Scales and converts the picture into a pool buffer and submits it.
  void submit(std::int64_t micros, bool forceKeyFrame = false) {
    // Pool buffers have the size and format the session takes, so the transfer below does both the
    // scaling from the source picture and the colour conversion.
    auto [poolStatus, input] = session->pixelBufferPool()->createPixelBuffer();
    ASSERT_EQ(poolStatus, videoStatus::ok);
    ASSERT_EQ(transfer->transferImage(*source, *input), videoStatus::ok);
    ASSERT_EQ(session->encodeFrame(input, micros, forceKeyFrame, outputs.handler()), videoStatus::ok);
  }

  // completeFrames returns only after the pending frames have reached their handlers, so the copy
  // taken next holds all that was submitted before.
  std::vector<Output> completed() {
    EXPECT_EQ(session->completeFrames(), videoStatus::ok);
    return outputs.taken();
  }

  // Far larger than the sessions the tests start, so each submitted frame is really scaled.
  PixelBufferRef source = videoToolbox().createPixelBufferWithSurface(quadrantSurface(1170, 2532)).value;
  std::shared_ptr<CompressionSession> session;
  std::shared_ptr<PixelTransferSession> transfer;
  Outputs outputs;
};

// Reads the sample without a check, so the output must carry one. As in Decoder::decode, a missing
// notSync means a key frame.
bool isKey(const Output& output) { return !output.sample->notSync().value_or(false); }

} // namespace

TEST_F(CompressionSessionTest, EncodesDecodableHighProfileFramesInTheSourceColoursOnItsOwnThread) {
  start(296, 640);
  for (int i = 0; i < 4; ++i) submit(i * 33'333, i == 0);
  const auto out = completed();
  ASSERT_EQ(out.size(), 4u);

  const auto sets = parameterSets(*out[0].sample);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0][0] & 0x1F, 7); // SPS
  EXPECT_EQ(sets[1][0] & 0x1F, 8); // PPS
  EXPECT_EQ(sets[0][1], 100);      // profile_idc: High
  // The codec string carries profile_idc in hexadecimal, and 100 is 0x64.
  EXPECT_TRUE(H264Packing::codecString(sets[0])->starts_with("avc1.64"));

  Decoder decoder;
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i].status, videoStatus::ok);
    ASSERT_NE(out[i].sample, nullptr);
    EXPECT_NE(out[i].thread, std::this_thread::get_id());
    EXPECT_EQ(isKey(out[i]), i == 0) << i;
    EXPECT_EQ(parameterSets(*out[i].sample), sets) << "every sample describes the same stream";
    const auto pictures = decoder.decode(*out[i].sample);
    // One picture per sample, straight after it was sent, shows that the stream needs no
    // reordering delay.
    ASSERT_EQ(pictures.size(), 1u) << "frame " << i << " came out late or not at all";
    const Picture& picture = pictures[0];
    EXPECT_EQ(picture.width, 296);
    EXPECT_EQ(picture.height, 640);
    for (int q = 0; q < 4; ++q) {
      // The points are the middles of the quadrants, away from the edges where scaling and shared
      // chroma mix colours. For q = 3 that is (3 * 296 / 4, 3 * 640 / 4) = (222, 480). The
      // tolerance of 10 leaves room for coding losses.
      expectColour(picture.rgbAt((q % 2 ? 3 : 1) * 296 / 4, (q / 2 ? 3 : 1) * 640 / 4), quadrantColours[q], 10,
                   "frame " + std::to_string(i) + " quadrant " + std::to_string(q));
    }
  }
}

// Every slice is a thread of its own; more than a few cost a frame more in
// waking them than they save, so their number must not grow with the machine.
TEST_F(CompressionSessionTest, AFrameComesInAtMostFourSlicesHoweverManyCoresTheMachineHas) {
  start(590, 1280);
  for (int i = 0; i < 2; ++i) submit(i * 16'667, i == 0);
  const auto out = completed();
  ASSERT_EQ(out.size(), 2u);
  for (const auto& output : out) {
    ASSERT_NE(output.sample, nullptr);
    const auto types = nalTypes(*output.sample);
    // Types 1 and 5 are the coded slices. Other units, such as SEI, may be in the sample and do
    // not count.
    const auto slices = std::count_if(types.begin(), types.end(), [](int type) { return type == 1 || type == 5; });
    EXPECT_GE(slices, 1);
    EXPECT_LE(slices, 4);
  }
}

TEST_F(CompressionSessionTest, KeyFramesAreIdrWhenForcedAndAtLeastEveryTenSeconds) {
  start(160, 320);
  struct Frame {
    std::int64_t micros;
    bool force, key;
  };
  // The ten seconds run from the last key frame, not from the start. The one forced at 0.2 s moves
  // the next from 10 s to 10.2 s, so the frame at 10,199,999 must still be an ordinary one.
  const Frame frames[] = {
      {0, false, true},           // the first frame
      {100'000, false, false},    //
      {200'000, true, true},      // forced
      {5'000'000, false, false},  //
      {10'199'999, false, false}, // 9.999999 s after the last key frame
      {10'200'000, false, true},  // 10 s after it
      {12'000'000, false, false}, //
  };
  for (const auto& frame : frames) submit(frame.micros, frame.force);
  const auto out = completed();
  ASSERT_EQ(out.size(), std::size(frames));
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i].status, videoStatus::ok);
    EXPECT_EQ(isKey(out[i]), frames[i].key) << frames[i].micros;
    const auto types = nalTypes(*out[i].sample);
    ASSERT_FALSE(types.empty());
    // Each unit has to be a slice of the expected kind, so parameter sets inside the sample data
    // would fail here; they belong in the format description.
    for (const int type : types) EXPECT_EQ(type, frames[i].key ? 5 : 1) << frames[i].micros;
  }
  // A forced key frame starts a new decoder on its own.
  Decoder late;
  // The third sample is the forced one. This decoder has seen nothing before it and gets the
  // parameter sets from decode.
  EXPECT_EQ(late.decode(*out[2].sample).size(), 1u);
}

TEST_F(CompressionSessionTest, InvalidateCompletesEveryPendingFrameFirst) {
  start(160, 320);
  for (int i = 0; i < 6; ++i) submit(i * 16'667);
  // Taken before invalidate, because the pool is gone afterwards and the refused encodeFrame below
  // still needs a buffer.
  const auto input = session->pixelBufferPool()->createPixelBuffer().value;
  session->invalidate();
  // Read without completeFrames, so the six outputs can only be there if invalidate itself waited
  // for them.
  const auto out = outputs.taken();
  ASSERT_EQ(out.size(), 6u);
  for (const auto& output : out) EXPECT_EQ(output.status, videoStatus::ok);
  EXPECT_EQ(session->pixelBufferPool(), nullptr);
  EXPECT_EQ(session->encodeFrame(input, 0, false, outputs.handler()), videoStatus::invalidSession);
  EXPECT_EQ(session->setProperty(compressionProperty::realTime, true), videoStatus::invalidSession);
  // Invalidating twice has to be harmless.
  session->invalidate();
}

TEST_F(CompressionSessionTest, ASubmitterThatOutrunsTheEncoderWaitsForIt) {
  start(160, 320);
  std::promise<void> entered, release;
  // A shared future can be copied, so the lambda that captures it can be copied too, as a handler
  // has to be.
  const std::shared_future<void> released = release.get_future().share();
  const EncodeOutputHandler record = outputs.handler();
  // Blocks the session's thread inside the first output until the test releases it. Use it for one
  // frame only: a second set_value on the same promise would throw.
  const EncodeOutputHandler held = [&entered, released, record](VideoStatus status,
                                                                std::shared_ptr<const SampleBuffer> sample) {
    entered.set_value();
    released.wait();
    record(status, std::move(sample));
  };
  const auto input = [this] {
    auto buffer = session->pixelBufferPool()->createPixelBuffer().value;
    EXPECT_EQ(transfer->transferImage(*source, *buffer), videoStatus::ok);
    return buffer;
  };
  ASSERT_EQ(session->encodeFrame(input(), 0, true, held), videoStatus::ok);
  entered.get_future().wait(); // the first frame is in the encoder's hands
  // Submitted from threads, so that a session that waits too early fails the test rather than hanging it.
  auto second = std::async(std::launch::async, [&] { return session->encodeFrame(input(), 33'333, false, record); });
  // This and the next check are EXPECT and not ASSERT, so that the test always reaches
  // release.set_value. Returning earlier could hang in the destructors of the async futures, which
  // wait for their threads.
  EXPECT_EQ(second.wait_for(30s), std::future_status::ready) << "one frame may wait behind the one being encoded";
  auto third = std::async(std::launch::async, [&] { return session->encodeFrame(input(), 66'666, false, record); });
  // Success here is a timeout, so each passing run spends these 300 ms. One frame is held in the
  // handler and one waits behind it, so the third submitter has to block.
  EXPECT_EQ(third.wait_for(300ms), std::future_status::timeout) << "a third frame was taken while two were held";
  release.set_value();
  EXPECT_EQ(second.get(), videoStatus::ok);
  EXPECT_EQ(third.get(), videoStatus::ok);
  const auto out = completed();
  ASSERT_EQ(out.size(), 3u);
  for (const auto& output : out) EXPECT_EQ(output.status, videoStatus::ok);
}

TEST_F(CompressionSessionTest, ReleasedFromItsOwnOutputHandlerItFinishesWithoutDeadlock) {
  start(160, 320);
  std::mutex mutex;
  std::condition_variable done;
  int calls = 0;
  // A pointer to the owning pointer, so that all copies of the handler share one owner and the
  // first call drops it for all of them. The reset in the second call then does nothing.
  auto holder = std::make_shared<std::shared_ptr<CompressionSession>>(session);
  const auto releasing = [&, holder](VideoStatus, std::shared_ptr<const SampleBuffer>) {
    holder->reset(); // the last owner lets go on the session's own thread
    // Notifying under the lock keeps the waiting test from returning, and destroying the condition
    // variable, while notify_all still runs.
    const std::lock_guard lock(mutex);
    ++calls;
    done.notify_all();
  };
  auto input = session->pixelBufferPool()->createPixelBuffer().value;
  ASSERT_EQ(transfer->transferImage(*source, *input), videoStatus::ok);
  ASSERT_EQ(session->encodeFrame(input, 0, true, releasing), videoStatus::ok);
  ASSERT_EQ(session->encodeFrame(input, 1, false, releasing), videoStatus::ok);
  input.reset();
  // Only after both encodeFrame calls, which go through this pointer. What is left is the
  // reference in holder, and both handler calls must come whichever of the two is dropped last.
  session.reset();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(done.wait_for(lock, 30s, [&] { return calls == 2; })) << "the queued frames were not completed";
}

TEST(CompressionSessionRules, StatusesForWhatTheSessionCannotDo) {
  EXPECT_EQ(videoToolbox().createCompressionSession(640, 480, CodecType::h264, {false}).status,
            videoStatus::couldNotFindVideoEncoder);
  // One odd, one zero and one negative dimension.
  for (const auto& [width, height] : {std::pair{641, 480}, std::pair{640, 0}, std::pair{-2, 480}}) {
    EXPECT_EQ(videoToolbox().createCompressionSession(width, height, CodecType::h264, {true}).status,
              videoStatus::parameterError)
        << width << "x" << height;
  }

  auto session = videoToolbox().createCompressionSession(64, 64, CodecType::h264, {true}).value;
  ASSERT_NE(session, nullptr);
  struct Case {
    std::string_view key;
    PropertyValue value;
    VideoStatus status;
  };
  // The refused values have the wrong type, a setting the session does not offer, or a number out
  // of range. Rate limits come in pairs of bytes and seconds, so a lone 1000 and a period of 0
  // both fail. The valid bit rate at the end shows that the session still takes settings after the
  // refusals.
  const Case cases[] = {
      {"Quality", 0.5 > 0, videoStatus::propertyNotSupported},
      {compressionProperty::realTime, std::int64_t{1}, videoStatus::parameterError},
      {compressionProperty::allowFrameReordering, true, videoStatus::parameterError},
      {compressionProperty::profileLevel, std::string("H264_Baseline_AutoLevel"), videoStatus::parameterError},
      {compressionProperty::averageBitRate, std::int64_t{0}, videoStatus::parameterError},
      {compressionProperty::dataRateLimits, std::vector<std::int64_t>{1000}, videoStatus::parameterError},
      {compressionProperty::dataRateLimits, std::vector<std::int64_t>{1000, 0}, videoStatus::parameterError},
      {compressionProperty::expectedFrameRate, std::string("30"), videoStatus::parameterError},
      {compressionProperty::maxKeyFrameIntervalDuration, std::int64_t{-1}, videoStatus::parameterError},
      {compressionProperty::averageBitRate, std::int64_t{1'500'000}, videoStatus::ok},
  };
  for (const auto& c : cases) EXPECT_EQ(session->setProperty(c.key, c.value), c.status) << c.key;

  // Each buffer is wrong in one way: this one has the session's size but not its format, the next
  // one the wrong size.
  const auto bgra = videoToolbox().createPixelBuffer(64, 64, PixelFormat::bgra).value;
  const auto small = videoToolbox().createPixelBuffer(32, 32, PixelFormat::i420).value;
  const EncodeOutputHandler ignore = [](VideoStatus, std::shared_ptr<const SampleBuffer>) {};
  EXPECT_EQ(session->encodeFrame(bgra, 0, false, ignore), videoStatus::parameterError);
  EXPECT_EQ(session->encodeFrame(small, 0, false, ignore), videoStatus::parameterError);
  EXPECT_EQ(session->encodeFrame(nullptr, 0, false, ignore), videoStatus::parameterError);

  // The same property was accepted above, so the refusal that follows comes from the preparation
  // and not from the value.
  ASSERT_EQ(session->prepareToEncodeFrames(), videoStatus::ok);
  EXPECT_EQ(session->setProperty(compressionProperty::averageBitRate, std::int64_t{3'000'000}),
            videoStatus::propertyReadOnly);
}
