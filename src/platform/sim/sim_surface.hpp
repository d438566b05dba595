#pragma once

#include "platform/pixels/readable_surface.hpp"
#include "virtual-sim/shared_surface.hpp"

#include <memory>

namespace vemra::platform::sim {

// A virtual device's shared screen surface as the platform's surface.
class SimSurface final : public pixels::ReadableSurface {
public:
  explicit SimSurface(std::shared_ptr<const virtual_sim::SharedSurface> shared) : shared_(std::move(shared)) {}

  std::int64_t width() const override { return shared_->width(); }
  std::int64_t height() const override { return shared_->height(); }
  std::size_t bytesPerRow() const override { return shared_->bytesPerRow(); }
  pixels::SurfaceReadLock lockForReading() const override {
    // The device's surface stays mapped for as long as the lock holds it.
    struct Hold {
      std::shared_ptr<const virtual_sim::SharedSurface> surface;
      virtual_sim::SharedSurface::ReadLock lock;
    };
    auto hold = std::make_shared<const Hold>(Hold{shared_, shared_->lockForReading()});
    const std::uint8_t* pixels = hold->lock.pixels();
    return {pixels, std::move(hold)};
  }
  std::uint32_t seed() const override { return shared_->seed(); }

  const virtual_sim::SharedSurface& shared() const { return *shared_; }

private:
  std::shared_ptr<const virtual_sim::SharedSurface> shared_;
};

} // namespace vemra::platform::sim
