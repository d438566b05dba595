#pragma once

#include "helper/key_frame_source.hpp"

#include <atomic>

namespace vemra::test {

// Counts the key frames asked for.
class FakeKeyFrameSource final : public KeyFrameSource {
public:
  void requestKeyFrame() override { ++requests_; }
  int requests() const { return requests_.load(); }

private:
  std::atomic<int> requests_{0};
};

} // namespace vemra::test
