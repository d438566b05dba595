/*
 * Checks the length-prefixed JSON protocol at two levels. The first test feeds MessageReader from
 * memory, in pieces and with bad frames. The socket tests then boot a device and write frames to
 * it through RawConnection, which can send bytes that break the protocol and reads replies with
 * its own MessageReader. A bad body or request must cost only an error reply, while a bad length
 * must also end the connection. Several tests finish with a good request, on the same connection
 * or another client's, to show that the device still answers.
 */
#include "virtual_device_fixture.hpp"

#include "virtual-sim/device_protocol.hpp"

#include <sys/socket.h>
#include <sys/time.h>

namespace vemra::virtual_sim::testing {
namespace {

// A frame whose length field says `length`, whatever the body's size.
Bytes frameOf(std::uint32_t length, const std::string& body) {
  // The buffer is sized from the body, not from `length`, so the two can disagree: frameOf(5,
  // "{}") is 6 bytes whose header promises 5 bytes of body.
  Bytes frame(4 + body.size());
  // Writes the most significant byte first: 4194305 (0x00400001) becomes 00 40 00 01.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  std::copy(body.begin(), body.end(), frame.begin() + 4);
  return frame;
}

// The truthful form: the header matches the body's size in bytes, so only the content of the body
// is under test.
Bytes frameOf(const std::string& body) { return frameOf(static_cast<std::uint32_t>(body.size()), body); }

TEST(MessageReader, CutsMessagesFedInAnyPiecesAndReportsBadOnes) {
  using Status = MessageReader::Status;
  Bytes stream = encodeMessage({{"op", "text"}, {"id", 1}});
  const Bytes second = encodeMessage({{"id", 2}, {"text", "\xC3\xA9"}});
  stream.insert(stream.end(), second.begin(), second.end());
  // Pieces of 1 and 3 bytes split even the four-byte length, while the last size delivers both
  // messages in a single feed.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    MessageReader reader;
    std::vector<nlohmann::json> messages;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.feed(stream.data() + at, std::min(piece, stream.size() - at));
      // Drains the reader after each feed, since one piece can complete more than one message;
      // `incomplete` means more bytes are needed.
      for (auto r = reader.next(); r.status != Status::incomplete; r = reader.next()) {
        ASSERT_EQ(r.status, Status::message);
        messages.push_back(r.message);
      }
    }
    ASSERT_EQ(messages.size(), 2u) << piece;
    EXPECT_EQ(messages[0]["op"], "text");
    EXPECT_EQ(messages[1]["text"], "\xC3\xA9");
    // Nothing may stay buffered once the last message has been taken.
    EXPECT_EQ(reader.pending(), 0u);
  }

  // The bad lengths come without a body, so the reader must refuse them from the header alone;
  // 4194305 is one above the limit. The last case holds 2 of its 5 promised bytes, which is no
  // error, only a wait for more.
  const struct {
    Bytes frame;
    Status status;
    std::string error;
  } cases[] = {
      {frameOf(0, ""), Status::badLength, "Bad message length 0 (allowed 1 to 4194304)."},
      {frameOf(maxMessageBytes + 1, ""), Status::badLength, "Bad message length 4194305 (allowed 1 to 4194304)."},
      {frameOf(0xFFFFFFFF, ""), Status::badLength, "Bad message length 4294967295 (allowed 1 to 4194304)."},
      {frameOf("{\"a\":"), Status::malformed, "The message is not valid JSON."},
      {frameOf("[1]"), Status::malformed, "The message is not a JSON object."},
      {frameOf("\"x\"\n"), Status::malformed, "The message is not a JSON object."},
      {frameOf("{\xFF}"), Status::malformed, "The message is not valid JSON."},
      {frameOf("{}"), Status::message, ""},
      {frameOf(5, "{}"), Status::incomplete, ""},
  };
  for (const auto& c : cases) {
    // Each case gets its own reader, so bytes left from one frame cannot run into the next.
    MessageReader reader;
    reader.feed(c.frame.data(), c.frame.size());
    const auto result = reader.next();
    EXPECT_EQ(result.status, c.status) << c.error;
    EXPECT_EQ(result.error, c.error);
  }
  // After a malformed body the next message still comes through.
  MessageReader reader;
  // The length of the bad body is right, so the reader can skip exactly those 4 bytes and find the
  // start of the next message.
  Bytes both = frameOf("nope");
  const Bytes good = encodeMessage({{"id", 3}});
  both.insert(both.end(), good.begin(), good.end());
  reader.feed(both.data(), both.size());
  EXPECT_EQ(reader.next().status, Status::malformed);
  const auto next = reader.next();
  EXPECT_EQ(next.status, Status::message);
  EXPECT_EQ(next.message["id"], 3);
}

// A raw connection to the device's socket, to send what no client would.
class RawConnection {
public:
  explicit RawConnection(const DeviceRecord& device) : fd_(connectUnixSocket(device.socketPath())) {
    // A missing answer fails the test instead of hanging it.
    timeval limit{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  }
  // The check keeps a descriptor that close() has already released from being closed a second
  // time.
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  void send(const Bytes& bytes) { sendAllBlocking(fd_, bytes); }
  // The next message from the device, or null at end of stream.
  nlohmann::json receive() {
    for (;;) {
      // Asks the reader first, because one read may have brought several messages; waiting on the
      // socket before that could block although a reply is already buffered.
      auto result = reader_.next();
      if (result.status == MessageReader::Status::message) return result.message;
      // A negative result also yields null, so a failed read looks the same to the caller as an
      // end of stream.
      if (receiveInto(fd_, reader_, fds_) <= 0) return nullptr;
    }
  }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }

private:
  // Negative when connecting failed and after close().
  int fd_;
  // Keeps bytes read beyond the returned message for the next receive().
  MessageReader reader_;
  std::deque<int> fds_;
};

using DeviceSocketTest = VirtualDeviceTest;

TEST_F(DeviceSocketTest, MalformedAndUnknownRequestsGetErrorRepliesAndTheConnectionGoesOn) {
  const DeviceRecord device = boot();
  RawConnection raw(device);
  ASSERT_TRUE(raw.connected());
  // A body that is not a JSON object has no id to echo, so its reply carries null. The others must
  // return their own id. The "hid" case relies on running before hid-connect is sent below.
  const struct {
    Bytes frame;
    nlohmann::json id;
    std::string error;
  } cases[] = {
      {frameOf("{\"op\":tex"), nullptr, "The message is not valid JSON."},
      {frameOf("[\"op\"]"), nullptr, "The message is not a JSON object."},
      {encodeMessage({{"id", 4}}), 4, "A request needs an \"op\"."},
      {encodeMessage({{"id", 5}, {"op", 17}}), 5, "A request needs an \"op\"."},
      {encodeMessage({{"id", 6}, {"op", "fly"}}), 6, "Unknown op \"fly\"."},
      {encodeMessage({{"id", 7}, {"op", "hid"}, {"event", {{"kind", "touch"}}}}), 7,
       "The HID channel is not connected."},
      {encodeMessage({{"id", 8}, {"op", "set-pasteboard"}}), 8, "set-pasteboard needs a \"text\"."},
  };
  for (const auto& c : cases) {
    raw.send(c.frame);
    const auto reply = raw.receive();
    EXPECT_EQ(reply["id"], c.id) << c.error;
    EXPECT_EQ(reply["ok"], false) << c.error;
    EXPECT_EQ(reply["error"], c.error);
  }
  // With the channel open, the errors below come from checking the event itself and not from the
  // missing connection.
  raw.send(encodeMessage({{"id", 9}, {"op", "hid-connect"}}));
  EXPECT_EQ(raw.receive()["ok"], true);
  // Most cases spoil a single field, some just past its range: 11 seconds where 10 is the limit,
  // orientation 5 where 4 is.
  const struct {
    nlohmann::json event;
    std::string error;
  } badEvents[] = {
      {{{"kind", "touch"}, {"direction", "down"}, {"x", 1}}, "Bad HID event: A touch needs a finite number \"y\"."},
      {{{"kind", "key"}, {"direction", "sideways"}, {"usage", 4}},
       "Bad HID event: A direction must be \"down\" or \"up\"."},
      {{{"kind", "key-press"}, {"usage", -1}}, "Bad HID event: \"usage\" must be an unsigned 32-bit integer."},
      {{{"kind", "button"}, {"button", "volume"}}, "Bad HID event: A button must be \"home\" or \"lock\"."},
      {{{"kind", "delay"}, {"seconds", 11}}, "Bad HID event: A delay needs \"seconds\" from 0 to 10."},
      {{{"kind", "orientation"}, {"orientation", 5}}, "Bad HID event: A device orientation must be 1 to 4."},
      {{{"kind", "composite"}}, "Bad HID event: A composite needs an \"events\" array."},
      {{{"kind", "warp"}}, "Bad HID event: Unknown HID event kind \"warp\"."},
      {nlohmann::json::array(), "Bad HID event: A HID event must be a JSON object."},
  };
  for (const auto& c : badEvents) {
    // The id can repeat because each reply is read before the next request goes out.
    raw.send(encodeMessage({{"id", 10}, {"op", "hid"}, {"event", c.event}}));
    EXPECT_EQ(raw.receive()["error"], c.error);
  }
  // The same connection still serves a good request after all those errors, and the empty text
  // shows that no key was typed.
  raw.send(encodeMessage({{"id", 11}, {"op", "text"}}));
  const auto reply = raw.receive();
  EXPECT_EQ(reply["id"], 11);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["text"], "");
  // Nothing bad was played.
  EXPECT_EQ(runTool({"hid-log", device.udid}).out, "");
}

TEST_F(DeviceSocketTest, ABadLengthEndsOnlyThatConnection) {
  const DeviceRecord device = boot();
  // Connected before the bad frame is sent, so its answer at the end shows that an existing
  // connection survives.
  auto client = DeviceClient::connect(device);
  RawConnection raw(device);
  // After an unusable length there is no telling where the next message would start, so the device
  // replies once and then closes.
  raw.send(frameOf(0xFFFFFFFF, "{}"));
  const auto reply = raw.receive();
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["error"], "Bad message length 4294967295 (allowed 1 to 4194304).");
  EXPECT_TRUE(raw.receive().is_null()); // closed
  EXPECT_EQ(client->textFieldContent(), "");
  EXPECT_EQ(device.state(), DeviceState::booted);
}

TEST_F(DeviceSocketTest, AClientThatLeavesMidMessageLeavesTheDeviceUnharmed) {
  const DeviceRecord device = boot();
  auto client = DeviceClient::connect(device);
  for (int i = 0; i < 5; ++i) {
    RawConnection raw(device);
    Bytes half = encodeMessage({{"id", 1}, {"op", "set-pasteboard"}, {"text", std::string(100000, 'x')}});
    // The long text puts the cut well inside the body: the device has read a valid length and is
    // still owed about 50000 bytes when the connection ends.
    half.resize(half.size() / 2);
    raw.send(half);
    raw.close();
  }
  {
    // And one that leaves in the middle of a long composite event.
    RawConnection raw(device);
    raw.send(encodeMessage({{"id", 1}, {"op", "hid-connect"}}));
    // Waits for the answer, so the HID channel is open before the event is sent.
    raw.receive();
    // The 5 second delay comes before the key press, so closing at once leaves the device with an
    // event still to play.
    raw.send(encodeMessage({{"id", 2},
                            {"op", "hid"},
                            {"event", HidEvent::composite({HidEvent::delay(5), HidEvent::keyPress(4)}).toJson()}}));
    raw.close();
  }
  // Needs working round trips on the older connection, and the value read back must be this one,
  // not the x's of the cut-off requests.
  client->setPasteboard("still here");
  EXPECT_EQ(client->pasteboard(), "still here");
  EXPECT_EQ(device.state(), DeviceState::booted);
}

} // namespace
} // namespace vemra::virtual_sim::testing
