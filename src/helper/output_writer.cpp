#include "helper/output_writer.hpp"

#include "helper/fd_write.hpp"
#include "helper/log.hpp"

#include <cerrno>
#include <string>
#include <system_error>

namespace vemra {

OutputWriter::OutputWriter(int fd) : fd_(fd) {}

bool OutputWriter::send(StreamMessageType type, std::span<const std::uint8_t> payload, bool droppable) {
  return enqueue(type, payload, droppable, false);
}

void OutputWriter::sendLast(StreamMessageType type, std::span<const std::uint8_t> payload) {
  enqueue(type, payload, false, true);
}

bool OutputWriter::enqueue(StreamMessageType type, std::span<const std::uint8_t> payload, bool droppable, bool last) {
  Bytes framed = Framing::frame(type, payload);
  const auto length = static_cast<std::int64_t>(framed.size());
  const bool video = type == StreamMessageType::h264;
  {
    const std::lock_guard guard(lock_);
    if (ended_) return false;
    ended_ = last;
    if (droppable) {
      if (dropping_) return false;
      if (pendingBytes_ + length > pendingLimit) {
        dropping_ = true;
        return false;
      }
    } else if (video && pendingVideoBytes_ >= pendingLimit) {
      // A reader that stopped would otherwise collect every key frame that
      // the dropping itself asks for, without end.
      dropping_ = true;
      return false;
    } else if (video) {
      dropping_ = false; // a key frame: what follows no longer needs a dropped frame
    }
    pendingBytes_ += length;
    if (video) pendingVideoBytes_ += length;
    // Queued under the lock, or a message accepted just before the last one
    // could be queued after it. Queueing never waits for the queue, whose
    // writes take the lock only on its own thread.
    queue_.async([this, video, framed = std::move(framed)] { write(framed, video); });
  }
  return true;
}

bool OutputWriter::dropping() const {
  const std::lock_guard guard(lock_);
  return dropping_;
}

void OutputWriter::watchReader() {
  readerWatch_ = std::make_unique<ReaderGoneWatch>(fd_, [this] { queue_.async([this] { closed(EPIPE); }); });
}

void OutputWriter::write(const Bytes& framed, bool video) {
  const bool written = writeAll(fd_, framed.data(), framed.size());
  const int error = errno;
  {
    const std::lock_guard guard(lock_);
    pendingBytes_ -= static_cast<std::int64_t>(framed.size());
    if (video) pendingVideoBytes_ -= static_cast<std::int64_t>(framed.size());
  }
  if (!written) closed(error);
}

void OutputWriter::closed(int error) {
  if (!closedLogged_) {
    Log::info("stdout closed (" + std::generic_category().message(error) + "); stopping.");
    closedLogged_ = true;
  }
  if (onClosed_) onClosed_();
}

} // namespace vemra
