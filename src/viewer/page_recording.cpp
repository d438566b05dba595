/*
 * Frames cross from the caller's thread to a writer thread through one deque guarded by lock_, and
 * after construction only the writer touches the recorder. write() loops on next() until a stop
 * has drained the queue, the queue overflows, the byte limit is reached or the recorder throws a
 * RecordError. These ends all pass through finish(), which closes the file and builds the outcome
 * posted to the executor.
 */
#include "viewer/page_recording.hpp"

#include "os/thread_name.hpp"

namespace vemra::viewer {

// writer_ is declared last, so the other members exist before the new thread uses them.
PageRecording::PageRecording(const std::filesystem::path& path, std::uint64_t limitBytes, net::any_io_executor executor,
                             Done done)
    : recorder_(path), limitBytes_(limitBytes), executor_(std::move(executor)), done_(std::move(done)),
      writer_([this] { write(); }) {}

PageRecording::~PageRecording() {
  stop();
  // Without the stop before it, this join could wait forever on a writer asleep in next().
  writer_.join();
}

void PageRecording::add(const RawFrame& frame, Clock::time_point arrived) {
  {
    const std::lock_guard guard(lock_);
    if (stoppedAt_ || overflowed_) return;
    // With 67,000,000 bytes waiting, a frame of 108,864 just fits the limit of 67,108,864; one
    // byte more sets overflowed_.
    if (queuedBytes_ + frame.payload.size() > queueLimit) {
      overflowed_ = true;
    } else {
      queuedBytes_ += frame.payload.size();
      queue_.push_back({frame, arrived});
    }
  }
  changed_.notify_one();
}

void PageRecording::stop() {
  {
    const std::lock_guard guard(lock_);
    // The first stop fixes the end time, so the destructor's later call cannot move it.
    if (!stoppedAt_) stoppedAt_ = Clock::now();
  }
  changed_.notify_one();
}

std::optional<PageRecording::Queued> PageRecording::next(bool& overflowed) {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return !queue_.empty() || stoppedAt_ || overflowed_; });
  overflowed = overflowed_;
  // An overflow gives up the frames still queued; a plain stop does not, as they are taken first.
  if (overflowed_ || queue_.empty()) return std::nullopt;
  Queued item = std::move(queue_.front());
  queue_.pop_front();
  queuedBytes_ -= item.frame.payload.size();
  return item;
}

void PageRecording::write() {
  os::nameCurrentThread("viewer-record");
  std::optional<std::string> notice;
  bool overflowed = false;
  try {
    while (auto item = next(overflowed)) {
      recorder_.add(std::move(item->frame), item->arrived);
      if (recorder_.bytesWritten() >= limitBytes_) {
        notice =
            "The recording stopped at its size limit of " + std::to_string(limitBytes_) + " bytes (--record-limit).";
        break;
      }
    }
    if (overflowed) notice = "The recording stopped: the disk did not keep up with the stream.";
  } catch (const record::RecordError& error) {
    notice = std::string("The recording stopped: ") + error.what() + ".";
  }
  const Outcome outcome = finish(std::move(notice));
  // The posted call holds copies and not `this`, since it may outlive or destroy this object.
  net::post(executor_, [done = done_, outcome] { done(outcome); });
}

PageRecording::Outcome PageRecording::finish(std::optional<std::string> notice) {
  Clock::time_point stoppedAt;
  {
    // A recording that stopped by itself takes no more frames.
    const std::lock_guard guard(lock_);
    if (!stoppedAt_) stoppedAt_ = Clock::now();
    stoppedAt = *stoppedAt_;
    queue_.clear();
    queuedBytes_ = 0;
  }
  if (!recorder_.started()) {
    return {.kept = false, .notice = notice.value_or("The recording stopped before its first picture.")};
  }
  try {
    recorder_.finish(stoppedAt);
  } catch (const record::RecordError& error) {
    if (!notice) notice = std::string("The recording stopped: ") + error.what() + ".";
  }
  return {.kept = recorder_.saved(), .notice = std::move(notice)};
}

} // namespace vemra::viewer
