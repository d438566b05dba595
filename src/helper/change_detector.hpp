#pragma once

#include "helper/screen_link.hpp"
#include "platform/surface.hpp"

#include <cstdint>
#include <optional>

namespace vemra {

// Tells from successive samples of the screen link whether the picture
// changed: the surface's seed moves with every drawing, the link's counter
// with every new surface and damage report, and either moving is a change.
// But a drawing moves the seed at once and its report comes a little later,
// so a sample may take a picture whose report is still on its way. That
// report, arriving alone, is no change, or the picture would be encoded
// twice. A report is matched only to a drawing seen on the same surface, and
// at most one is held owed: a drawing whose report never comes can hide one
// later report that came without a seed change, no more.
class ChangeDetector {
public:
  // The first sample, and the first after forget(), is a change.
  bool changed(const ScreenLink::Snapshot& sample);
  void forget();
  // Whether two samples ever differed: the screen is known to report changes.
  bool proven() const { return proven_; }

private:
  struct Sample {
    platform::SurfaceRef surface;
    std::uint32_t seed = 0;
    std::uint32_t damage = 0; // the counter's low half
  };

  bool follows(const Sample& previous, const Sample& current);

  std::optional<Sample> last_;
  bool reportOwed_ = false; // a drawing was seen before its report
  bool proven_ = false;
};

} // namespace vemra
