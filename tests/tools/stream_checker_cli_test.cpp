/*
 * Runs the built stream-checker binary as a child process and judges it from outside: exit status,
 * text and JSON output, and the PNG files it writes. Streams are encoded in the test, then handed
 * over as a file in a temporary directory or on standard input. The fixture makes that directory
 * for each test and removes it afterwards.
 */
#include "support/child_process.hpp"
#include "support/png_decoding.hpp"
#include "test_streams.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spng.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vemra::test {
namespace {

namespace fs = std::filesystem;

constexpr int width = 96;
constexpr int height = 64;

class StreamCheckerCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable string. directory_
    // is set after it succeeds; if it fails, the test body is skipped and TearDown, which still
    // runs, finds an empty path and removes nothing.
    std::string pattern = (fs::temp_directory_path() / "stream-checker-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    if (!directory_.empty()) {
      fs::remove_all(directory_);
    }
  }

  fs::path write(const std::string& name, const Bytes& bytes) {
    const fs::path path = directory_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a child process can open the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The checker run on `arguments`, `input` on its standard input.
  static ChildResult check(std::vector<std::string> arguments, const std::string& input = "") {
    // The program comes first, as argv[0]. The list is taken by value, so the caller's arguments
    // stay as they were and a table entry can be reused.
    arguments.insert(arguments.begin(), binary("stream-checker"));
    return runChild(arguments, input);
  }

  static std::optional<DecodedPng> readPng(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator matter: without them this line would declare
    // a function instead of a vector.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return decodePng(bytes);
  }

  static std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  fs::path directory_;
};

TEST_F(StreamCheckerCliTest, ValidFileGivesExitZeroAndTheSummary) {
  const auto pictures = encodePictures(width, height, greys(3));
  const auto file = write("valid.bin", validStream(pictures, width, height).bytes());

  const ChildResult text = check({file});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("messages: 6 (config 1, h264 3, event 2, other 0)\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("decoded frames: 3\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("result: valid\n"), std::string::npos) << text.out;

  const ChildResult json = check({"--json", file});
  EXPECT_EQ(json.status, 0);
  // The whole summary must be one line with one line break, so that a script can read it line by
  // line.
  ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
  const auto summary = nlohmann::json::parse(json.out);
  EXPECT_EQ(summary["valid"], true);
  EXPECT_EQ(summary["decodedFrames"], 3);
  EXPECT_EQ(summary["events"][1]["reason"], "Input closed.");
  EXPECT_FALSE(summary.contains("arrivals"));
}

TEST_F(StreamCheckerCliTest, ReadsStandardInputAndNotesArrivals) {
  const auto pictures = encodePictures(width, height, greys(3));
  const auto file = write("valid.bin", validStream(pictures, width, height).bytes());

  // "-" stands for standard input, and the bytes are the same as those of a file run.
  const ChildResult json = check({"--timing", "--json", "-"}, contents(file));
  EXPECT_EQ(json.status, 0);
  const auto summary = nlohmann::json::parse(json.out);
  ASSERT_EQ(summary["arrivals"].size(), 3u);
  // Frames count messages, not pictures: booted is 0 and the config 1, so the first picture is
  // frame 2. The second picture is frame 3, at 33333 us.
  EXPECT_EQ(summary["arrivals"][0]["frame"], 2);
  EXPECT_EQ(summary["arrivals"][0]["keyFrame"], true);
  EXPECT_EQ(summary["arrivals"][1]["timestampMicros"], 33'333);
  EXPECT_GT(summary["arrivals"][2]["arrivalNanos"].get<std::int64_t>(), 0);

  const ChildResult text = check({"--timing", "-"}, contents(file));
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("arrival: frame 3 timestamp 33333 us key 0 at "), std::string::npos) << text.out;
}

TEST_F(StreamCheckerCliTest, WritesChosenPicturesAsPng) {
  const auto pictures = encodePictures(width, height, greys(3));
  const auto file = write("valid.bin", validStream(pictures, width, height).bytes());
  const fs::path first = directory_ / "first.png";
  const fs::path last = directory_ / "last.png";

  // --png-frame counts decoded pictures from 0, unlike the frame numbers of messages, and goes
  // together with --png. --png-last needs no index.
  const ChildResult run = check({"--png-frame", "0", "--png", first, "--png-last", last, file});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const auto& path : {first, last}) {
    SCOPED_TRACE(path);
    const auto png = readPng(path);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, width);
    EXPECT_EQ(png->height, height);
    EXPECT_EQ(png->colourType, SPNG_COLOR_TYPE_TRUECOLOR);
    EXPECT_TRUE(png->srgb);
  }
  EXPECT_NE(fs::file_size(first), 0u);
}

TEST_F(StreamCheckerCliTest, ExitStatusTellsFaultsAndBadUsageApart) {
  const auto pictures = encodePictures(width, height, greys(2));
  TestStream broken = validStream(pictures, width, height);
  // An empty message of unknown type 9 after the ended event breaks the protocol while both
  // pictures still decode.
  broken.raw(9, {});
  const auto valid = write("valid.bin", validStream(pictures, width, height).bytes());
  const auto invalid = write("broken.bin", broken.bytes());
  const fs::path unwritten = directory_ / "missing.png";

  // Status 1 means that the run started but the stream or a requested picture failed; 2 means that
  // the arguments or the input file could not be used. The PNG case fails because the directory
  // "no" does not exist.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {"a broken stream", {invalid}, 1},
      {"a picture that was never decoded", {"--png-frame", "5", "--png", unwritten, valid}, 1},
      {"a PNG that cannot be written", {"--png-last", directory_ / "no" / "such.png", valid}, 1},
      {"no stream", {}, 2},
      {"an unknown option", {"--fast", valid}, 2},
      {"a file that does not exist", {directory_ / "absent.bin"}, 2},
      {"help", {"--help"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.arguments).status, c.status);
  }
  // Asking for picture 5 of a two-picture stream must not leave an empty or partial file behind.
  EXPECT_FALSE(fs::exists(unwritten));
}

} // namespace
} // namespace vemra::test
