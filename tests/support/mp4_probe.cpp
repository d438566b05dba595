/*
 * Reads an MP4 file back by running the FFmpeg tools as child processes and parsing what they
 * print. probeMp4 runs ffprobe twice, once as JSON for the frames and the duration and once as CSV
 * for the packets, while rgbPictureAt takes one decoded picture from ffmpeg's standard output.
 * Nothing is kept between calls.
 */
#include "support/mp4_probe.hpp"

#include "support/child_process.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vemra::test {

std::vector<std::pair<int, int>> Mp4Probe::sizeRuns() const {
  std::vector<std::pair<int, int>> runs;
  for (const Mp4Frame& frame : frames) {
    // Only the last run is compared, so a size that comes back starts a new run: sizes A, A, B, A
    // give A, B, A.
    if (runs.empty() || runs.back() != std::pair(frame.width, frame.height))
      runs.emplace_back(frame.width, frame.height);
  }
  return runs;
}

Mp4Probe probeMp4(const std::string& path) {
  const ChildResult result = runChild({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                       "format=duration:frame=width,height,key_frame,pts_time", "-of", "json", path});
  Mp4Probe probe;
  probe.errors = result.err;
  if (result.status != 0) probe.errors += "ffprobe exited with " + std::to_string(result.status);
  // With exceptions off, broken output parses to a discarded value, which is no object: the caller
  // then gets the errors and no frames.
  const auto json = nlohmann::json::parse(result.out, nullptr, false);
  if (!json.is_object()) return probe;
  for (const auto& frame : json.value("frames", nlohmann::json::array())) {
    probe.frames.push_back({.width = frame.value("width", 0),
                            .height = frame.value("height", 0),
                            .keyFrame = frame.value("key_frame", 0) == 1,
                            .seconds = std::stod(frame.value("pts_time", "0"))});
  }
  // A line for each packet: asked with the frames, they would come mixed.
  const std::string packets =
      runChild({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "packet=pts", "-of", "csv=p=0", path}).out;
  probe.samples = static_cast<std::size_t>(std::count(packets.begin(), packets.end(), '\n'));
  // ffprobe prints times as JSON strings, hence the string default and the conversion.
  probe.durationSeconds = std::stod(json.value("format", nlohmann::json::object()).value("duration", "0"));
  return probe;
}

// A seek, not a frame number: FFmpeg's filters count frames afresh at every
// change of size.
std::string rgbPictureAt(const std::string& path, double seconds) {
  const ChildResult result = runChild({"/usr/bin/ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", path,
                                       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  return result.status == 0 ? result.out : std::string();
}

} // namespace vemra::test
