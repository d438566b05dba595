#pragma once

#include "core/frame_reader.hpp"
#include "record/stream_recorder.hpp"
#include "viewer/beast.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vemra::viewer {

// A recording of the frames a page's helper sends, written into MP4 on a
// thread of its own so that the relay never waits for the disk. Frames wait
// in a bounded queue: when the disk falls behind, the recording stops, never
// the stream. It also stops at its size limit and on a write error; the
// file then ends at its last whole fragment, and plays.
class PageRecording {
public:
  using Clock = record::StreamRecorder::Clock;
  // More than this waiting for the disk stops the recording.
  static constexpr std::size_t queueLimit = 64 * 1024 * 1024;

  // How it ended: whether the file holds a recording, and a notice for the
  // page when it stopped by itself or failed.
  struct Outcome {
    bool kept = false;
    std::optional<std::string> notice;
  };
  using Done = std::function<void(const Outcome&)>;

  // Creates `path` (throws record::RecordError when it cannot) and starts
  // the writer; `done` runs on `executor` once the file is finished.
  PageRecording(const std::filesystem::path& path, std::uint64_t limitBytes, net::any_io_executor executor, Done done);
  // Stops the recording and waits for the writer to finish the file.
  ~PageRecording();
  PageRecording(const PageRecording&) = delete;
  PageRecording& operator=(const PageRecording&) = delete;

  // A frame of the stream as it arrived; never waits.
  void add(const RawFrame& frame, Clock::time_point arrived);
  // The recording ends here; the writer finishes the file.
  void stop();

private:
  struct Queued {
    RawFrame frame;
    Clock::time_point arrived;
  };

  void write();
  // Takes the next frame, or absent once stopped and drained; nullopt also
  // when the queue overflowed (`overflowed` then set).
  std::optional<Queued> next(bool& overflowed);
  Outcome finish(std::optional<std::string> notice);

  record::StreamRecorder recorder_;
  const std::uint64_t limitBytes_;
  net::any_io_executor executor_;
  Done done_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;                   // guarded by lock_
  std::size_t queuedBytes_ = 0;                // guarded by lock_
  bool overflowed_ = false;                    // guarded by lock_
  std::optional<Clock::time_point> stoppedAt_; // guarded by lock_
  std::thread writer_;
};

} // namespace vemra::viewer
