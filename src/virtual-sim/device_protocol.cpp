/*
 * Carries JSON objects over Unix stream sockets, each behind a four-byte length, with file
 * descriptors travelling beside the bytes. encodeMessage builds a frame and sendAllBlocking writes
 * it; on the other side receiveInto feeds whatever arrived to a MessageReader, and next takes
 * whole messages out until more bytes are needed. The socket helpers return -1 with errno set,
 * while encodeMessage and sendAllBlocking throw DeviceError.
 */
#include "virtual-sim/device_protocol.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vemra::virtual_sim {

Bytes encodeMessage(const nlohmann::json& message) {
  // With this handler, invalid UTF-8 in a string is replaced; the default one would throw.
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (body.size() > maxMessageBytes) throw DeviceError("The message is too large to send to the device.");
  Bytes frame;
  frame.reserve(4 + body.size());
  const auto length = static_cast<std::uint32_t>(body.size());
  // The highest byte goes first: a body of 300 bytes is preceded by 0, 0, 1, 44.
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(length >> shift));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

void MessageReader::feed(const std::uint8_t* data, std::size_t size) {
  // Drop what was consumed before growing, so the buffer stays one message big.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 65536) {
    // Moving the rest to the front costs a copy, so it waits until enough has been consumed. With
    // 70,000 of 70,010 bytes used, 10 are moved; with 500 used, they stay until later.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

MessageReader::Result MessageReader::next() {
  if (pending() < 4) return {};
  const std::uint8_t* p = buffer_.data() + start_;
  const std::uint32_t length =
      (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  // Checked before waiting for the body, so a huge length is never buffered. Nothing is consumed:
  // the start of the next message is unknown, and every later call returns the same error, so the
  // caller has to give up.
  if (length == 0 || length > maxMessageBytes) {
    return {Status::badLength,
            {},
            "Bad message length " + std::to_string(length) + " (allowed 1 to " + std::to_string(maxMessageBytes) +
                ")."};
  }
  if (pending() < 4 + std::size_t{length}) return {};
  const auto* body = reinterpret_cast<const char*>(p + 4);
  // Consumed before parsing, so a body that is not valid JSON is passed over and the next call
  // starts at the following frame. A body of 2 bytes moves the start by 6.
  start_ += 4 + std::size_t{length};
  // The last argument turns exceptions off; a failed parse gives a discarded value.
  auto parsed = nlohmann::json::parse(body, body + length, nullptr, false);
  if (parsed.is_discarded()) return {Status::malformed, {}, "The message is not valid JSON."};
  if (!parsed.is_object()) return {Status::malformed, {}, "The message is not a JSON object."};
  return {Status::message, std::move(parsed), {}};
}

namespace {

// Binds or connects `socket` to `path`. A path longer than a socket address
// holds is reached as /proc/self/fd/<folder>/<name>.
int withAddress(int socket, const std::filesystem::path& path, int (*call)(int, const sockaddr*, socklen_t)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string text = path.string();
  int folder = -1;
  // Equal is too long as well, since the terminating zero needs a place.
  if (text.size() >= sizeof(address.sun_path)) {
    // The folder is opened only to get a short name for it: as descriptor 7, a long path ending in
    // device.sock becomes /proc/self/fd/7/device.sock. It has to stay open until the call is done.
    folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;
    text = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
    if (text.size() >= sizeof(address.sun_path)) {
      ::close(folder);
      errno = ENAMETOOLONG;
      return -1;
    }
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int result = call(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // Closing the folder may change errno, which the callers report.
  const int saved = errno;
  if (folder >= 0) ::close(folder);
  errno = saved;
  return result;
}

// Returns -1 so that a failing caller can return its result directly, with the errno of the call
// that failed.
int closeWithErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

} // namespace

int connectUnixSocket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (withAddress(fd, path, ::connect) < 0) return closeWithErrno(fd);
  return fd;
}

// The listening socket does not block, unlike the connecting one. bind fails when the path already
// exists, so an old socket file must be gone before this is called.
int listenUnixSocket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (withAddress(fd, path, ::bind) < 0 || ::listen(fd, 64) < 0) return closeWithErrno(fd);
  return fd;
}

// Makes one attempt and may send fewer bytes than given. A negative `fd` sends none; otherwise the
// receiver gets its own duplicate and the sender still has to close this one.
long sendOnce(int socket, std::span<const std::uint8_t> bytes, int fd, int flags) {
  iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(cmsg), &fd, sizeof(int));
  }
  return ::sendmsg(socket, &msg, flags);
}

void sendAllBlocking(int socket, const Bytes& bytes, int fd) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // The descriptor goes with the first bytes only, or the receiver would get it again with each
    // part. If 65,536 of 100,000 bytes go out first, the second call starts there with -1. An
    // interrupted first call has sent nothing, so its retry carries the descriptor again.
    // MSG_NOSIGNAL turns a closed peer into an error in place of SIGPIPE.
    const long n = sendOnce(socket, std::span(bytes).subspan(sent), sent == 0 ? fd : -1, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DeviceError(std::string("Could not write to the device's socket: ") + std::strerror(errno) + ".");
    }
    sent += static_cast<std::size_t>(n);
  }
}

// Reads once and returns the byte count, 0 at the end of the stream or -1 with errno set.
// Descriptors are appended to `fds` in order of arrival, and the caller has to close them.
long receiveInto(int socket, MessageReader& reader, std::deque<int>& fds) {
  std::uint8_t data[65536];
  iovec iov{data, sizeof(data)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t n;
  do {
    // Received descriptors are marked close-on-exec at once, so a child started by another thread
    // cannot inherit them.
    n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  for (cmsghdr* cmsg = CMSG_FIRSTHDR(&msg); cmsg != nullptr; cmsg = CMSG_NXTHDR(&msg, cmsg)) {
    if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) continue;
    // The header's share is taken off first: where it is 16 bytes, a length of 24 means two
    // descriptors of 4 bytes.
    const std::size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(cmsg) + i * sizeof(int), sizeof(int));
      fds.push_back(fd);
    }
  }
  if (n > 0) reader.feed(data, static_cast<std::size_t>(n));
  return static_cast<long>(n);
}

} // namespace vemra::virtual_sim
