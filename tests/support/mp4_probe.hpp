#pragma once

#include <string>
#include <vector>

namespace vemra::test {

// One picture of an MP4 file as FFmpeg's ffprobe decodes it.
struct Mp4Frame {
  int width = 0;
  int height = 0;
  bool keyFrame = false;
};

// What ffprobe reads in a whole MP4 file: every frame decoded, the file's
// duration, and the errors it reported (empty when it read it cleanly).
struct Mp4Probe {
  std::vector<Mp4Frame> frames;
  double durationSeconds = 0;
  std::string errors;

  // The picture sizes in order, each run of equal sizes once.
  std::vector<std::pair<int, int>> sizeRuns() const;
};

Mp4Probe probeMp4(const std::string& path);

} // namespace vemra::test
