#pragma once

// The control socket of a virtual device, shared by the device (launchd_sim)
// and its clients (device_client.hpp, virtual-sim).
//
// Transport: a Unix-domain stream socket, the file "control.sock" in the
// device's folder. Both ways it carries messages, each one frame:
//
//   +------------------+------------------------------+
//   | length (u32 BE)  | UTF-8 JSON object (length B) |
//   +------------------+------------------------------+
//
// with 1 <= length <= maxMessageBytes. A frame with a bad length ends the
// connection (after an error reply: the stream cannot be resynchronised); a
// frame whose body is not a JSON object, or names an unknown "op", gets an
// error reply and the connection goes on.
//
// Requests (client -> device) carry "op" and a client-chosen integer "id";
// the device answers each, in order, with
//   {"id":<id>,"ok":true, ...results}   or   {"id":<id>,"ok":false,"error":"<text>"}
// where <text> is a finished, readable description. Requests of one
// connection are handled strictly one after another: a composite HID event
// with delays holds back that connection's next request (not other clients).
//
//   op                 fields              results
//   "attach"           -                   "surface": bool; a surface fd rides along when true
//   "detach"           -                   -
//   "framebuffer"      -                   - (fails with the framebuffer-error knob)
//   "replace-surface"  -                   - (attached clients get a "surface" notice)
//   "hid-connect"      -                   "transport": "dtuhid" | "indigo"
//   "hid"              "event": HidEvent   - (acknowledged once the whole event was played)
//   "orientation"      -                   "orientation": 1..4 (interface orientation)
//   "set-pasteboard"   "text": string      -
//   "pasteboard"       -                   "text"
//   "text"             -                   "text": the text field's content
//   "clients"          -                   "consumers", "hidConnections": how many of
//                                          its connections are attached, have HID open
//   "reload-knobs"     -                   - (re-reads the device record's knobs)
//   "shutdown"         -                   - (the device then shuts down)
//
// Notices (device -> attached clients, no "id"):
//   {"event":"surface","generation":<n>}   a new surface; its memfd rides along
//   {"event":"damage","seed":<seed>}       the surface's contents changed
//
// File descriptors ride as SCM_RIGHTS on the first byte of their message's
// frame; a receiver keeps them in arrival order and takes one for each
// message that says it carries one ("attach" replies with "surface":true and
// "surface" notices).
//
// Shared surface: a memfd of SurfaceHeader::pixelOffset + 2 * bytesPerRow *
// height bytes, mapped shared: the header below, then two pictures of BGRA
// pixels (Cairo's ARGB32 on a little-endian machine), opaque, rows
// bytesPerRow apart. The header's `front` names the picture on show; the
// device draws the next one into the other and then makes it the front.
// A reader holds a picture by counting itself in `readers` of that picture:
// it reads `front`, adds 1 to its count, and reads `front` again; when the
// front moved meanwhile it takes the 1 back and starts over. The device draws
// only into a picture that is not the front and has no readers, so a held
// picture stays whole. A picture held too long (a reader stopped or gone
// with its count) makes the device move on to a new surface.

#include "core/bytes.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vemra::virtual_sim {

inline constexpr std::size_t maxMessageBytes = 4u << 20;
// Pasted text is limited so that any text fits one message with room to spare.
inline constexpr std::size_t maxPasteboardBytes = 1u << 20;
inline constexpr std::string_view socketFileName = "control.sock";

// A failure of the device or of talking to it; what() is the text to show.
class DeviceError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Layout of the start of the shared surface. The device writes every field
// before it hands the surface out and then changes only `front`, `seed` and
// `changedAtNanoseconds`, with atomic stores, when it shows a new picture;
// readers change only `readers`, atomically.
struct SurfaceHeader {
  static constexpr std::uint32_t magicNumber = 0x46525356; // "VSRF" in memory order
  static constexpr std::uint32_t layoutVersion = 2;
  static constexpr std::size_t pixelOffset = 4096;

  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bytesPerRow;
  std::uint32_t generation; // 1 for the device's first surface, +1 per replacement
  std::uint32_t seed;       // changes with every picture shown
  std::uint32_t front;      // 0 or 1: the picture on show
  // CLOCK_MONOTONIC time of the last change of `seed`, for latency measurements.
  std::uint64_t changedAtNanoseconds;
  std::uint32_t readers[2]; // readers holding each picture
};
static_assert(sizeof(SurfaceHeader) == 48);

// Frames one message: length prefix and compact JSON.
Bytes encodeMessage(const nlohmann::json& message);

// Cuts a byte stream into messages. Feed it what arrives; take messages out.
class MessageReader {
public:
  enum class Status { incomplete, message, malformed, badLength };
  struct Result {
    Status status = Status::incomplete;
    nlohmann::json message; // a JSON object, when status is `message`
    std::string error;      // the reason, for `malformed` and `badLength`
  };

  void feed(const std::uint8_t* data, std::size_t size);
  // The next message, if one is complete. After `badLength` the stream is
  // unusable and the connection should be closed.
  Result next();
  // Bytes buffered but not yet part of a complete message.
  std::size_t pending() const { return buffer_.size() - start_; }

private:
  Bytes buffer_;
  std::size_t start_ = 0;
};

// Writes all of `bytes` on a blocking socket, passing `fd` (when >= 0) with
// the first byte. Throws DeviceError when the socket fails or closes.
// One sendmsg of `bytes` with `fd`, when not negative, passed along as an
// SCM_RIGHTS descriptor; its result.
long sendOnce(int socket, std::span<const std::uint8_t> bytes, int fd, int flags);

void sendAllBlocking(int socket, const Bytes& bytes, int fd = -1);

// A connected, blocking, close-on-exec stream socket to `path`, or -1 with
// errno set. Paths too long for a socket address are reached through the
// folder's descriptor.
int connectUnixSocket(const std::filesystem::path& path);
// A listening, non-blocking, close-on-exec socket bound to `path`, or -1 with
// errno set.
int listenUnixSocket(const std::filesystem::path& path);

// One recvmsg: appends what arrived to `reader`, and received descriptors to
// `fds` (close-on-exec). Returns the number of bytes read (0 at end of
// stream) or -1 with errno set.
long receiveInto(int socket, MessageReader& reader, std::deque<int>& fds);

} // namespace vemra::virtual_sim
