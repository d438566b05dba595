#pragma once

#include "platform/image_renderer.hpp"

#include <mutex>
#include <vector>

namespace vemra::test {

// An image renderer that keeps what it was asked to render and fails on
// cue. Its "PNG" is the three letters png and the number of turns.
class FakeImageRenderer : public platform::ImageRenderer {
public:
  struct Call {
    const platform::Surface* surface = nullptr; // only to compare; it may be gone
    int clockwiseQuarterTurns = 0;
  };

  std::optional<std::vector<std::uint8_t>> png(const platform::Surface& surface, int clockwiseQuarterTurns) override;

  // Later calls answer absent.
  void fail();
  std::vector<Call> calls() const;

private:
  mutable std::mutex lock_;
  bool failing_ = false;
  std::vector<Call> calls_;
};

} // namespace vemra::test
