#include "support/fake_video_toolbox.hpp"

#include <chrono>
#include <cstring>

namespace vemra::test {

using platform::Created;
using platform::PixelBufferRef;
using platform::PropertyValue;
using platform::VideoStatus;
using platform::videoStatus::ok;

namespace {

constexpr auto patience = std::chrono::seconds(20);

class FakePool final : public platform::PixelBufferPool {
public:
  FakePool(std::int64_t width, std::int64_t height) : width_(width), height_(height) {}
  Created<PixelBufferRef> createPixelBuffer() override {
    return {ok, std::make_shared<FakePixelBuffer>(width_, height_, platform::PixelFormat::i420)};
  }

private:
  std::int64_t width_;
  std::int64_t height_;
};

class FakeFormat final : public platform::FormatDescription {
public:
  VideoStatus h264ParameterSetCount(std::size_t& count, int& nalUnitHeaderLength) const override {
    count = 2;
    nalUnitHeaderLength = 4;
    return ok;
  }
  Created<std::span<const std::uint8_t>> h264ParameterSet(std::size_t index) const override {
    if (index > 1) return {platform::videoStatus::parameterError, {}};
    return {ok, index == 0 ? FakeCompressionSession::sps : FakeCompressionSession::pps};
  }
};

// One NAL unit behind a four-byte length: IDR (type 5) or not (type 1),
// followed by the presentation time.
class FakeSample final : public platform::SampleBuffer, platform::BlockBuffer {
public:
  FakeSample(std::int64_t presentationTimeMicros, bool keyFrame) : keyFrame_(keyFrame) {
    bytes_ = {0, 0, 0, 9, static_cast<std::uint8_t>(keyFrame ? 0x65 : 0x41)};
    for (int shift = 56; shift >= 0; shift -= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(presentationTimeMicros) >> shift));
    }
  }
  const platform::BlockBuffer* dataBuffer() const override { return this; }
  const platform::FormatDescription* formatDescription() const override { return &format_; }
  std::optional<bool> notSync() const override { return !keyFrame_; }

private:
  std::size_t dataLength() const override { return bytes_.size(); }
  VideoStatus copyDataBytes(std::size_t offset, std::size_t length, std::uint8_t* destination) const override {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return platform::videoStatus::parameterError;
    std::memcpy(destination, bytes_.data() + offset, length);
    return ok;
  }

  bool keyFrame_;
  Bytes bytes_;
  FakeFormat format_;
};

class FakeTransfer final : public platform::PixelTransferSession {
public:
  VideoStatus setProperty(std::string_view, const PropertyValue&) override { return ok; }
  void invalidate() override {}
  VideoStatus transferImage(const platform::PixelBuffer&, platform::PixelBuffer&) override { return ok; }
};

} // namespace

class FakeVideoToolbox::Rotation final : public platform::PixelRotationSession {
public:
  VideoStatus setProperty(std::string_view, const PropertyValue& value) override {
    const std::lock_guard guard(lock_);
    if (const auto* name = std::get_if<std::string>(&value)) rotation_ = *name;
    return ok;
  }
  void invalidate() override {}
  VideoStatus rotateImage(const platform::PixelBuffer&, platform::PixelBuffer&) override { return ok; }
  std::string rotation() const {
    const std::lock_guard guard(lock_);
    return rotation_;
  }

private:
  mutable std::mutex lock_;
  std::string rotation_;
};

// The SPS of a High-profile stream at level 4.0; the PPS is any NAL unit of type 8.
const Bytes FakeCompressionSession::sps{0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9};
const Bytes FakeCompressionSession::pps{0x68, 0xEB, 0xEC, 0xB2};

FakeCompressionSession::FakeCompressionSession(std::int32_t width, std::int32_t height)
    : width_(width), height_(height), pool_(std::make_shared<FakePool>(width, height)),
      output_([this] { deliverLoop(); }) {}

FakeCompressionSession::~FakeCompressionSession() {
  {
    const std::lock_guard guard(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  output_.join();
}

VideoStatus FakeCompressionSession::setProperty(std::string_view key, const PropertyValue& value) {
  const std::lock_guard guard(lock_);
  if (invalidated_) return platform::videoStatus::invalidSession;
  properties_.insert_or_assign(std::string(key), value);
  return ok;
}

void FakeCompressionSession::invalidate() {
  const std::lock_guard guard(lock_);
  invalidated_ = true;
}

std::shared_ptr<platform::PixelBufferPool> FakeCompressionSession::pixelBufferPool() {
  const std::lock_guard guard(lock_);
  return invalidated_ ? nullptr : pool_;
}

VideoStatus FakeCompressionSession::encodeFrame(PixelBufferRef buffer, std::int64_t presentationTimeMicros,
                                                bool forceKeyFrame, platform::EncodeOutputHandler output) {
  {
    const std::lock_guard guard(lock_);
    if (invalidated_) return platform::videoStatus::invalidSession;
    submissions_.push_back({presentationTimeMicros, forceKeyFrame, buffer->width(), buffer->height()});
    bool keyFrame = forceKeyFrame;
    if (nonKeyFrames_ > 0) {
      --nonKeyFrames_;
      keyFrame = false;
    }
    pending_.push_back({presentationTimeMicros, keyFrame, std::move(output)});
  }
  changed_.notify_all();
  return ok;
}

VideoStatus FakeCompressionSession::completeFrames() {
  std::unique_lock guard(lock_);
  ++flushing_;
  changed_.notify_all();
  changed_.wait(guard, [this] { return delivered_ == submissions_.size(); });
  --flushing_;
  return ok;
}

void FakeCompressionSession::deliverLoop() {
  std::unique_lock guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return ending_ || (!pending_.empty() && (!hold_ || flushing_ > 0)); });
    if (ending_) return;
    Pending next = std::move(pending_.front());
    pending_.pop_front();
    guard.unlock();
    next.output(ok, std::make_shared<FakeSample>(next.presentationTimeMicros, next.keyFrame));
    next.output = nullptr; // let go of what the handler holds before it counts as delivered
    guard.lock();
    ++delivered_;
    changed_.notify_all();
  }
}

void FakeCompressionSession::holdOutput(bool hold) {
  {
    const std::lock_guard guard(lock_);
    hold_ = hold;
  }
  changed_.notify_all();
}

void FakeCompressionSession::nonKeyFrames(int count) {
  const std::lock_guard guard(lock_);
  nonKeyFrames_ = count;
}

bool FakeCompressionSession::waitIdle() {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, patience, [this] { return delivered_ == submissions_.size(); });
}

bool FakeCompressionSession::invalidated() const {
  const std::lock_guard guard(lock_);
  return invalidated_;
}

std::vector<FakeSubmission> FakeCompressionSession::submissions() const {
  const std::lock_guard guard(lock_);
  return submissions_;
}

std::map<std::string, PropertyValue, std::less<>> FakeCompressionSession::properties() const {
  const std::lock_guard guard(lock_);
  return properties_;
}

Created<std::shared_ptr<platform::CompressionSession>> FakeVideoToolbox::createCompressionSession(
    std::int32_t width, std::int32_t height, platform::CodecType, const platform::EncoderSpecification&) {
  const std::lock_guard guard(lock_);
  if (sessionFailure_) return {*sessionFailure_, nullptr};
  auto session = std::make_shared<FakeCompressionSession>(width, height);
  session->holdOutput(hold_);
  session->nonKeyFrames(nonKeyFrames_);
  sessions_.push_back(session);
  return {ok, session};
}

Created<std::shared_ptr<platform::PixelTransferSession>> FakeVideoToolbox::createPixelTransferSession() {
  return {ok, std::make_shared<FakeTransfer>()};
}

Created<std::shared_ptr<platform::PixelRotationSession>> FakeVideoToolbox::createPixelRotationSession() {
  auto rotation = std::make_shared<Rotation>();
  const std::lock_guard guard(lock_);
  rotations_.push_back(rotation);
  return {ok, rotation};
}

Created<PixelBufferRef> FakeVideoToolbox::createPixelBufferWithSurface(platform::SurfaceRef surface) {
  if (!surface) return {platform::videoStatus::parameterError, nullptr};
  return {ok, std::make_shared<FakePixelBuffer>(surface->width(), surface->height(), platform::PixelFormat::bgra)};
}

Created<PixelBufferRef> FakeVideoToolbox::createPixelBuffer(std::int64_t width, std::int64_t height,
                                                            platform::PixelFormat format) {
  return {ok, std::make_shared<FakePixelBuffer>(width, height, format)};
}

void FakeVideoToolbox::failCompressionSessions(std::optional<VideoStatus> status) {
  const std::lock_guard guard(lock_);
  sessionFailure_ = status;
}

void FakeVideoToolbox::holdOutput(bool hold) {
  const std::lock_guard guard(lock_);
  hold_ = hold;
}

void FakeVideoToolbox::nonKeyFrames(int count) {
  const std::lock_guard guard(lock_);
  nonKeyFrames_ = count;
}

std::vector<std::shared_ptr<FakeCompressionSession>> FakeVideoToolbox::sessions() const {
  const std::lock_guard guard(lock_);
  return sessions_;
}

std::vector<std::string> FakeVideoToolbox::rotations() const {
  const std::lock_guard guard(lock_);
  std::vector<std::string> names;
  for (const auto& rotation : rotations_) names.push_back(rotation->rotation());
  return names;
}

bool FakeVideoToolbox::waitIdle() const {
  for (const auto& session : sessions()) {
    if (!session->waitIdle()) return false;
  }
  return true;
}

} // namespace vemra::test
