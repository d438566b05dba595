#pragma once

namespace vemra {

// What the input may ask of the video: a key frame, never a wait.
class KeyFrameSource {
public:
  virtual ~KeyFrameSource() = default;
  // Queues the request and returns at once.
  virtual void requestKeyFrame() = 0;
};

} // namespace vemra
