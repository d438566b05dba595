#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vemra::test {

// One picture of an MP4 file as FFmpeg's ffprobe decodes it.
struct Mp4Frame {
  int width = 0;
  int height = 0;
  bool keyFrame = false;
  double seconds = 0; // when it is shown
};

// What ffprobe reads in a whole MP4 file: every frame decoded, the file's
// duration, and the errors it reported (empty when it read it cleanly).
struct Mp4Probe {
  std::vector<Mp4Frame> frames;
  std::size_t samples = 0; // as the file holds them, whether they decode or not
  double durationSeconds = 0;
  std::string errors;

  // The picture sizes in order, each run of equal sizes once.
  std::vector<std::pair<int, int>> sizeRuns() const;
};

Mp4Probe probeMp4(const std::string& path);

// The picture an MP4 file shows at `seconds`, as FFmpeg decodes it: packed
// RGB rows at the picture's own size; empty when it has none there.
std::string rgbPictureAt(const std::string& path, double seconds);

} // namespace vemra::test
