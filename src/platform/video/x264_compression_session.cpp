/*
 * Queues pictures from callers and encodes them on one thread, which also calls the output
 * handlers. The settings stay open to change until the encoder is opened, by preparing or by the
 * first frame, and are then fixed. The state shared with the thread sits behind one mutex, which
 * is released while a frame is encoded and its handler runs. Shutting down refuses new frames, but
 * the thread still works through those already queued.
 */
#include "platform/video/x264_compression_session.hpp"

#include "platform/thread_name.hpp"
#include "platform/video/memory_pixel_buffer.hpp"
#include "platform/video/memory_pixel_buffer_pool.hpp"
#include "platform/video/x264_encoder.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vemra::platform::video {
namespace {

// One queued frame. It shares ownership of the picture, so the caller may drop its own reference
// at once.
struct Job {
  std::shared_ptr<const MemoryPixelBuffer> buffer;
  std::int64_t presentationTimeMicros = 0;
  bool forceKeyFrame = false;
  EncodeOutputHandler output;
};

// Points into the value itself, so the result must not outlive it. Zero, a negative number or
// another type gives null.
const std::int64_t* positive(const PropertyValue& value) {
  const auto* number = std::get_if<std::int64_t>(&value);
  return number && *number > 0 ? number : nullptr;
}

// Checks a value fully before storing it, so a refused property leaves the settings as they were.
VideoStatus apply(X264Settings& settings, std::string_view key, const PropertyValue& value) {
  namespace property = compressionProperty;
  const auto* flag = std::get_if<bool>(&value);
  if (key == property::realTime) {
    if (!flag) return videoStatus::parameterError;
    settings.realTime = *flag;
  } else if (key == property::allowFrameReordering) {
    // This encoder never reorders: asking it to is an unfit value.
    if (!flag || *flag) return videoStatus::parameterError;
  } else if (key == property::profileLevel) {
    const auto* name = std::get_if<std::string>(&value);
    if (!name || *name != profileLevel::h264HighAutoLevel) return videoStatus::parameterError;
  } else if (key == property::averageBitRate) {
    if (!positive(value)) return videoStatus::parameterError;
    settings.averageBitRate = *positive(value);
  } else if (key == property::dataRateLimits) {
    const auto* limits = std::get_if<std::vector<std::int64_t>>(&value);
    // Expects exactly two positive numbers, bytes and then seconds: {500000, 2} allows 500000
    // bytes in any 2 seconds.
    if (!limits || limits->size() != 2 || (*limits)[0] <= 0 || (*limits)[1] <= 0) return videoStatus::parameterError;
    settings.dataRateLimitBytes = (*limits)[0];
    settings.dataRateLimitSeconds = (*limits)[1];
  } else if (key == property::expectedFrameRate) {
    if (!positive(value) || *positive(value) > 1000) return videoStatus::parameterError;
    settings.expectedFrameRate = *positive(value);
  } else if (key == property::maxKeyFrameIntervalDuration) {
    if (!positive(value)) return videoStatus::parameterError;
    settings.maxKeyFrameIntervalSeconds = *positive(value);
  } else {
    return videoStatus::propertyNotSupported;
  }
  return videoStatus::ok;
}

} // namespace

struct X264CompressionSession::State {
  std::mutex mutex;
  std::condition_variable wake; // a job was queued, or the end was asked for
  std::condition_variable idle; // a job is done, or the end was asked for
  std::deque<Job> jobs;
  // True from taking a job off the queue until its handler has returned; an empty queue alone does
  // not mean the work is done.
  bool busy = false;
  bool stopping = false;
  X264Settings settings;
  // Made under the mutex before the first job is queued; from then on used
  // only by the thread.
  std::unique_ptr<X264Encoder> encoder;
  bool openFailed = false;

  // The caller must hold the mutex. A failed opening is remembered, so later calls report the same
  // error without trying again.
  VideoStatus openLocked() {
    if (!encoder && !openFailed) {
      encoder = X264Encoder::open(settings);
      openFailed = !encoder;
    }
    return encoder ? videoStatus::ok : videoStatus::encoderMalfunction;
  }
};

Created<std::shared_ptr<CompressionSession>> X264CompressionSession::make(std::int32_t width, std::int32_t height) {
  // The same limit as the buffers have, so the pool made for this size does not refuse it. A size
  // of 641x480 fails for its odd width.
  if (width <= 0 || height <= 0 || width % 2 || height % 2 || width > maxPictureSide || height > maxPictureSide) {
    return {videoStatus::parameterError, nullptr};
  }
  return {videoStatus::ok, std::shared_ptr<CompressionSession>(new X264CompressionSession(width, height))};
}

X264CompressionSession::X264CompressionSession(std::int32_t width, std::int32_t height)
    : width_(width), height_(height), state_(std::make_shared<State>()),
      pool_(MemoryPixelBufferPool::make(width, height, PixelFormat::i420)) {
  state_->settings.width = width;
  state_->settings.height = height;
  // Started after the settings are written, which is why those need no lock. The thread gets the
  // state and not the session.
  thread_ = std::thread(run, state_);
}

X264CompressionSession::~X264CompressionSession() { invalidate(); }

void X264CompressionSession::run(std::shared_ptr<State> state) {
  nameCurrentThread("vemra.vt-encode");
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
    // The wait also ends on a stop with jobs still queued, and those are encoded first.
    if (state->jobs.empty()) return; // asked to stop, nothing left to complete
    Job job = std::move(state->jobs.front());
    state->jobs.pop_front();
    state->busy = true;
    // The handler may call back into the session, which takes this same mutex, so it must not be
    // held here.
    lock.unlock();

    auto [status, sample] = state->encoder->encode(*job.buffer, job.presentationTimeMicros, job.forceKeyFrame);
    job.buffer.reset(); // back to the pool before anyone waits on us
    job.output(status, std::move(sample));
    // Frees the handler and all it captured while unlocked. If that drops the last reference to
    // the session, its destructor runs on this thread and needs the mutex.
    job = Job{};

    lock.lock();
    state->busy = false;
    // The lock is kept from here until the next job is taken, so a woken caller finds that place
    // in the queue already free.
    state->idle.notify_all();
  }
}

VideoStatus X264CompressionSession::setProperty(std::string_view key, const PropertyValue& value) {
  const std::lock_guard lock(state_->mutex);
  if (state_->stopping) return videoStatus::invalidSession;
  // A failed opening also closes the settings.
  if (state_->encoder || state_->openFailed) return videoStatus::propertyReadOnly;
  return apply(state_->settings, key, value);
}

VideoStatus X264CompressionSession::prepareToEncodeFrames() {
  const std::lock_guard lock(state_->mutex);
  if (state_->stopping) return videoStatus::invalidSession;
  return state_->openLocked();
}

std::shared_ptr<PixelBufferPool> X264CompressionSession::pixelBufferPool() {
  const std::lock_guard lock(state_->mutex);
  return state_->stopping ? nullptr : pool_;
}

VideoStatus X264CompressionSession::encodeFrame(PixelBufferRef buffer, std::int64_t presentationTimeMicros,
                                                bool forceKeyFrame, EncodeOutputHandler output) {
  // The encoder reads the planes of the pool's own buffers.
  auto picture = std::dynamic_pointer_cast<const MemoryPixelBuffer>(std::move(buffer));
  // The cast gives null for a missing buffer and for any other kind of buffer. An empty handler is
  // refused here because the thread calls it without a check.
  if (!picture || !output || picture->format() != PixelFormat::i420 || picture->width() != width_ ||
      picture->height() != height_) {
    return videoStatus::parameterError;
  }
  std::unique_lock lock(state_->mutex);
  if (state_->stopping) return videoStatus::invalidSession;
  // Opening comes before queueing, so the thread has an encoder for each job it takes.
  if (const VideoStatus status = state_->openLocked(); status != videoStatus::ok) return status;
  // Like a hardware encoder, take no more than it can keep up with: a caller
  // that outruns it waits, so its ticks are skipped rather than frames piling up.
  if (!onOwnThread()) {
    state_->idle.wait(lock, [&] { return state_->stopping || state_->jobs.size() < maxWaitingFrames; });
    // The lock was released during the wait, so the session may have been invalidated meanwhile.
    if (state_->stopping) return videoStatus::invalidSession;
  }
  state_->jobs.push_back({std::move(picture), presentationTimeMicros, forceKeyFrame, std::move(output)});
  state_->wake.notify_one();
  return videoStatus::ok;
}

VideoStatus X264CompressionSession::completeFrames() {
  if (onOwnThread()) return videoStatus::ok;
  std::unique_lock lock(state_->mutex);
  // A stop does not cut this wait short; the thread empties the queue before it ends.
  state_->idle.wait(lock, [&] { return state_->jobs.empty() && !state_->busy; });
  return videoStatus::ok;
}

void X264CompressionSession::invalidate() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_one();
    // Callers blocked in encodeFrame wake and return invalidSession.
    state_->idle.notify_all();
  }
  // A second call, such as the destructor's after an explicit one, finds no thread left to end.
  if (!thread_.joinable()) return;
  if (onOwnThread()) {
    thread_.detach(); // it holds the state and ends after the queue
  } else {
    // Joined outside the locked block, because the thread needs the mutex to finish.
    thread_.join();
  }
}

} // namespace vemra::platform::video
