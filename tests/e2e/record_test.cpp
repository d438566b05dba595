// vemra-sim-record as its users run it: real processes, a virtual device
// booted for each test, the MP4 files read back by FFmpeg's own ffprobe.
#include "support/child_process.hpp"
#include "support/log_lines.hpp"
#include "support/mp4_probe.hpp"
#include "support/process_usage.hpp"
#include "support/rgb_view.hpp"
#include "support/running_child.hpp"
#include "support/sanitizers.hpp"
#include "support/stream/stream_fixture.hpp"
#include "support/stream/stream_output.hpp"
#include "support/temporary_folder.hpp"
#include "support/upright_marker.hpp"
#include "support/virtual_device_set.hpp"

#include "core/framing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;
using test::binary;
using test::probeMp4;
using test::RunningChild;

namespace {

// Runs the recorder as a child process and judges it from outside: by its exit status, its error
// output and the MP4 file read back through probeMp4. Tests feed it in one of two ways, with
// --udid for a live virtual device or with --from for a stream. Such a stream is captured from the
// real helper by helperStream, then replayed, cut, or taken apart by piecesOfAStream and rebuilt
// with framed and video. The output path is the same throughout a test, so loops that wait for the
// file or check that it is absent depend on no earlier round having left one.
class RecordTest : public test::StreamFixture {
protected:
  // Lies in the device set's folder, which also takes the captured streams. A name may hold a
  // subfolder, but nothing here creates it.
  std::string output(const std::string& name = "out.mp4") const { return (devices_.folder() / name).string(); }

  // Started as a parent that must not lose a signal starts it: with them
  // blocked, when asked.
  static std::unique_ptr<RunningChild> record(const std::vector<std::string>& arguments,
                                              std::vector<int> heldSignals = {}) {
    std::vector<std::string> argv{binary("vemra-sim-record")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The two defaulted arguments only hold their places so that the held signals can be passed
    // after them.
    return std::make_unique<RunningChild>(argv, test::OutputPipe{}, test::StandardDescriptors{},
                                          std::move(heldSignals));
  }

  // One framed message of a stream, as the helper writes it.
  static std::string framed(StreamMessageType type, const std::string& payload) {
    // The payload is lent as a view of the string's bytes, and the framed bytes come back in a
    // container of their own.
    const Bytes bytes = Framing::frame(type, {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
    return {bytes.begin(), bytes.end()};
  }
  static std::string video(std::uint64_t timestampMicros, bool keyFrame, const std::string& annexB) {
    // Expects bare picture data. A payload taken from a captured stream already begins with 9
    // bytes for the timestamp and key flag, so callers pass substr(9) and the new values take
    // their place.
    const Bytes payload = Framing::h264Payload(
        timestampMicros, keyFrame, {reinterpret_cast<const std::uint8_t*>(annexB.data()), annexB.size()});
    return framed(StreamMessageType::h264, {payload.begin(), payload.end()});
  }

  // The pieces of a helper's stream that junk is made of: its first config,
  // its first key frame, and the first video frame after it.
  struct StreamPieces {
    // The payload alone, without its frame header, so it can be parsed as JSON and has to go
    // through framed before it is sent.
    std::string config;
    test::StreamMessage keyFrame;
    test::StreamMessage next;
  };
  // Asks for two key frames so that some video frame is sure to follow the first one, if only the
  // second key frame.
  StreamPieces piecesOfAStream() {
    StreamPieces pieces;
    for (const auto& message : test::messagesOf(helperStream(2))) {
      if (pieces.config.empty() && message.is(StreamMessageType::config)) pieces.config = message.payload;
      // Tested before the key frame is stored below. In the other order the first key frame would
      // pass this test in its own round and be taken as its own successor.
      if (pieces.keyFrame.isVideo() && message.isVideo()) {
        pieces.next = message;
        break;
      }
      // A default StreamMessage does not count as video, which is how a key frame not yet found is
      // told from one already stored.
      if (message.isKeyFrame() && !pieces.keyFrame.isVideo()) pieces.keyFrame = message;
    }
    EXPECT_FALSE(pieces.config.empty());
    EXPECT_TRUE(pieces.next.isVideo()) << "a key frame with a frame after it";
    return pieces;
  }

  // The frame count of the recorder's summary line.
  static std::size_t summaryFrames(const std::string& err) {
    std::smatch match;
    // A missing summary line gives 0, which cannot match the frame count of a file that passed
    // expectCleanFile. From "info: recorded 3.0 s, 42 frames" the result is 42.
    if (!std::regex_search(err, match, std::regex(R"(info: recorded [0-9.]+ s, ([0-9]+) frames)"))) return 0;
    return std::stoul(match[1]);
  }

  // A stream of `keyFrames` key frames of an animated device, as the helper wrote it.
  std::string helperStream(std::size_t keyFrameCount) {
    const std::string udid = device({.animate = true});
    auto helper = stream(udid, {"--max-side", "320"});
    // The first key frame comes unasked, so a count of 3 sends two requests and a count of 1 sends
    // none. Waiting for key frame i before the next request keeps two requests from being answered
    // by one key frame.
    for (std::size_t i = 1; i < keyFrameCount; ++i) {
      EXPECT_TRUE(waitForKeyFrames(*helper, i));
      helper->write(R"({"type":"keyframe"})"
                    "\n");
    }
    EXPECT_TRUE(waitForKeyFrames(*helper, keyFrameCount));
    // The end of its input makes the helper finish with status 0. Its output is read after that
    // exit, so the stream does not stop in the middle of a message.
    helper->closeInput();
    EXPECT_EQ(helper->waitForExit(patience), 0);
    return helper->out();
  }

  static void expectCleanFile(const test::Mp4Probe& probe) {
    EXPECT_EQ(probe.errors, "");
    // Guards front() below. A failed assertion returns from this function alone, and the calling
    // test runs on, so callers must not take the frames to be non-empty afterwards.
    ASSERT_FALSE(probe.frames.empty());
    EXPECT_TRUE(probe.frames.front().keyFrame);
  }
};

TEST_F(RecordTest, TwentySecondsOfAnAnimatedDeviceReadWholeWithTheirDuration) {
  // Sanitizer builds skip the tests that record for long, decode a lot or measure time.
  if (test::sanitized) GTEST_SKIP() << "slow: records 20 s; runs in the plain build";
  const std::string udid = device({.animate = true});
  auto recorder =
      record({"--udid", udid, "--output", output(), "--duration", "20", "--fps", "60", "--max-side", "640"});
  // The recording itself takes 20 s, so that time is added to the usual patience.
  ASSERT_EQ(recorder->waitForExit(patience + 20s), 0) << recorder->err();

  const auto probe = probeMp4(output());
  expectCleanFile(probe);
  // Two independent counts must agree: what the recorder says it wrote and what is read back from
  // the file.
  EXPECT_EQ(probe.frames.size(), summaryFrames(recorder->err())) << recorder->err();
  // At least 5 pictures a second on average, so more than 100, well under the 60 asked for, to
  // leave room for a slow machine.
  EXPECT_GT(probe.frames.size(), 20u * 5) << "a stream that hardly moved proves little";
  // The tolerance is one frame at 60 a second, about 0.017 s.
  EXPECT_NEAR(probe.durationSeconds, 20.0, 1.0 / 60) << recorder->err();
  EXPECT_NE(recorder->err().find("(--duration reached)\n"), std::string::npos) << recorder->err();
}

TEST_F(RecordTest, KilledRecorderLeavesItsWholeFragmentsPlayable) {
  if (test::sanitized) GTEST_SKIP() << "slow: records 10 s; runs in the plain build";
  const std::string udid = device({.animate = true});
  auto recorder = record({"--udid", udid, "--output", output(), "--fps", "60", "--max-side", "640"});
  // The first bytes in the file mark the start of the recording. Sleeping from process start
  // instead would count the start-up time and loosen the duration limits below.
  ASSERT_TRUE(test::eventually(
      [&] { return std::filesystem::exists(output()) && std::filesystem::file_size(output()) > 0; }, patience));
  std::this_thread::sleep_for(10s); // the recording the kill cuts short
  // SIGKILL cannot be caught, so the recorder gets no chance to finish the file. What plays
  // afterwards was already written as whole fragments.
  recorder->signal(SIGKILL);
  ASSERT_EQ(recorder->waitForExit(patience), 128 + SIGKILL);

  const auto probe = probeMp4(output());
  expectCleanFile(probe);
  // Fragments of about a second: all but the last one or two are there.
  EXPECT_GT(probe.durationSeconds, 7.0);
  // The sleep is 10 s, and the extra half second covers the polling and the delivery of the
  // signal.
  EXPECT_LE(probe.durationSeconds, 10.5);
}

TEST_F(RecordTest, TwoTurnsPlayAtEachPicturesOwnSize) {
  if (test::sanitized) GTEST_SKIP() << "slow: decodes a whole recording; runs in the plain build";
  const std::string udid = device({.animate = true});
  auto recorder = record({"--udid", udid, "--output", output(), "--max-side", "640"});
  // Without this wait the first turn could come before the first picture, and the opening upright
  // run would be missing from the sizes.
  ASSERT_TRUE(test::eventually(
      [&] { return std::filesystem::exists(output()) && std::filesystem::file_size(output()) > 0; }, patience));
  const auto show = [] { std::this_thread::sleep_for(1500ms); }; // pictures at one size to record
  show();
  test::VirtualDeviceSet::tool({"rotate", udid, "3"});
  show();
  test::VirtualDeviceSet::tool({"rotate", udid, "1"});
  show();
  // An orderly stop, unlike SIGKILL: the recorder finishes its file, prints its summary and exits
  // with 0.
  recorder->signal(SIGINT);
  ASSERT_EQ(recorder->waitForExit(patience), 0) << recorder->err();

  const auto probe = probeMp4(output());
  expectCleanFile(probe);
  EXPECT_EQ(probe.frames.size(), summaryFrames(recorder->err()));
  // A screen of 1170 by 2532, as in the probe reports, scaled to a longest side of 640 is 1170 *
  // 640 / 2532 = 295.7, so 296 wide. Turning it swaps the two sides, and turning back gives a
  // third run, not more of the first.
  const std::vector<std::pair<int, int>> turns{{296, 640}, {640, 296}, {296, 640}};
  EXPECT_EQ(probe.sizeRuns(), turns);
  // The middle picture of each size is upright (one sent during a turn may
  // not be yet).
  for (std::size_t first = 0, last = 0; first < probe.frames.size(); first = last) {
    while (last < probe.frames.size() && probe.frames[last].width == probe.frames[first].width) ++last;
    // The run covers the indexes from first up to but not including last; for 10 and 20 the
    // picture is 15. Comparing widths is enough to part the runs, as a turn swaps 296 and 640.
    const test::Mp4Frame& frame = probe.frames[(first + last) / 2];
    SCOPED_TRACE("picture " + std::to_string((first + last) / 2));
    const std::string rgb = test::rgbPictureAt(output(), frame.seconds);
    // Three bytes a pixel. This must stop the test, as the view below trusts the width and height
    // and would read past the end of a shorter buffer.
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(frame.width) * frame.height * 3);
    EXPECT_EQ(test::uprightProblem(
                  test::RgbView{frame.width, frame.height, reinterpret_cast<const std::uint8_t*>(rgb.data())}),
              "");
  }
}

// When nothing moves no new pictures come, so the last one has to be stretched to the end of the
// recording. A file timed by its pictures alone would be far shorter than 3 s.
TEST_F(RecordTest, StillScreenIsOneLongFrameToTheEnd) {
  if (test::sanitized) GTEST_SKIP() << "timed: its length is the stream's clock; runs in the plain build";
  const std::string udid = device();
  auto recorder = record({"--udid", udid, "--output", output(), "--duration", "3", "--max-side", "320"});
  ASSERT_EQ(recorder->waitForExit(patience), 0) << recorder->err();
  const auto probe = probeMp4(output());
  expectCleanFile(probe);
  // A few pictures at the start (the key frame asked for among them), then none.
  EXPECT_LT(probe.frames.size(), 10u);
  EXPECT_NEAR(probe.durationSeconds, 3.0, 0.05) << recorder->err();
}

TEST_F(RecordTest, StreamFileOrStandardInputBecomesTheSameRecording) {
  const std::string stream = helperStream(3);
  const std::string streamFile = output("stream.bin");
  // The temporary stream object closes at the end of this statement, so the whole file is written
  // before a recorder opens it.
  std::ofstream(streamFile, std::ios::binary) << stream;
  // Every video frame from the first key frame on, which is the first.
  const std::size_t video = test::videoMessages(stream);

  struct Case {
    std::string name;
    std::vector<std::string> from;
    std::string input;
  };
  // Both sources carry the same bytes, so both must give the same frame count. The second run
  // writes over the first one's file.
  for (const Case& source :
       std::vector<Case>{{"a file", {"--from", streamFile}, ""}, {"standard input", {"--from", "-"}, stream}}) {
    SCOPED_TRACE(source.name);
    std::vector<std::string> argv{binary("vemra-sim-record"), "--output", output()};
    argv.insert(argv.end(), source.from.begin(), source.from.end());
    const auto result = test::runChild(argv, source.input);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto probe = probeMp4(output());
    expectCleanFile(probe);
    EXPECT_EQ(probe.frames.size(), video);
    EXPECT_EQ(summaryFrames(result.err), video) << result.err;
  }
}

// A stream that breaks off, as when its writer dies, is a normal end with a warning, not an error:
// the status stays 0.
TEST_F(RecordTest, StreamCutInAFrameKeepsTheFramesBeforeIt) {
  const std::string stream = helperStream(2);
  const auto messages = test::messagesOf(stream);
  std::size_t videoBeforeCut = 0;
  for (const auto& message : messages) videoBeforeCut += message.isVideo();
  // The last video frame loses its tail, and everything after it goes.
  std::size_t end = 0;
  std::size_t lastVideoEnd = 0;
  for (const auto& message : messages) {
    // A frame is a 5-byte header, one byte of type and four of length, followed by its payload.
    // Payloads of 100 and 200 bytes end at offsets 105 and 310.
    end += 5 + message.payload.size();
    if (message.isVideo()) lastVideoEnd = end;
  }
  // Three bytes short of the last video frame's end, so its header is whole but its payload is
  // not. With an end at 310 the stream stops after 307 bytes.
  const auto result = test::runChild({binary("vemra-sim-record"), "--from", "-", "--output", output()},
                                     stream.substr(0, lastVideoEnd - 3));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("[vemra-sim-record] warn: standard input: truncated frame: "), std::string::npos)
      << result.err;
  const auto probe = probeMp4(output());
  expectCleanFile(probe);
  EXPECT_EQ(probe.frames.size(), videoBeforeCut - 1);
}

// Started with the signals blocked, as a parent that must not lose one
// starts it, it takes them all the same.
TEST_F(RecordTest, EndsWithTheSimulatorAndOnSignals) {
  struct Case {
    std::string name;
    // Given the device as well as the recorder, since the shutdown case acts on the simulator and
    // leaves the process alone.
    std::function<void(RunningChild&, const std::string& udid)> end;
    std::string why;
    // Signals blocked when the recorder starts. A blocked mask is inherited across exec, so the
    // recorder has to cope with it itself.
    std::vector<int> held;
  };
  const std::vector<int> stopSignals{SIGINT, SIGTERM};
  const std::vector<Case> cases{
      {"SIGINT", [](RunningChild& recorder, const std::string&) { recorder.signal(SIGINT); }, "(SIGINT)", {}},
      {"SIGTERM", [](RunningChild& recorder, const std::string&) { recorder.signal(SIGTERM); }, "(SIGTERM)", {}},
      {"SIGINT, started held", [](RunningChild& recorder, const std::string&) { recorder.signal(SIGINT); },
       "(SIGINT)", stopSignals},
      {"SIGTERM, started held", [](RunningChild& recorder, const std::string&) { recorder.signal(SIGTERM); },
       "(SIGTERM)", stopSignals},
      {"shutdown", [this](RunningChild&, const std::string& udid) { devices_.shutdown(udid); },
       "(The simulator shut down.)", {}},
  };
  for (const Case& ending : cases) {
    SCOPED_TRACE(ending.name);
    const std::string udid = device({.animate = true});
    auto recorder = record({"--udid", udid, "--output", output(), "--max-side", "320"}, ending.held);
    // The ending must come after the first picture. A stop before it is a failure with status 1,
    // as ASignalAtOnceEndsItWithAnErrorLine checks, where this test expects 0.
    ASSERT_TRUE(test::eventually(
        [&] { return std::filesystem::exists(output()) && std::filesystem::file_size(output()) > 0; }, patience));
    ending.end(*recorder, udid);
    ASSERT_EQ(recorder->waitForExit(patience), 0) << recorder->err();
    EXPECT_NE(recorder->err().find(ending.why + "\n"), std::string::npos) << recorder->err();
    expectCleanFile(probeMp4(output()));
    devices_.remove(udid);
    // A file left here would satisfy the next round's wait at once, and its signal could then
    // arrive before the first picture.
    std::filesystem::remove(output());
  }
}

TEST_F(RecordTest, FailuresSayWhatFailedWithTheirExitStatus) {
  // One key frame is enough. The cases that fail on writing need a picture, since without one the
  // recorder would complain of a missing key frame instead.
  const std::string stream = helperStream(1);
  const std::string missingFolder = output("missing/out.mp4");
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string input;
    int status;
    // Searched for without a line end, so it may be just the beginning of the message.
    std::string error;
  };
  // Status 2 is for a command line that is refused, where the made-up simulator X does not matter.
  // Status 1 is for a run that began and failed.
  const std::vector<Case> cases{
      {"no arguments", {}, "", 2, "give either --udid <UDID> or --from <stream file or ->."},
      {"both sources",
       {"--udid", "X", "--from", "-", "--output", output()},
       "",
       2,
       "give either --udid <UDID> or --from <stream file or ->."},
      {"no output", {"--udid", "X"}, "", 2, "--output <file.mp4> is required."},
      {"zero duration",
       {"--udid", "X", "--output", output(), "--duration", "0"},
       "",
       2,
       "--duration must be a number of seconds above 0 and at most 86400, not \"0\"."},
      {"duration of a file",
       {"--from", "-", "--output", output(), "--duration", "3"},
       "",
       2,
       "--duration, --fps and --max-side go with --udid, not with --from."},
      {"bad fps",
       {"--udid", "X", "--output", output(), "--fps", "many"},
       "",
       2,
       "--fps must be a whole number from 1 to 1000, not \"many\"."},
      {"unknown option", {"--udid", "X", "--output", output(), "--loud", "1"}, "", 2, "unknown option \"--loud\"."},
      {"unwritable output",
       {"--from", "-", "--output", missingFolder},
       stream,
       1,
       "cannot write " + missingFolder + ": No such file or directory"},
      {"missing stream file",
       {"--from", output("nothing.bin"), "--output", output()},
       "",
       1,
       "cannot read " + output("nothing.bin") + ": No such file or directory"},
      {"full disk",
       {"--from", "-", "--output", "/dev/full"},
       stream,
       1,
       "cannot write /dev/full: No space left on device; nothing was recorded"},
      {"no key frame for a device",
       {"--from", "-", "--output", "/dev/null"},
       "",
       1,
       "standard input holds no key frame to start a recording with (the end of standard input)"},
      {"no key frame",
       {"--from", "-", "--output", output()},
       "",
       1,
       "standard input holds no key frame to start a recording with (the end of standard input)"},
      {"unknown simulator",
       {"--udid", "NOT-A-UDID", "--output", output()},
       "",
       1,
       "the recording stopped before its first picture (No simulator with id NOT-A-UDID.)"},
  };
  for (const Case& failure : cases) {
    SCOPED_TRACE(failure.name);
    std::vector<std::string> argv{binary("vemra-sim-record")};
    argv.insert(argv.end(), failure.arguments.begin(), failure.arguments.end());
    const auto result = test::runChild(argv, failure.input);
    EXPECT_EQ(result.status, failure.status) << result.err;
    EXPECT_NE(result.err.find("[vemra-sim-record] error: " + failure.error), std::string::npos) << result.err;
    // Checked after every case, so a file left by one would also fail those that follow.
    EXPECT_FALSE(std::filesystem::exists(output())) << "a recording that never started leaves no file";
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null")) << "but a device stays";
  }
}

// A stream without a picture to record leaves no file, and a file that was
// at the output stays as it was.
TEST_F(RecordTest, JunkWithoutAPictureLeavesNoFileAndAnOldOneAsItWas) {
  const StreamPieces pieces = piecesOfAStream();
  const std::string config = framed(StreamMessageType::config, pieces.config);
  // One second in, in microseconds, which leaves room for the earlier timestamp of 999000 below
  // without wrapping under zero.
  const std::uint64_t start = 1'000'000;
  const std::string keyFrame = video(start, true, pieces.keyFrame.payload.substr(9));
  auto noSize = nlohmann::json::parse(pieces.config);
  // Only the width is falsified. The height keeps the helper's value, so the expected message
  // takes it from the same object.
  noSize["width"] = 0;
  struct Case {
    std::string name;
    std::string stream;
    std::string error;
  };
  // The last two cases do hold a good key frame, yet nothing counts as recorded: a frame's length
  // is known from the one after it, and here that one is bad.
  const std::vector<Case> cases{
      {"a garbage key frame", config + video(start, true, std::string(64, '\xab')),
       "the first key frame carries no parameter sets"},
      {"a config whose size lies", framed(StreamMessageType::config, noSize.dump()) + keyFrame,
       "frame 0 is a config of a 0x" + std::to_string(noSize["height"].get<int>()) +
           " picture, which no MP4 file holds"},
      {"a short h264 payload", config + keyFrame + framed(StreamMessageType::h264, "\x01\x02\x03"),
       "frame 2 is an h264 frame without a picture"},
      {"timestamps that go back", config + keyFrame + video(start - 1000, false, pieces.next.payload.substr(9)),
       "frame 2 is an h264 frame that goes back in time: its timestamp " + std::to_string(start - 1000) +
           " is not after " + std::to_string(start)},
  };
  for (const Case& junk : cases) {
    for (const bool oldFile : {false, true}) {
      SCOPED_TRACE(junk.name + (oldFile ? ", over an old file" : ""));
      // A new folder for each round, so that its listing shows what this run left and nothing
      // else.
      test::TemporaryFolder folder;
      const auto path = folder / "old.mp4";
      if (oldFile) std::ofstream(path, std::ios::binary) << "PRECIOUS";
      const auto result =
          test::runChild({binary("vemra-sim-record"), "--from", "-", "--output", path.string()}, junk.stream);
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_NE(result.err.find("[vemra-sim-record] error: " + junk.error + "; nothing was recorded\n"),
                std::string::npos)
          << result.err;
      // Compares the whole folder, not just the output path, so a working file left beside it
      // fails the test too.
      EXPECT_EQ(folder.names(), oldFile ? std::set<std::string>{"old.mp4"} : std::set<std::string>{});
      if (oldFile) {
        std::ifstream file(path, std::ios::binary);
        const std::string content(std::istreambuf_iterator<char>(file), {});
        // EXPECT_TRUE instead of EXPECT_EQ, so that a failure prints the size and not a binary
        // file.
        EXPECT_TRUE(content == "PRECIOUS") << "the old file now holds " << content.size() << " bytes";
      }
    }
  }
}

// A bad frame five seconds in: the frames before it stay in the file, the
// last fragment among them.
TEST_F(RecordTest, AnErrorKeepsWhatCameBeforeIt) {
  const StreamPieces pieces = piecesOfAStream();
  const std::string annexB = pieces.keyFrame.payload.substr(9);
  std::string stream = framed(StreamMessageType::config, pieces.config);
  // Fifty key frames 0.1 s apart, at 0.0 to 4.9 s. As key frames they need no other picture to
  // decode, so the same one can be repeated.
  for (int i = 0; i < 50; ++i) stream += video(100'000 * static_cast<std::uint64_t>(i), true, annexB);
  stream += framed(StreamMessageType::h264, "\x01\x02\x03"); // frame 51, at 5.0 s
  const std::string streamFile = output("stream.bin");
  std::ofstream(streamFile, std::ios::binary) << stream;
  const auto result = test::runChild({binary("vemra-sim-record"), "--from", streamFile, "--output", output()});
  // The status is 1 although a playable file remains, so a caller must read the message to learn
  // that something was kept.
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("[vemra-sim-record] error: frame 51 is an h264 frame without a picture; the file holds "
                            "what was recorded before\n"),
            std::string::npos)
      << result.err;
  const auto probe = probeMp4(output());
  expectCleanFile(probe);
  // All but the frame at 4.9 s, whose end the bad frame does not say.
  EXPECT_EQ(probe.samples, 49u);
  // The 49 kept samples of 0.1 s each, from 0.0 s to the start of the dropped one.
  EXPECT_NEAR(probe.durationSeconds, 4.9, 0.001);
}

// A header that announces more than any frame holds ends the recording at
// once, without waiting for (or keeping) the bytes it announces.
TEST_F(RecordTest, AFrameLongerThanAnyIsRefusedAtItsHeader) {
  const StreamPieces pieces = piecesOfAStream();
  std::string pictures = framed(StreamMessageType::config, pieces.config);
  // The config is frame 0 and the pictures are frames 1 to 10, which makes the oversized header
  // frame 11 in the message.
  for (int i = 0; i < 10; ++i) pictures += video(100'000 * static_cast<std::uint64_t>(i), true, pieces.keyFrame.payload.substr(9));
  // The explicit length makes the string exactly one header. Its four length bytes of 0xff
  // announce 4294967295, far over the limit of 67108864, which is 64 MiB.
  const std::string header("\x02\xff\xff\xff\xff", 5);
  struct Case {
    std::string name;
    std::string before;
    std::string error;
  };
  const std::vector<Case> cases{
      {"alone", "", "standard input: frame 0 announces 4294967295 payload bytes, more than the 67108864 a frame may hold; "
                    "nothing was recorded"},
      {"after pictures", pictures,
       "standard input: frame 11 announces 4294967295 payload bytes, more than the 67108864 a frame may hold; the "
       "file holds what was recorded before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check for the file below must speak of this round alone.
    std::filesystem::remove(output());
    auto recorder = record({"--from", "-", "--output", output()});
    // The 64 KiB after the header are a small part of what it announces, so a recorder that waited
    // for the rest would hang until the patience runs out.
    ASSERT_TRUE(recorder->write(c.before + header + std::string(64 * 1024, '\0')));
    // Its input stays open: only the refusal ends it.
    const auto status = recorder->waitForExit(patience);
    ASSERT_TRUE(status.has_value()) << "still waiting for the frame's bytes";
    EXPECT_EQ(*status, 1);
    EXPECT_NE(recorder->err().find("[vemra-sim-record] error: " + c.error + "\n"), std::string::npos)
        << recorder->err();
    EXPECT_EQ(std::filesystem::exists(output()), !c.before.empty());
    if (!c.before.empty()) {
      // All ten are kept, the last one too, while a malformed frame in
      // AnErrorKeepsWhatCameBeforeIt costs the picture before it.
      EXPECT_EQ(probeMp4(output()).samples, 10u); // the stream ends at the header, as a cut one does
    }
  }
}

// A signal sent as soon as the recorder runs (it started with the signals
// blocked, as a parent that must not lose one starts it) ends it with an
// error line, as one that comes later does, never by the signal itself.
TEST_F(RecordTest, ASignalAtOnceEndsItWithAnErrorLine) {
  const std::string udid = device();
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // The second case gets no input, but its input also stays open, so the signal and not the end of
  // the stream has to stop it.
  const std::vector<Case> cases{
      {{"--udid", udid, "--output", output()}, "the recording stopped before its first picture (SIGTERM)"},
      {{"--from", "-", "--output", output()}, "standard input holds no key frame to start a recording with (SIGTERM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    // Blocked from the start, a signal that arrives before the recorder is ready stays pending.
    // Unblocked, it could end the process by default action, with nothing written.
    auto recorder = record(c.arguments, {SIGINT, SIGTERM});
    recorder->signal(SIGTERM);
    const auto status = recorder->waitForExit(patience);
    ASSERT_TRUE(status.has_value()) << "the signal was lost";
    // Death by the signal itself would show as 128 + SIGTERM, which is 143.
    EXPECT_EQ(*status, 1) << recorder->err();
    EXPECT_NE(recorder->err().find("[vemra-sim-record] error: " + c.error + "\n"), std::string::npos)
        << recorder->err();
    EXPECT_FALSE(std::filesystem::exists(output()));
  }
}

// The signals are held from the recorder's first code, not only once it
// sets up for them: here it waits to open its stream (a pipe no one writes
// yet) when the signal comes, which then ends it in order.
TEST_F(RecordTest, ASignalBeforeItsSetUpWaitsForIt) {
  test::TemporaryFolder folder;
  const std::string fifo = folder / "stream.fifo";
  // Opening a FIFO for reading blocks until someone opens it for writing, which holds the recorder
  // at that point for as long as the test needs.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Started without held signals, unlike the test above, so a block seen below is the recorder's
  // own doing.
  auto recorder = record({"--from", fifo, "--output", folder / "out.mp4"});
  ASSERT_TRUE(test::eventually(
      [&] { return test::blocksSignal(recorder->pid(), SIGINT) && test::blocksSignal(recorder->pid(), SIGTERM); },
      patience))
      << "the stop signals are not held while it opens its stream";
  // Sent only after both signals are seen blocked. Earlier it could kill the process before its
  // first code had run.
  recorder->signal(SIGTERM);
  // Opening the writing end lets the recorder's open return, and closing it unwritten leaves an
  // empty stream. The error must still name SIGTERM, not the end of the input.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ::close(writer);
  ASSERT_EQ(recorder->waitForExit(patience), 1) << recorder->err();
  EXPECT_NE(recorder->err().find("[vemra-sim-record] error: " + fifo +
                                 " holds no key frame to start a recording with (SIGTERM)\n"),
            std::string::npos)
      << recorder->err();
}

} // namespace
