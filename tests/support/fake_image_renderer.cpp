/*
 * Records render requests under a mutex and answers with a tiny made-up image, or with nothing
 * once fail() was called.
 */
#include "support/fake_image_renderer.hpp"

namespace vemra::test {

std::optional<std::vector<std::uint8_t>> FakeImageRenderer::png(const platform::Surface& surface,
                                                                int clockwiseQuarterTurns) {
  std::lock_guard guard(lock_);
  // Recorded before the failure check, so calls() also lists the requests that failed.
  calls_.push_back({&surface, clockwiseQuarterTurns});
  if (failing_) return std::nullopt;
  return std::vector<std::uint8_t>{'p', 'n', 'g', static_cast<std::uint8_t>(clockwiseQuarterTurns)};
}

void FakeImageRenderer::fail() {
  std::lock_guard guard(lock_);
  failing_ = true;
}

std::vector<FakeImageRenderer::Call> FakeImageRenderer::calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

} // namespace vemra::test
