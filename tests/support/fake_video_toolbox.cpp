/*
 * Imitates video encoding, pixel transfer and rotation without touching a pixel: calls are written
 * to a shared script's journal, and statuses the test set beforehand make them fail. An accepted
 * frame joins a queue, from which the compression session's own thread hands made-up samples to
 * the output handlers in order of submission. Tests can hold that queue back, take a handler out
 * of it, or wait until as many frames are delivered as were submitted.
 */
#include "support/fake_video_toolbox.hpp"

#include <algorithm>
#include <chrono>

namespace vemra::test {

using platform::Created;
using platform::PixelBufferRef;
using platform::PropertyValue;
using platform::VideoStatus;
using platform::videoStatus::ok;

namespace {

// Bounds waitIdle, so a frame that is never delivered gives a false result instead of a hung test.
constexpr auto patience = std::chrono::seconds(20);

std::string size(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string text(const PropertyValue& value) {
  struct Printer {
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
    std::string operator()(std::int64_t number) const { return std::to_string(number); }
    std::string operator()(const std::string& name) const { return name; }
    std::string operator()(const std::vector<std::int64_t>& list) const {
      std::string out = "[";
      for (const auto number : list) out += (out.size() > 1 ? "," : "") + std::to_string(number);
      return out + "]";
    }
  };
  return std::visit(Printer{}, value);
}

// One NAL unit behind a four-byte length: IDR (type 5) or not (type 1),
// followed by the presentation time.
Bytes accessUnit(std::int64_t presentationTimeMicros, bool keyFrame) {
  // The length 9 covers the header byte and eight time bytes. The header's low five bits give the
  // type: 0x65 & 0x1f = 5, 0x41 & 0x1f = 1. The time is big-endian, so 258 ends in 01 02, and a
  // test can tell from the data which frame it got.
  Bytes bytes{0, 0, 0, 9, static_cast<std::uint8_t>(keyFrame ? 0x65 : 0x41)};
  for (int shift = 56; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(presentationTimeMicros) >> shift));
  }
  return bytes;
}

class FakePool final : public platform::PixelBufferPool {
public:
  FakePool(std::shared_ptr<FakeVideoScript> script, std::int64_t width, std::int64_t height)
      : script_(std::move(script)), width_(width), height_(height) {}
  Created<PixelBufferRef> createPixelBuffer() override {
    script_->record("pool.create");
    if (const auto status = script_->cue("pool.create")) return {*status, nullptr};
    return {ok, std::make_shared<FakePixelBuffer>(width_, height_, platform::PixelFormat::i420)};
  }

private:
  std::shared_ptr<FakeVideoScript> script_;
  std::int64_t width_;
  std::int64_t height_;
};

} // namespace

// --- FakeVideoScript

void FakeVideoScript::record(std::string entry) {
  const std::lock_guard guard(lock_);
  journal_.push_back(std::move(entry));
}

// A failure is not used up: it repeats on each matching call until clearFailures. Names must match
// exactly and can be shorter than the journal entry: "wrap" fails a call journalled as "wrap
// 1170x2532".
std::optional<VideoStatus> FakeVideoScript::cue(const std::string& call) const {
  const std::lock_guard guard(lock_);
  const auto failure = failures_.find(call);
  if (failure == failures_.end()) return std::nullopt;
  return failure->second;
}

void FakeVideoScript::fail(std::string call, VideoStatus status) {
  const std::lock_guard guard(lock_);
  failures_.insert_or_assign(std::move(call), status);
}

void FakeVideoScript::clearFailures() {
  const std::lock_guard guard(lock_);
  failures_.clear();
}

std::vector<std::string> FakeVideoScript::journal() const {
  const std::lock_guard guard(lock_);
  return journal_;
}

void FakeVideoScript::clearJournal() {
  const std::lock_guard guard(lock_);
  journal_.clear();
}

// --- FakeSession

template <class Interface>
VideoStatus FakeSession<Interface>::setProperty(std::string_view key, const PropertyValue& value) {
  script_->record(name_ + ".setProperty " + std::string(key) + "=" + text(value));
  const std::lock_guard guard(lock_);
  if (invalidated_) return platform::videoStatus::invalidSession;
  // The value is stored even when a failure is set for this key, so properties() shows what was
  // asked for, not only what succeeded.
  properties_.insert_or_assign(std::string(key), value);
  return script_->cue("property " + std::string(key)).value_or(ok);
}

template <class Interface>
void FakeSession<Interface>::invalidate() {
  script_->record(name_ + ".invalidate");
  const std::lock_guard guard(lock_);
  invalidated_ = true;
}

template <class Interface>
bool FakeSession<Interface>::invalidated() const {
  const std::lock_guard guard(lock_);
  return invalidated_;
}

template <class Interface>
std::map<std::string, PropertyValue, std::less<>> FakeSession<Interface>::properties() const {
  const std::lock_guard guard(lock_);
  return properties_;
}

// The member templates are defined in this source file, so each interface used elsewhere needs its
// instantiation here or linking fails.
template class FakeSession<platform::CompressionSession>;
template class FakeSession<platform::PixelTransferSession>;
template class FakeSession<platform::PixelRotationSession>;

// --- FakeCompressionSession

FakeCompressionSession::FakeCompressionSession(std::shared_ptr<FakeVideoScript> script, std::int32_t width,
                                               std::int32_t height)
    : FakeSession(std::move(script), "session"), width_(width), height_(height),
      pool_(std::make_shared<FakePool>(script_, width, height)), output_([this] { deliverLoop(); }) {}

// Setting ending_ under the lock keeps the thread from missing the wake-up. Frames still pending
// are dropped without calling their handlers, but a running handler is waited for, so the last
// reference must not be released inside one: the thread would join itself.
FakeCompressionSession::~FakeCompressionSession() {
  {
    const std::lock_guard guard(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  output_.join();
}

VideoStatus FakeCompressionSession::prepareToEncodeFrames() {
  script_->record("session.prepare");
  return ok;
}

std::shared_ptr<platform::PixelBufferPool> FakeCompressionSession::pixelBufferPool() {
  if (script_->cue("session.pool")) return nullptr;
  const std::lock_guard guard(lock_);
  return invalidated_ ? nullptr : pool_;
}

VideoStatus FakeCompressionSession::encodeFrame(PixelBufferRef buffer, std::int64_t presentationTimeMicros,
                                                bool forceKeyFrame, platform::EncodeOutputHandler output) {
  script_->record("session.encode " + size(buffer->width(), buffer->height()) + " at " +
                  std::to_string(presentationTimeMicros) + (forceKeyFrame ? " key" : ""));
  // A refused frame leaves no submission and its handler is never called, so the idle count stays
  // balanced.
  if (const auto status = script_->cue("session.encode")) return *status;
  {
    const std::lock_guard guard(lock_);
    if (invalidated_) return platform::videoStatus::invalidSession;
    submissions_.push_back({presentationTimeMicros, forceKeyFrame, buffer->width(), buffer->height()});
    bool keyFrame = forceKeyFrame;
    // The countdown overrides a forced key frame: after nonKeyFrames(2), two accepted frames come
    // out as non-key, and the third again follows forceKeyFrame. submissions_ keeps what was asked
    // for, pending_ what will be delivered.
    if (nonKeyFrames_ > 0) {
      --nonKeyFrames_;
      keyFrame = false;
    }
    pending_.push_back({presentationTimeMicros, keyFrame, std::move(output)});
  }
  changed_.notify_all();
  return ok;
}

// Raises flushing_ so the thread delivers even while output is held, then waits without a time
// limit. A counter lets overlapping calls flush independently. Calling this from an output handler
// would block forever, because that frame counts as delivered only after its handler returns.
VideoStatus FakeCompressionSession::completeFrames() {
  script_->record("session.completeFrames");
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
    // The handler runs unlocked so that it can call back into the session, for instance to encode
    // another frame.
    guard.unlock();
    next.output(ok, std::make_shared<FakeSample>(FakeSampleRecipe{
                        .data = accessUnit(next.presentationTimeMicros, next.keyFrame), .notSync = !next.keyFrame}));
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

// Lets the caller run the oldest waiting handler later, or not at all. The frame counts as
// delivered at once, so completeFrames and waitIdle don't wait for it. Without a hold, the output
// thread may take the frame first, leaving an empty handler to return.
platform::EncodeOutputHandler FakeCompressionSession::takeHeldOutput() {
  platform::EncodeOutputHandler output;
  {
    const std::lock_guard guard(lock_);
    if (pending_.empty()) return output;
    output = std::move(pending_.front().output);
    pending_.pop_front();
    ++delivered_;
  }
  changed_.notify_all();
  return output;
}

void FakeCompressionSession::nonKeyFrames(int count) {
  const std::lock_guard guard(lock_);
  nonKeyFrames_ = count;
}

// Does not flush: with output held and a frame waiting, it returns false once patience runs out.
bool FakeCompressionSession::waitIdle() {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, patience, [this] { return delivered_ == submissions_.size(); });
}

std::vector<FakeSubmission> FakeCompressionSession::submissions() const {
  const std::lock_guard guard(lock_);
  return submissions_;
}

// --- the pixel sessions

VideoStatus FakeTransferSession::transferImage(const platform::PixelBuffer& source,
                                               platform::PixelBuffer& destination) {
  script_->record("transfer " + size(source.width(), source.height()) + " -> " +
                  size(destination.width(), destination.height()));
  return script_->cue("transfer").value_or(ok);
}

VideoStatus FakeRotationSession::rotateImage(const platform::PixelBuffer& source, platform::PixelBuffer& destination) {
  script_->record("rotate " + size(source.width(), source.height()) + " -> " +
                  size(destination.width(), destination.height()));
  {
    const std::lock_guard guard(lock_);
    // Recorded even when the rotation is set to fail. The bare address doesn't keep the buffer
    // alive, so it is for comparing, not reading.
    targets_.push_back(&destination);
  }
  return script_->cue("rotate").value_or(ok);
}

std::string FakeRotationSession::rotation() const {
  // This copy must outlive found and name, which point into it. The result is empty when the
  // property was never set or holds something other than a string.
  const auto all = properties();
  const auto found = all.find(platform::pixelRotationProperty::rotation);
  const auto* name = found == all.end() ? nullptr : std::get_if<std::string>(&found->second);
  return name ? *name : "";
}

std::vector<const platform::PixelBuffer*> FakeRotationSession::targets() const {
  const std::lock_guard guard(lock_);
  return targets_;
}

// --- FakeSample

VideoStatus FakeSample::copyDataBytes(std::size_t offset, std::size_t length, std::uint8_t* destination) const {
  if (recipe_.copyStatus != ok) return recipe_.copyStatus;
  // Testing offset first keeps the subtraction from wrapping. With 13 bytes, offset 10 and length
  // 4 fail since 4 > 3, while offset 13 with length 0 passes.
  if (offset > recipe_.data->size() || length > recipe_.data->size() - offset) {
    return platform::videoStatus::parameterError;
  }
  std::copy_n(recipe_.data->begin() + static_cast<std::ptrdiff_t>(offset), length, destination);
  return ok;
}

VideoStatus FakeSample::h264ParameterSetCount(std::size_t& count, int& nalUnitHeaderLength) const {
  if (recipe_.countStatus != ok) return recipe_.countStatus;
  // Missing sets are counted too, so an index below this count can still fail in h264ParameterSet.
  count = recipe_.parameterSets.size();
  nalUnitHeaderLength = recipe_.nalLength;
  return ok;
}

Created<std::span<const std::uint8_t>> FakeSample::h264ParameterSet(std::size_t index) const {
  if (index >= recipe_.parameterSets.size() || !recipe_.parameterSets[index]) {
    return {platform::videoStatus::parameterError, {}};
  }
  // The span borrows the bytes instead of copying them, so it must not be used after the sample is
  // gone.
  return {ok, std::span<const std::uint8_t>(*recipe_.parameterSets[index])};
}

// --- FakeVideoToolbox

Created<std::shared_ptr<platform::CompressionSession>>
FakeVideoToolbox::createCompressionSession(std::int32_t width, std::int32_t height, platform::CodecType codec,
                                           const platform::EncoderSpecification& specification) {
  script_->record("createCompressionSession " + size(width, height) +
                  (codec == platform::CodecType::h264 ? " h264" : "") +
                  (specification.enableLowLatencyRateControl ? " lowLatency" : ""));
  if (const auto status = script_->cue("createCompressionSession")) return {*status, nullptr};
  auto session = std::make_shared<FakeCompressionSession>(script_, width, height);
  const std::lock_guard guard(lock_);
  // Applied before the caller gets the session, so not even the first frame slips past a hold.
  // Each session receives the full non-key count, not a share of it.
  session->holdOutput(hold_);
  session->nonKeyFrames(nonKeyFrames_);
  sessions_.push_back(session);
  return {ok, session};
}

Created<std::shared_ptr<platform::PixelTransferSession>> FakeVideoToolbox::createPixelTransferSession() {
  script_->record("createPixelTransferSession");
  if (const auto status = script_->cue("createPixelTransferSession")) return {*status, nullptr};
  return {ok, std::make_shared<FakeTransferSession>(script_)};
}

Created<std::shared_ptr<platform::PixelRotationSession>> FakeVideoToolbox::createPixelRotationSession() {
  script_->record("createPixelRotationSession");
  if (const auto status = script_->cue("createPixelRotationSession")) return {*status, nullptr};
  auto rotation = std::make_shared<FakeRotationSession>(script_);
  const std::lock_guard guard(lock_);
  rotations_.push_back(rotation);
  return {ok, rotation};
}

Created<PixelBufferRef> FakeVideoToolbox::createPixelBufferWithSurface(platform::SurfaceRef surface) {
  if (!surface) return {platform::videoStatus::parameterError, nullptr};
  script_->record("wrap " + size(surface->width(), surface->height()));
  if (const auto status = script_->cue("wrap")) return {*status, nullptr};
  // Only the surface's size carries over; the buffer keeps no link to the surface.
  return {ok, std::make_shared<FakePixelBuffer>(surface->width(), surface->height(), platform::PixelFormat::bgra)};
}

Created<PixelBufferRef> FakeVideoToolbox::createPixelBuffer(std::int64_t width, std::int64_t height,
                                                            platform::PixelFormat format) {
  script_->record("createPixelBuffer " + size(width, height) +
                  (format == platform::PixelFormat::bgra ? " bgra" : " i420"));
  if (const auto status = script_->cue("createPixelBuffer")) return {*status, nullptr};
  return {ok, std::make_shared<FakePixelBuffer>(width, height, format)};
}

// Affects sessions created from now on; existing ones keep their own setting.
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

std::vector<std::shared_ptr<FakeRotationSession>> FakeVideoToolbox::rotationSessions() const {
  const std::lock_guard guard(lock_);
  return rotations_;
}

std::vector<std::string> FakeVideoToolbox::rotations() const {
  std::vector<std::string> names;
  for (const auto& rotation : rotationSessions()) names.push_back(rotation->rotation());
  return names;
}

// Waits for the sessions in turn on a copy of the list, so each may take up to 20 seconds and the
// toolbox lock stays free meanwhile.
bool FakeVideoToolbox::waitIdle() const {
  for (const auto& session : sessions()) {
    if (!session->waitIdle()) return false;
  }
  return true;
}

} // namespace vemra::test
