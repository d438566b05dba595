/*
 * Checks StreamChecker against streams that follow the protocol and streams broken in one chosen
 * way. The fixture encodes four pictures once, and valid() wraps them in messages that a test may
 * alter before bytes() frames them. The bytes go through StreamChecker::check() in one call, or
 * through consume() and finish() when a test needs pieces, arrival times or hooks. Hooks are set
 * before the first consume(), since they run during it. The tests then read the report's counts,
 * its problems with their frame index and byte offset, and its JSON and text forms.
 */
#include "stream-checker/stream_checker.hpp"

#include "stream-checker/rgb_image.hpp"
#include "test_streams.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vemra::checker {
namespace {

using test::EncodedPicture;
using test::TestStream;

constexpr int width = 96;
constexpr int height = 64;

// The valid stream the fault table breaks: 0 booted, 1 config, 2 key frame,
// 3-5 other frames, 6 ended.
class StreamCheckerTest : public ::testing::Test {
protected:
  // The encoder runs once for the suite. Tests read the shared pictures through a const reference,
  // and valid() builds a new TestStream on each call, so breaking one leaves the others untouched.
  // pictures() must not be used before this has run, for instance in a static initialiser, because
  // the pointer is still null then.
  static void SetUpTestSuite() {
    pictures_ = new std::vector<EncodedPicture>(test::encodePictures(width, height, test::greys(4)));
  }
  static void TearDownTestSuite() {
    delete pictures_;
    pictures_ = nullptr;
  }

  static const std::vector<EncodedPicture>& pictures() { return *pictures_; }
  static TestStream valid() { return test::validStream(pictures(), width, height); }

private:
  static inline std::vector<EncodedPicture>* pictures_ = nullptr;
};

// Wants the exact frame index but only part of the text. Other problems in the report do not
// matter, since one fault can cause several.
bool hasProblem(const StreamReport& report, std::size_t frameIndex, const std::string& text) {
  for (const auto& problem : report.problems) {
    if (problem.frameIndex == frameIndex && problem.text.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Extra output for failed expectations, one line per problem, such as "7 @1234: unknown message
// type 9".
std::string problemsOf(const StreamReport& report) {
  std::string text;
  for (const auto& problem : report.problems) {
    text += std::to_string(problem.frameIndex) + " @" + std::to_string(problem.offset) + ": " + problem.text + "\n";
  }
  return text;
}

TEST_F(StreamCheckerTest, ValidStreamPassesWithItsCounts) {
  const Bytes stream = valid().bytes();
  // Seven messages go in: two events, one config and four pictures.
  const auto report = StreamChecker::check(stream);

  EXPECT_TRUE(report.passed()) << problemsOf(report);
  EXPECT_EQ(report.configMessages, 1u);
  EXPECT_EQ(report.h264Messages, 4u);
  EXPECT_EQ(report.eventMessages, 2u);
  EXPECT_EQ(report.otherMessages, 0u);
  EXPECT_EQ(report.bytes, stream.size());
  EXPECT_EQ(report.keyFrames, 1u);
  EXPECT_EQ(report.decodedFrames, 4u);
  EXPECT_EQ(report.decodeErrors, 0u);
  ASSERT_EQ(report.pictureSizes.size(), 1u);
  EXPECT_EQ(report.pictureSizes[0].width, width);
  EXPECT_EQ(report.pictureSizes[0].height, height);
  EXPECT_EQ(report.pictureSizes[0].count, 4u);
  // Events are kept as the JSON text that was sent, with the keys in ascending order, so "state"
  // and "reason" come before "type".
  EXPECT_EQ(report.events, (std::vector<std::string>{R"({"state":"booted","type":"state"})",
                                                     R"({"reason":"Input closed.","type":"ended"})"}));
  ASSERT_EQ(report.configs.size(), 1u);
  // Parsing the reported config back must give an equal StreamConfig, which shows that the text
  // came through whole.
  EXPECT_EQ(StreamConfig::fromJson(report.configs[0]), test::configFor(pictures()[0], width, height));
}

// Streams that look unusual but keep the rules. The turn case adds a config and pictures after the
// ended event, so messages may follow that event. Its pictures start at 200000 us, past the valid
// stream's last timestamp of 99999 us, because timestamps must not go back.
TEST_F(StreamCheckerTest, ValidStreamShapes) {
  const auto turned = test::encodePictures(height, width, test::greys(2));
  // Picture 2 is forced to be an IDR picture, so it can follow a repeated config. The streams
  // below split this list there: pictures 0 and 1 at 0 and 33333 us, then 2 and 3 at 70000 and
  // 103333 us.
  const auto withKeyFrameRequest = test::encodePictures(width, height, test::greys(4), {2});
  const struct {
    const char* name;
    TestStream stream;
    std::size_t keyFrames;
    std::size_t sizes;
  } cases[] = {
      {"a failed start-up is one ended event", TestStream().event(StreamEvent::ended("Missing --udid.")), 0, 0},
      {"booted and nothing else yet", TestStream().event(StreamEvent::state("booted")), 0, 0},
      {"a turn: a new config before the first key frame of the new shape",
       valid().config(test::configFor(turned[0], height, width, "landscape-left")).videos(200'000, turned), 2, 2},
      {"a key-frame request: the same config again before the forced key frame",
       TestStream()
           .event(StreamEvent::state("booted"))
           .config(test::configFor(withKeyFrameRequest[0], width, height))
           .videos(0, {withKeyFrameRequest.begin(), withKeyFrameRequest.begin() + 2})
           .config(test::configFor(withKeyFrameRequest[0], width, height))
           .videos(70'000, {withKeyFrameRequest.begin() + 2, withKeyFrameRequest.end()})
           .event(StreamEvent::notice("Volume buttons are not available on iOS Simulators in Vemra yet.")),
       2, 1},
      {"events between a config and its key frame",
       TestStream()
           .event(StreamEvent::state("booted"))
           .config(test::configFor(pictures()[0], width, height))
           .event(StreamEvent::notice("Touch and keys are unavailable on this simulator: gone"))
           .videos(0, pictures()),
       1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = StreamChecker::check(c.stream.bytes());
    EXPECT_TRUE(report.passed()) << problemsOf(report);
    EXPECT_EQ(report.keyFrames, c.keyFrames);
    // One picture per video message. For the two streams without video this compares 0 with 0.
    EXPECT_EQ(report.decodedFrames, report.h264Messages);
    EXPECT_EQ(report.pictureSizes.size(), c.sizes);
  }
}

TEST_F(StreamCheckerTest, PiecesOfAnySizeGiveTheSameReport) {
  const Bytes stream = valid().bytes();
  const auto whole = StreamChecker::check(stream);
  // A frame header has 5 bytes. Pieces of 1 split everything, 4 leave the first header one byte
  // short, 5 end exactly after it, and 333 cut at places unrelated to the frames.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{4}, std::size_t{5}, std::size_t{333}}) {
    SCOPED_TRACE(piece);
    StreamChecker checker;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      // The last piece is cut to what is left, since a subspan past the end is undefined.
      checker.consume(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
    }
    EXPECT_EQ(checker.finish().json(), whole.json());
  }
}

TEST_F(StreamCheckerTest, MessagesCarryTheArrivalOfThePieceThatCompletedThem) {
  const Bytes stream = valid().bytes();
  // Each frame is a 5-byte header and its payload, so this is also the offset at which frame 2
  // starts.
  const std::size_t firstTwoFrames = 5 + valid().messages[0].payload.size() + 5 + valid().messages[1].payload.size();
  const Clock::time_point early{std::chrono::seconds(1)};
  const Clock::time_point late{std::chrono::seconds(2)};

  StreamChecker checker;
  std::vector<MessageInfo> messages;
  checker.onMessage([&](const MessageInfo& message) { messages.push_back(message); });
  // The second piece completes frame 2 (the key frame) and brings the rest.
  checker.consume(std::span(stream).first(firstTwoFrames + 7), early);
  // The first piece reached 7 bytes into frame 2: its whole header and two payload bytes. A
  // message takes the time of the piece with its last byte, so frame 1 is early and frame 2 late,
  // although its header arrived early.
  checker.consume(std::span(stream).subspan(firstTwoFrames + 7), late);
  checker.finish();

  ASSERT_EQ(messages.size(), 7u);
  EXPECT_EQ(messages[1].arrival, early);
  EXPECT_EQ(messages[2].arrival, late);
  EXPECT_EQ(messages[2].type, rawValue(StreamMessageType::h264));
  EXPECT_EQ(messages[2].offset, firstTwoFrames);
  EXPECT_TRUE(messages[2].keyFrame);
  EXPECT_EQ(messages[3].timestampMicros, 33'333u);
  EXPECT_FALSE(messages[3].keyFrame);
  // Timestamps belong to video messages; an event leaves the field empty rather than 0.
  EXPECT_FALSE(messages[0].timestampMicros.has_value());
}

TEST_F(StreamCheckerTest, PictureHookSeesTheDecodedPixelsAsSoonAsTheirMessageArrives) {
  const auto colours = test::greys(4);
  const Bytes stream = valid().bytes();
  StreamChecker checker;
  std::size_t messagesSeen = 0;
  std::vector<DecodedPicture> seen;
  checker.onMessage([&](const MessageInfo&) { ++messagesSeen; });
  // Ties the two hooks together: the message hook must run before the picture hook for the same
  // message, and the decoder must not hold pictures back. The first picture has frameIndex 2 and
  // must come when three messages have been seen.
  checker.onPicture([&](const DecodedPicture& picture) {
    // Low-delay decoding: the picture comes with its own message.
    EXPECT_EQ(picture.frameIndex + 1, messagesSeen);
    // The copies are read after finish(), so a DecodedPicture has to keep its frame's pixels alive
    // beyond the hook.
    seen.push_back(picture);
  });
  checker.consume(stream);
  checker.finish();

  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].index, i);
    // Pictures count from 0, but booted and the config come before them in the stream, hence the
    // 2.
    EXPECT_EQ(seen[i].frameIndex, i + 2);
    EXPECT_EQ(seen[i].timestampMicros, i * 33'333);
    const AVFrame& frame = *seen[i].frame;
    // The luma sample in the middle of the picture, found by row stride because rows may be
    // padded. The tolerance of 2 allows for lossy encoding.
    EXPECT_NEAR(frame.data[0][frame.linesize[0] * (height / 2) + width / 2], colours[i].y, 2);
    const RgbImage rgb = RgbImage::fromFrame(frame);
    // Stretches luma 16 to 235 over 0 to 255. The first grey, 40, gives 24 * 255 / 219 = 27 after
    // integer division; the last, 130, gives 132. The wider tolerance below also covers this
    // rounding.
    const int expected = (colours[i].y - 16) * 255 / 219; // limited-range grey
    EXPECT_NEAR(rgb.pixel(width / 2, height / 2)[1], expected, 3);
  }
}

TEST_F(StreamCheckerTest, RgbConversionUsesTheSignalledMatrix) {
  // Pure red in limited-range BT.709; read as BT.601 it would be R 233.
  const auto red = test::encodePictures(width, height, {{63, 102, 240}});
  // The stream must pass first, so that a wrong colour below can be blamed on the conversion.
  const auto report = StreamChecker::check(test::validStream(red, width, height).bytes());
  ASSERT_TRUE(report.passed()) << problemsOf(report);

  StreamChecker checker;
  std::optional<RgbImage> image;
  checker.onPicture([&](const DecodedPicture& picture) { image = RgbImage::fromFrame(*picture.frame); });
  // The stream is a temporary that is gone before finish() runs, so consume() must not keep a view
  // of its input.
  checker.consume(test::validStream(red, width, height).bytes());
  checker.finish();
  ASSERT_TRUE(image);
  // Three bytes per pixel and no padding at the end of a row.
  ASSERT_EQ(image->pixels.size(), std::size_t{width * height * 3});
  const std::uint8_t* pixel = image->pixel(10, 10);
  // The bound of 248 leaves room for coding loss yet still rules out the 233 that the wrong matrix
  // would give.
  EXPECT_GE(pixel[0], 248);
  EXPECT_LE(pixel[1], 8);
  EXPECT_LE(pixel[2], 8);
}

// Takes the flag from the caller and ignores picture.keyFrame, so a test can make the header
// contradict the access unit behind it.
Bytes withKeyFlag(const EncodedPicture& picture, std::uint64_t timestamp, bool keyFrame) {
  return Framing::h264Payload(timestamp, keyFrame, picture.annexB);
}

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A config text with one key's value replaced (keys stay in order).
std::string configWith(const StreamConfig& config, const std::string& key, const std::string& value) {
  // ordered_json keeps the keys in the order they were sent; a plain json object would sort them.
  // The value is JSON text, so a string needs its own quotes. A key that is new goes to the end,
  // where "zoom" still sorts after "width".
  auto json = nlohmann::ordered_json::parse(
      textBytes(std::string_view(reinterpret_cast<const char*>(config.json().data()), config.json().size())));
  json[key] = nlohmann::ordered_json::parse(value);
  return json.dump();
}

// Each row breaks its own copy of the valid stream and names the frame at which the problem must
// show. Messages appended to the valid stream land at frame 7. Appending the turned pictures
// without a config appears in two rows, because that one fault breaks two rules: the picture size
// and the parameter sets.
TEST_F(StreamCheckerTest, EveryFaultIsReportedAtItsFrame) {
  const auto& pics = pictures();
  const StreamConfig config = test::configFor(pics[0], width, height);
  const auto turned = test::encodePictures(height, width, test::greys(2));
  const auto event = [](std::string_view text) { return textBytes(text); };
  const auto replace = [](std::size_t index, std::uint8_t type, Bytes payload) {
    // Captures by copy, because the returned function is stored in the table and runs after index,
    // type and payload have gone out of scope. The stream comes by value too, so the change stays
    // in this case.
    return [=](TestStream s) {
      s.messages[index] = {type, payload};
      return s.bytes();
    };
  };
  const std::uint8_t configType = rawValue(StreamMessageType::config);
  const std::uint8_t videoType = rawValue(StreamMessageType::h264);
  const std::uint8_t eventType = rawValue(StreamMessageType::event);
  Bytes corrupt = pics[2].annexB;
  // The first six bytes stay, which covers a start code of three or four bytes and the NAL header.
  // The access unit still splits and looks like an ordinary slice, and the damage is left for the
  // decoder to find.
  std::fill(corrupt.begin() + 6, corrupt.end(), 0xFF);

  // decodeErrors tells whether the decoder must fail as well. Most rows break a protocol rule
  // around pictures that decode well, so they expect no decode errors.
  const struct {
    const char* name;
    std::function<Bytes(TestStream)> breakIt;
    std::size_t frame;
    const char* problem;
    bool decodeErrors;
  } cases[] = {
      {"unknown type byte",
       [](TestStream s) {
         return s.raw(9, {1, 2}).bytes();
       },
       7, "unknown message type 9", false},
      {"type byte 0", [](TestStream s) { return s.raw(0, {}).bytes(); }, 7, "unknown message type 0", false},
      {"picture type", [](TestStream s) { return s.raw(3, {}).bytes(); }, 7, "type 3 (picture) is never sent", false},
      {"final frame cut short",
       [](TestStream s) {
         auto bytes = s.bytes();
         // The ended event has 41 bytes of JSON. Dropping 4 leaves 37, while the header still
         // announces 41.
         bytes.resize(bytes.size() - 4);
         return bytes;
       },
       6, "header announces 41 payload bytes but only 37 follow", false},
      {"final header cut short",
       [](TestStream s) {
         auto bytes = s.bytes();
         // Three bytes of a fifth kind of header position: not enough to read a length, so the
         // stream ends inside a header.
         bytes.insert(bytes.end(), {4, 0, 0});
         return bytes;
       },
       7, "ends 3 bytes into a 5-byte frame header", false},
      {"key-frame byte 2",
       [&](TestStream s) {
         // A video payload starts with a 9-byte header. The timestamp takes bytes 0 to 7 and the
         // key-frame flag is byte 8.
         s.messages[3].payload[8] = 2;
         return s.bytes();
       },
       3, "key-frame byte is 2, not 0 or 1", false},
      {"timestamp goes back", replace(4, videoType, withKeyFlag(pics[2], 10, false)), 4,
       "timestamp 10 us is before the previous one (33333 us)", false},
      {"no config before the first key frame",
       [](TestStream s) {
         // With the config gone the key frame moves up from frame 2 to frame 1, which is where the
         // problem is expected.
         s.messages.erase(s.messages.begin() + 1);
         return s.bytes();
       },
       1, "h264 message before any config message", false},
      {"config size differs from the pictures", replace(1, configType, textBytes(configWith(config, "width", "100"))),
       2, "decoded picture is 96x64 but the config in force says 100x64", false},
      {"shape changes without a config", [&](TestStream s) { return s.videos(200'000, turned).bytes(); }, 7,
       "decoded picture is 64x96 but the config in force says 96x64", false},
      {"event is not JSON", replace(6, eventType, event("ended")), 6, "event is not a JSON object", false},
      {"event keys in the wrong order", replace(0, eventType, event(R"({"type":"state","state":"booted"})")), 0,
       "keys are not in ascending order", false},
      {"event of an unknown type", replace(6, eventType, event(R"({"state":"x","type":"status"})")), 6,
       "event type is not", false},
      {"event with an extra key", replace(6, eventType, event(R"({"reason":"x","type":"ended","x":"y"})")), 6,
       "keys other than \"reason\" and \"type\"", false},
      {"event with the wrong key for its type", replace(6, eventType, event(R"({"message":"x","type":"ended"})")), 6,
       "ended event lacks the string \"reason\"", false},
      {"event value not a string", replace(0, eventType, event(R"({"state":1,"type":"state"})")), 0,
       "state event lacks the string \"state\"", false},
      {"event not compact", replace(6, eventType, event(R"({"reason": "x","type":"ended"})")), 6, "not compact", false},
      {"solidus not escaped", replace(6, eventType, event(R"({"message":"a/b","type":"notice"})")), 6,
       "solidus is not escaped", false},
      {"plain character escaped", replace(6, eventType, event(R"({"reason":"\u0041","type":"ended"})")), 6,
       "may stand as itself is escaped", false},
      {"first message is not booted", replace(0, eventType, StreamEvent::state("Booting").json()), 0,
       "first message is not the state event \"booted\"", false},
      {"config is not JSON", replace(1, configType, textBytes("{")), 1, "config is not a JSON object", false},
      {"config lacks a key",
       replace(
           1, configType,
           textBytes(
               R"({"codec":"avc1.42c00a","height":64,"orientation":"portrait","pointHeight":32,"pointWidth":48,"width":96})")),
       1, "config lacks the key \"description\"", false},
      {"config width not an integer", replace(1, configType, textBytes(configWith(config, "width", "96.0"))), 1,
       "\"width\" is not an integer", false},
      {"config point size not a number", replace(1, configType, textBytes(configWith(config, "pointWidth", "\"48\""))),
       1, "\"pointWidth\" is not a number", false},
      {"config with an unknown orientation",
       replace(1, configType, textBytes(configWith(config, "orientation", "\"sideways\""))), 1,
       "orientation \"sideways\" is not an orientation name", false},
      {"config with an unknown key", replace(1, configType, textBytes(configWith(config, "zoom", "1"))), 1,
       "config has the unknown key \"zoom\"", false},
      {"config codec differs from the SPS",
       replace(1, configType, textBytes(configWith(config, "codec", "\"avc1.640028\""))), 2,
       "the key frame's SPS gives the codec \"avc1.42c00a\" but the config in force says \"avc1.640028\"", false},
      {"config description differs from the parameter sets",
       replace(1, configType, textBytes(configWith(config, "description", "\"AAAA\""))), 2,
       "SPS and PPS are not the decoder configuration the config in force describes", false},
      {"later key frame with parameter sets the config does not describe",
       [&](TestStream s) { return s.videos(200'000, turned).bytes(); }, 7,
       "SPS and PPS are not the decoder configuration the config in force describes", false},
      {"key frame without SPS",
       replace(2, videoType, Framing::h264Payload(0, true, test::withoutNalType(pics[0].annexB, 7))), 2,
       "key frame lacks an SPS (NAL type 7)", true},
      {"key frame without PPS",
       replace(2, videoType, Framing::h264Payload(0, true, test::withoutNalType(pics[0].annexB, 8))), 2,
       "key frame lacks a PPS (NAL type 8)", true},
      {"key flag on a frame without IDR", replace(3, videoType, withKeyFlag(pics[1], 33'333, true)), 3,
       "key frame lacks an IDR slice (NAL type 5)", false},
      {"IDR not flagged as key", replace(2, videoType, withKeyFlag(pics[0], 0, false)), 2,
       "frame marked as not a key frame carries an IDR slice", false},
      {"config followed by a frame that is not key",
       [&](TestStream s) {
         // The new config becomes frame 4 and pushes the third picture, which is not a key frame,
         // to frame 5.
         s.messages.insert(s.messages.begin() + 4, {configType, config.json()});
         return s.bytes();
       },
       5, "the h264 message after a config is not a key frame", false},
      {"a lost frame",
       [](TestStream s) {
         // Drops the picture with frame_num 2, so frame 4 now holds frame_num 3. The decoder
         // reports no error here, so the frame numbers are what gives the loss away.
         s.messages.erase(s.messages.begin() + 4);
         return s.bytes();
       },
       4, "a reference picture is missing: frame_num 3 follows the reference picture with frame_num 1", false},
      {"corrupt H.264", replace(4, videoType, Framing::h264Payload(66'666, false, corrupt)), 4, "decode error", true},
      {"video payload shorter than its header", replace(3, videoType, Bytes{0, 0, 0, 0, 0}), 3,
       "h264 payload of 5 bytes is shorter than its 9-byte header", false},
      {"video payload without Annex B", replace(3, videoType, Framing::h264Payload(33'333, false, Bytes{0x41, 0x9a})),
       3, "not in Annex B form", true},
      {"video payload with no access unit", replace(3, videoType, Framing::h264Payload(33'333, false, Bytes{})), 3,
       "carries no access unit", false},
      {"empty stream", [](TestStream) { return Bytes{}; }, 0, "the stream holds no complete frame", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // valid() is called anew for each row, so no fault carries over to the next.
    const auto report = StreamChecker::check(c.breakIt(valid()));
    EXPECT_FALSE(report.passed());
    EXPECT_TRUE(hasProblem(report, c.frame, c.problem)) << problemsOf(report);
    if (c.decodeErrors) {
      EXPECT_GE(report.decodeErrors, 1u);
    } else {
      // A broken rule alone must not be counted as a decoder failure.
      EXPECT_EQ(report.decodeErrors, 0u) << problemsOf(report);
    }
  }
}

TEST_F(StreamCheckerTest, ProblemsCarryTheFrameOffsetAndComeInStreamOrder) {
  TestStream s = valid();
  // Two faults far apart, one in the first event and one in the key-frame flag of frame 5, so that
  // the order of the problems can be checked.
  s.messages[0] = {rawValue(StreamMessageType::event), textBytes("x")};
  s.messages[5].payload[8] = 7;
  const auto report = StreamChecker::check(s.bytes());
  // Added up after the changes above, because the one-byte event moves every later frame forward.
  // An offset points at the frame's header, not at its payload.
  std::uint64_t offsetOfFive = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    offsetOfFive += Framing::headerSize + s.messages[i].payload.size();
  }
  ASSERT_TRUE(hasProblem(report, 5, "key-frame byte is 7")) << problemsOf(report);
  for (const auto& problem : report.problems) {
    if (problem.frameIndex == 5) {
      EXPECT_EQ(problem.offset, offsetOfFive);
    }
  }
  // Compares frame indexes only, so several problems at one frame may come in any order.
  EXPECT_TRUE(std::is_sorted(report.problems.begin(), report.problems.end(),
                             [](const Problem& a, const Problem& b) { return a.frameIndex < b.frameIndex; }));
}

TEST_F(StreamCheckerTest, SummaryJsonHoldsTheCountsListsAndProblems) {
  TestStream s = valid();
  s.raw(9, {});
  const auto report = StreamChecker::check(s.bytes());
  const auto json = nlohmann::json::parse(report.json());
  EXPECT_EQ(json["valid"], false);
  // The seven valid messages and the one of type 9, which is counted under "other".
  EXPECT_EQ(json["messages"]["total"], 8);
  EXPECT_EQ(json["messages"]["h264"], 4);
  EXPECT_EQ(json["messages"]["other"], 1);
  EXPECT_EQ(json["keyFrames"], 1);
  EXPECT_EQ(json["decodedFrames"], 4);
  EXPECT_EQ(json["decodeErrors"], 0);
  // Events and configs are nested as JSON objects here, whereas the report itself holds them as
  // text.
  EXPECT_EQ(json["events"][0]["state"], "booted");
  EXPECT_EQ(json["configs"][0]["width"], width);
  EXPECT_EQ(json["pictureSizes"][0]["height"], height);
  ASSERT_EQ(json["problems"].size(), 1u);
  EXPECT_EQ(json["problems"][0]["frame"], 7);
  // The added message has no payload, so its frame is just the 5-byte header at the end of the
  // stream.
  EXPECT_EQ(json["problems"][0]["offset"], s.bytes().size() - 5);
  EXPECT_EQ(json["problems"][0]["problem"], "unknown message type 9");
}

TEST_F(StreamCheckerTest, TextSummaryKeepsControlBytesOffTheTerminal) {
  TestStream s = valid();
  // The escape byte starts a terminal control sequence. The payload is not valid JSON either, yet
  // the summary must still list it as an event.
  s.messages[6] = {rawValue(StreamMessageType::event), textBytes("\x1b[2Jgone")};
  const std::string text = StreamChecker::check(s.bytes()).text();
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // The byte is shown as the four characters \x1b, and the printable rest stays as it is.
  EXPECT_NE(text.find("event: \\x1b[2Jgone"), std::string::npos) << text;
  EXPECT_NE(text.find("result: INVALID"), std::string::npos);
}

} // namespace
} // namespace vemra::checker
