#pragma once

#include "core/framing.hpp"
#include "helper/reader_gone_watch.hpp"
#include "platform/dispatch_queue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unistd.h>

namespace vemra {

// The single owner of the output stream. Frames every message, counts the
// bytes still waiting and writes them in order on its own queue, so no sender
// ever blocks on a slow reader. When the reader falls behind, droppable
// messages (non-key frames) are refused from the first one over the limit
// until the next key frame is accepted: nothing that depends on a dropped
// frame goes out before a fresh key frame. A key frame is refused too while
// a whole limit's worth of video is still waiting, so the video that waits
// stays bounded by the limit plus one frame.
class OutputWriter {
public:
  // Droppable messages are refused once this many framed bytes would be waiting.
  static constexpr std::int64_t pendingLimit = 6'291'456;

  explicit OutputWriter(int fd = STDOUT_FILENO);
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // True when the message was accepted for writing, false when it was
  // discarded (only video ever is). Callable from any thread; messages sent
  // from one thread are written in the order of their calls.
  bool send(StreamMessageType type, std::span<const std::uint8_t> payload, bool droppable);
  // Sends the stream's last message: it is never refused, and every send
  // after it is, so nothing can follow it.
  void sendLast(StreamMessageType type, std::span<const std::uint8_t> payload);

  // Whether droppable messages are being refused.
  bool dropping() const;

  // Called on the writer's queue after every write that failed, and when
  // the watch finds the reader gone (the first of these alone is logged), so
  // it must not wait for that queue. Set once, before the first send.
  void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }
  // From now on a reader that goes away closes the output even while
  // nothing is written. Once, after setOnClosed.
  void watchReader();

  // Returns once every message accepted before the call has been written or
  // has failed. Never call it from the writer's own queue.
  void drain() {
    queue_.sync([] {});
  }

private:
  bool enqueue(StreamMessageType type, std::span<const std::uint8_t> payload, bool droppable, bool last);
  void write(const Bytes& framed, bool video);
  // On queue_: the output is closed, as `error` says.
  void closed(int error);

  const int fd_;
  mutable std::mutex lock_; // guards the pending counts, dropping_ and ended_
  std::int64_t pendingBytes_ = 0;
  std::int64_t pendingVideoBytes_ = 0; // the part of pendingBytes_ that is video
  bool dropping_ = false;
  bool ended_ = false; // the last message was sent
  std::function<void()> onClosed_;
  bool closedLogged_ = false; // only touched on queue_
  // Destroyed before the fields above: its remaining writes still find them.
  platform::DispatchQueue queue_{"vemra.sim-helper.stdout"};
  // Destroyed first: it hands its finding to queue_.
  std::unique_ptr<ReaderGoneWatch> readerWatch_;
};

} // namespace vemra
