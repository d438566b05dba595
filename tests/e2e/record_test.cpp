// vemra-sim-record as its users run it: real processes, a virtual device
// booted for each test, the MP4 files read back by FFmpeg's own ffprobe.
#include "support/child_process.hpp"
#include "support/log_lines.hpp"
#include "support/mp4_probe.hpp"
#include "support/rgb_view.hpp"
#include "support/running_child.hpp"
#include "support/sanitizers.hpp"
#include "support/stream/stream_fixture.hpp"
#include "support/stream/stream_output.hpp"
#include "support/upright_marker.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;
using test::binary;
using test::probeMp4;
using test::RunningChild;

namespace {

// Adds the recorder's side to the stream fixture. A test runs the recorder on a live device or on
// bytes captured by helperStream, waits for its exit, and then checks the finished file against
// the summary on standard error.
class RecordTest : public test::StreamFixture {
protected:
  // The same name gives the same path throughout a test, so the cases of a loop meet each other's
  // out.mp4 unless it is removed between them.
  std::string output(const std::string& name = "out.mp4") const { return (devices_.folder() / name).string(); }

  // Returns while the recorder is still running, so the test can turn the device or send a signal
  // meanwhile. Tests that feed standard input use runChild instead, which waits for the end.
  static std::unique_ptr<RunningChild> record(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{binary("vemra-sim-record")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<RunningChild>(argv);
  }

  // The frame count of the recorder's summary line.
  static std::size_t summaryFrames(const std::string& err) {
    std::smatch match;
    // From "info: recorded 20.0 s, 1180 frames" the group yields 1180. A missing summary counts as
    // 0, which never equals the frame count of a file that passed expectCleanFile.
    if (!std::regex_search(err, match, std::regex(R"(info: recorded [0-9.]+ s, ([0-9]+) frames)"))) return 0;
    return std::stoul(match[1]);
  }

  // A stream of `keyFrames` key frames of an animated device, as the helper wrote it.
  std::string helperStream(std::size_t keyFrameCount) {
    const std::string udid = device({.animate = true});
    auto helper = stream(udid, {"--max-side", "320"});
    // The first key frame comes unasked, and each further one is requested only after the one
    // before has arrived, so one key frame cannot answer two requests. For a count of 3: wait for
    // 1, ask, wait for 2, ask, then wait for 3 below.
    for (std::size_t i = 1; i < keyFrameCount; ++i) {
      EXPECT_TRUE(waitForKeyFrames(*helper, i));
      helper->write(R"({"type":"keyframe"})"
                    "\n");
    }
    EXPECT_TRUE(waitForKeyFrames(*helper, keyFrameCount));
    // The end of its input is what makes the helper finish. Its output is taken only after the
    // exit, so no bytes are still on their way.
    helper->closeInput();
    EXPECT_EQ(helper->waitForExit(patience), 0);
    return helper->out();
  }

  static void expectCleanFile(const test::Mp4Probe& probe) {
    EXPECT_EQ(probe.errors, "");
    // An ASSERT and not an EXPECT, because front() of an empty vector is undefined. The first
    // frame must be a key frame, since a decoder has nothing earlier to build any other frame on.
    ASSERT_FALSE(probe.frames.empty());
    EXPECT_TRUE(probe.frames.front().keyFrame);
  }
};

TEST_F(RecordTest, TwentySecondsOfAnAnimatedDeviceReadWholeWithTheirDuration) {
  if (test::sanitized) GTEST_SKIP() << "slow: records 20 s; runs in the plain build";
  const std::string udid = device({.animate = true});
  auto recorder =
      record({"--udid", udid, "--output", output(), "--duration", "20", "--fps", "60", "--max-side", "640"});
  // The 20 seconds of recording come on top of the usual patience, which is left for starting up
  // and finishing.
  ASSERT_EQ(recorder->waitForExit(patience + 20s), 0) << recorder->err();

  const auto probe = probeMp4(output());
  expectCleanFile(probe);
  // How many pictures a device yields varies from run to run, so the file is held against the
  // recorder's own count and not a fixed number.
  EXPECT_EQ(probe.frames.size(), summaryFrames(recorder->err())) << recorder->err();
  // That is more than 100 pictures, an average of five a second, far below the 60 asked for, so a
  // slow machine still passes.
  EXPECT_GT(probe.frames.size(), 20u * 5) << "a stream that hardly moved proves little";
  // The tolerance is one frame at 60 fps, about 0.017 s.
  EXPECT_NEAR(probe.durationSeconds, 20.0, 1.0 / 60) << recorder->err();
  EXPECT_NE(recorder->err().find("(--duration reached)\n"), std::string::npos) << recorder->err();
}

TEST_F(RecordTest, KilledRecorderLeavesItsWholeFragmentsPlayable) {
  if (test::sanitized) GTEST_SKIP() << "slow: records 10 s; runs in the plain build";
  const std::string udid = device({.animate = true});
  auto recorder = record({"--udid", udid, "--output", output(), "--fps", "60", "--max-side", "640"});
  // A file with bytes in it shows that the recording is under way. Existence is tested first
  // because file_size throws for a missing file.
  ASSERT_TRUE(test::eventually(
      [&] { return std::filesystem::exists(output()) && std::filesystem::file_size(output()) > 0; }, patience));
  std::this_thread::sleep_for(10s); // the recording the kill cuts short
  // SIGKILL cannot be caught, so the recorder gets no chance to finish the file: whatever plays
  // was already complete on its own when the process died.
  recorder->signal(SIGKILL);
  ASSERT_EQ(recorder->waitForExit(patience), 128 + SIGKILL);

  const auto probe = probeMp4(output());
  expectCleanFile(probe);
  // Fragments of about a second: all but the last one or two are there.
  EXPECT_GT(probe.durationSeconds, 7.0);
  // The upper bound leaves half a second for what was recorded between the first bytes and the
  // start of the sleep.
  EXPECT_LE(probe.durationSeconds, 10.5);
}

TEST_F(RecordTest, TwoTurnsPlayAtEachPicturesOwnSize) {
  if (test::sanitized) GTEST_SKIP() << "slow: decodes a whole recording; runs in the plain build";
  const std::string udid = device({.animate = true});
  // Without --duration the recording runs until the SIGINT below, however long the two turns take.
  auto recorder = record({"--udid", udid, "--output", output(), "--max-side", "640"});
  ASSERT_TRUE(test::eventually(
      [&] { return std::filesystem::exists(output()) && std::filesystem::file_size(output()) > 0; }, patience));
  const auto show = [] { std::this_thread::sleep_for(1500ms); }; // pictures at one size to record
  show();
  test::VirtualDeviceSet::tool({"rotate", udid, "3"});
  show();
  test::VirtualDeviceSet::tool({"rotate", udid, "1"});
  show();
  recorder->signal(SIGINT);
  ASSERT_EQ(recorder->waitForExit(patience), 0) << recorder->err();

  const auto probe = probeMp4(output());
  expectCleanFile(probe);
  EXPECT_EQ(probe.frames.size(), summaryFrames(recorder->err()));
  // The longer side is held to 640: a 1170 by 2532 screen scales to about 295.7 by 640, hence 296.
  // Orientation 3 swaps the sides and orientation 1 swaps them back. A stray picture of another
  // size would add a run and fail the comparison.
  const std::vector<std::pair<int, int>> turns{{296, 640}, {640, 296}, {296, 640}};
  EXPECT_EQ(probe.sizeRuns(), turns);
  // The middle picture of each size is upright (one sent during a turn may
  // not be yet).
  for (std::size_t first = 0, last = 0; first < probe.frames.size(); first = last) {
    while (last < probe.frames.size() && probe.frames[last].width == probe.frames[first].width) ++last;
    // The run goes from first up to, but not including, last, and its middle is farthest from both
    // turns. For a run of pictures 0 to 39, last is 40 and picture 20 is taken. Comparing widths
    // is enough to find the run, as 296 and 640 differ.
    const test::Mp4Frame& frame = probe.frames[(first + last) / 2];
    SCOPED_TRACE("picture " + std::to_string((first + last) / 2));
    const std::string rgb = test::rgbPictureAt(output(), frame.seconds);
    // Three bytes a pixel: 296 by 640 needs 568320. This is an ASSERT because the view below is
    // given a bare pointer and no length, so a short picture would be read past its end.
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(frame.width) * frame.height * 3);
    EXPECT_EQ(test::uprightProblem(
                  test::RgbView{frame.width, frame.height, reinterpret_cast<const std::uint8_t*>(rgb.data())}),
              "");
  }
}

TEST_F(RecordTest, StillScreenIsOneLongFrameToTheEnd) {
  if (test::sanitized) GTEST_SKIP() << "timed: its length is the stream's clock; runs in the plain build";
  // Not animated, so after the start the screen gives the recorder nothing new to write.
  const std::string udid = device();
  auto recorder = record({"--udid", udid, "--output", output(), "--duration", "3", "--max-side", "320"});
  ASSERT_EQ(recorder->waitForExit(patience), 0) << recorder->err();
  const auto probe = probeMp4(output());
  expectCleanFile(probe);
  // A few pictures at the start (the key frame asked for among them), then none.
  EXPECT_LT(probe.frames.size(), 10u);
  // The last picture has to be held until the recording ends. If its length were not stretched,
  // the file would end near its start, where the last picture arrived.
  EXPECT_NEAR(probe.durationSeconds, 3.0, 0.05) << recorder->err();
}

TEST_F(RecordTest, StreamFileOrStandardInputBecomesTheSameRecording) {
  const std::string stream = helperStream(3);
  const std::string streamFile = output("stream.bin");
  // The temporary stream is closed at the end of this statement, so the whole file is there before
  // the recorder opens it.
  std::ofstream(streamFile, std::ios::binary) << stream;
  // Every video frame from the first key frame on, which is the first.
  const std::size_t video = test::videoMessages(stream);

  struct Case {
    std::string name;
    std::vector<std::string> from;
    std::string input;
  };
  // Both sources carry the same captured bytes, so both recordings must hold exactly as many
  // frames as the stream has video messages.
  for (const Case& source :
       std::vector<Case>{{"a file", {"--from", streamFile}, ""}, {"standard input", {"--from", "-"}, stream}}) {
    SCOPED_TRACE(source.name);
    std::vector<std::string> argv{binary("vemra-sim-record"), "--output", output()};
    argv.insert(argv.end(), source.from.begin(), source.from.end());
    // The second case finds the out.mp4 of the first still in place, so it also shows that an
    // existing file is replaced and not added to.
    const auto result = test::runChild(argv, source.input);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto probe = probeMp4(output());
    expectCleanFile(probe);
    EXPECT_EQ(probe.frames.size(), video);
    EXPECT_EQ(summaryFrames(result.err), video) << result.err;
  }
}

TEST_F(RecordTest, StreamCutInAFrameKeepsTheFramesBeforeIt) {
  const std::string stream = helperStream(2);
  const auto messages = test::messagesOf(stream);
  std::size_t videoBeforeCut = 0;
  for (const auto& message : messages) videoBeforeCut += message.isVideo();
  // The last video frame loses its tail, and everything after it goes.
  std::size_t end = 0;
  std::size_t lastVideoEnd = 0;
  for (const auto& message : messages) {
    // Each message takes 5 bytes ahead of its payload, and end is the offset just past it. With
    // payloads of 10, 100 (video) and 20 bytes, end goes 15, 120, 145 and lastVideoEnd stays at
    // 120, so the stream is cut at 117, inside the video frame.
    end += 5 + message.payload.size();
    if (message.isVideo()) lastVideoEnd = end;
  }
  const auto result = test::runChild({binary("vemra-sim-record"), "--from", "-", "--output", output()},
                                     stream.substr(0, lastVideoEnd - 3));
  // A stream that breaks off is a warning and not a failure: the recorder finishes the file and
  // exits with 0.
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("[vemra-sim-record] warn: standard input: truncated frame: "), std::string::npos)
      << result.err;
  const auto probe = probeMp4(output());
  expectCleanFile(probe);
  // Only the cut frame is lost.
  EXPECT_EQ(probe.frames.size(), videoBeforeCut - 1);
}

TEST_F(RecordTest, EndsWithTheSimulatorAndOnSignals) {
  struct Case {
    std::string name;
    // Gets both the process and the UDID, because two of the endings act on the recorder and the
    // third on its device.
    std::function<void(RunningChild&, const std::string& udid)> end;
    std::string why;
  };
  const std::vector<Case> cases{
      {"SIGINT", [](RunningChild& recorder, const std::string&) { recorder.signal(SIGINT); }, "(SIGINT)"},
      {"SIGTERM", [](RunningChild& recorder, const std::string&) { recorder.signal(SIGTERM); }, "(SIGTERM)"},
      {"shutdown", [this](RunningChild&, const std::string& udid) { devices_.shutdown(udid); },
       "(The simulator shut down.)"},
  };
  for (const Case& ending : cases) {
    SCOPED_TRACE(ending.name);
    // Each case boots its own device, since the last one shuts its device down.
    const std::string udid = device({.animate = true});
    auto recorder = record({"--udid", udid, "--output", output(), "--max-side", "320"});
    // The ending must fall inside a recording. Before the first picture there would be nothing to
    // finish, and the recorder would report a failure, as it does for an unknown simulator in the
    // next test.
    ASSERT_TRUE(test::eventually(
        [&] { return std::filesystem::exists(output()) && std::filesystem::file_size(output()) > 0; }, patience));
    ending.end(*recorder, udid);
    // A signal is a normal way to end a recording, so the status is 0 and not 128 plus the
    // signal's number.
    ASSERT_EQ(recorder->waitForExit(patience), 0) << recorder->err();
    EXPECT_NE(recorder->err().find(ending.why + "\n"), std::string::npos) << recorder->err();
    expectCleanFile(probeMp4(output()));
    devices_.remove(udid);
    // A file left behind would satisfy the next case's wait at once, and its recorder could be
    // ended before it had written anything.
    std::filesystem::remove(output());
  }
}

TEST_F(RecordTest, FailuresSayWhatFailedWithTheirExitStatus) {
  // One key frame is enough, because the cases that use this stream must fail on their output and
  // not for want of a picture.
  const std::string stream = helperStream(1);
  // The folder is never created, so opening the file fails although the set's own folder exists.
  const std::string missingFolder = output("missing/out.mp4");
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string error;
  };
  // Status 2 stands for arguments that cannot be used, 1 for a run that failed. The cases with the
  // UDID X all get 2, so they are refused before any simulator is looked up. On Linux /dev/full
  // can be opened but fails each write for lack of space, which gives a full disk without filling
  // one.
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
       "cannot write /dev/full: No space left on device; the file holds what was recorded before"},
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
    // Only the error's beginning is matched and it may stand anywhere on standard error, so other
    // log lines do not disturb the case.
    EXPECT_NE(result.err.find("[vemra-sim-record] error: " + failure.error), std::string::npos) << result.err;
    // Checked after every case, so a file left by one would also fail those after it.
    EXPECT_FALSE(std::filesystem::exists(output())) << "a recording that never started leaves no file";
    // Clearing away an output without pictures must spare anything that is not a regular file. Two
    // cases name a device as their output, and /dev/null must still be one afterwards.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null")) << "but a device stays";
  }
}

} // namespace
