#include "test_streams.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spng.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vemra::test {
namespace {

namespace fs = std::filesystem;

constexpr int width = 96;
constexpr int height = 64;

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command line, collecting its standard output.
CommandResult runShell(const std::string& command) {
  CommandResult run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    run.output.append(buffer, count);
  }
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string quotedPath(const fs::path& path) { return "'" + path.string() + "'"; }

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t colourType = 0;
  bool srgb = false;
};

std::optional<PngSize> readPngSize(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
  spng_ihdr header{};
  if (bytes.empty() || spng_set_png_buffer(context.get(), bytes.data(), bytes.size()) != 0 ||
      spng_get_ihdr(context.get(), &header) != 0) {
    return std::nullopt;
  }
  std::uint8_t intent = 0;
  const bool srgb = spng_get_srgb(context.get(), &intent) == 0;
  return PngSize{header.width, header.height, header.color_type, srgb};
}

class StreamCheckerCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* bin = std::getenv("VEMRA_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "VEMRA_BIN_DIR is not set";
    program_ = fs::path(bin) / "stream-checker";
    ASSERT_TRUE(fs::exists(program_)) << program_;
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
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  CommandResult check(const std::string& arguments) {
    return runShell(quotedPath(program_) + " " + arguments + " 2>/dev/null");
  }

  fs::path program_;
  fs::path directory_;
};

TEST_F(StreamCheckerCliTest, ValidFileGivesExitZeroAndTheSummary) {
  const auto pictures = encodePictures(width, height, greys(3));
  const auto file = write("valid.bin", validStream(pictures, width, height).bytes());

  const CommandResult text = check(quotedPath(file));
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.output.find("messages: 6 (config 1, h264 3, event 2, other 0)\n"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("decoded frames: 3\n"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("result: valid\n"), std::string::npos) << text.output;

  const CommandResult json = check("--json " + quotedPath(file));
  EXPECT_EQ(json.status, 0);
  ASSERT_EQ(std::count(json.output.begin(), json.output.end(), '\n'), 1) << json.output;
  const auto summary = nlohmann::json::parse(json.output);
  EXPECT_EQ(summary["valid"], true);
  EXPECT_EQ(summary["decodedFrames"], 3);
  EXPECT_EQ(summary["events"][1]["reason"], "Input closed.");
  EXPECT_FALSE(summary.contains("arrivals"));
}

TEST_F(StreamCheckerCliTest, ReadsStandardInputAndNotesArrivals) {
  const auto pictures = encodePictures(width, height, greys(3));
  const auto file = write("valid.bin", validStream(pictures, width, height).bytes());

  const CommandResult json = check("--timing --json - < " + quotedPath(file));
  EXPECT_EQ(json.status, 0);
  const auto summary = nlohmann::json::parse(json.output);
  ASSERT_EQ(summary["arrivals"].size(), 3u);
  EXPECT_EQ(summary["arrivals"][0]["frame"], 2);
  EXPECT_EQ(summary["arrivals"][0]["keyFrame"], true);
  EXPECT_EQ(summary["arrivals"][1]["timestampMicros"], 33'333);
  EXPECT_GT(summary["arrivals"][2]["arrivalNanos"].get<std::int64_t>(), 0);

  const CommandResult text = check("--timing - < " + quotedPath(file));
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.output.find("arrival: frame 3 timestamp 33333 us key 0 at "), std::string::npos) << text.output;
}

TEST_F(StreamCheckerCliTest, WritesChosenPicturesAsPng) {
  const auto pictures = encodePictures(width, height, greys(3));
  const auto file = write("valid.bin", validStream(pictures, width, height).bytes());
  const fs::path first = directory_ / "first.png";
  const fs::path last = directory_ / "last.png";

  const CommandResult run =
      check("--png-frame 0 --png " + quotedPath(first) + " --png-last " + quotedPath(last) + " " + quotedPath(file));
  EXPECT_EQ(run.status, 0) << run.output;
  for (const auto& path : {first, last}) {
    SCOPED_TRACE(path);
    const auto size = readPngSize(path);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, std::uint32_t{width});
    EXPECT_EQ(size->height, std::uint32_t{height});
    EXPECT_EQ(size->colourType, SPNG_COLOR_TYPE_TRUECOLOR);
    EXPECT_TRUE(size->srgb);
  }
  EXPECT_NE(fs::file_size(first), 0u);
}

TEST_F(StreamCheckerCliTest, ExitStatusTellsFaultsAndBadUsageApart) {
  const auto pictures = encodePictures(width, height, greys(2));
  TestStream broken = validStream(pictures, width, height);
  broken.raw(9, {});
  const auto valid = write("valid.bin", validStream(pictures, width, height).bytes());
  const auto invalid = write("broken.bin", broken.bytes());
  const fs::path unwritten = directory_ / "missing.png";

  const struct {
    const char* name;
    std::string arguments;
    int status;
  } cases[] = {
      {"a broken stream", quotedPath(invalid), 1},
      {"a picture that was never decoded", "--png-frame 5 --png " + quotedPath(unwritten) + " " + quotedPath(valid), 1},
      {"a PNG that cannot be written",
       "--png-last " + quotedPath(directory_ / "no" / "such.png") + " " + quotedPath(valid), 1},
      {"no stream", "", 2},
      {"an unknown option", "--fast " + quotedPath(valid), 2},
      {"a file that does not exist", quotedPath(directory_ / "absent.bin"), 2},
      {"help", "--help", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.arguments).status, c.status);
  }
  EXPECT_FALSE(fs::exists(unwritten));
}

} // namespace
} // namespace vemra::test
