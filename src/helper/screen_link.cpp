#include "helper/screen_link.hpp"

#include "core/echoed_value.hpp"
#include "helper/helper_error.hpp"
#include "platform/library_error.hpp"

#include <functional>

namespace vemra {

// Forwards the library's callbacks to callables that are installed only once
// the link exists. The callbacks and the installation both run on the
// framebuffer's queue, so the callables need no lock. A surface reported
// before then is kept for the link: the old one is no longer drawn into; so
// is the screen's going. Damage before then needs nothing: the link's first
// reader takes the surface as it is.
class ScreenLink::Consumer final : public platform::FramebufferConsumer {
public:
  void surfaceChanged(platform::SurfaceRef surface) override {
    if (onSurface)
      onSurface(std::move(surface));
    else if (surface)
      earlySurface = std::move(surface);
  }
  void damaged() override {
    if (onDamage) onDamage();
  }
  void screenGone() override {
    if (onGone)
      onGone();
    else
      goneEarly = true;
  }

  std::function<void(platform::SurfaceRef)> onSurface;
  std::function<void()> onDamage;
  std::function<void()> onGone;
  platform::SurfaceRef earlySurface;
  bool goneEarly = false;
};

std::shared_ptr<ScreenLink> ScreenLink::start(platform::Simulator& simulator, platform::SystemLogger& logger) {
  auto consumer = std::make_shared<Consumer>();
  const auto screen = simulator.screenInfo();
  if (!screen) throw HelperError("The simulator reports no screen to stream.");

  std::shared_ptr<platform::Framebuffer> framebuffer;
  try {
    framebuffer = simulator.mainScreenFramebuffer(logger);
  } catch (const platform::LibraryError& error) {
    throw HelperError("Could not open the simulator's screen: " + echoedValue(error.what()));
  }

  auto queue = std::make_shared<platform::DispatchQueue>("vemra.sim-helper.framebuffer");
  auto surface = framebuffer->attach(consumer, queue);
  if (!surface) throw HelperError("The simulator's screen has no surface yet. Wait for it to finish booting.");

  auto link = std::make_shared<ScreenLink>(Passkey{}, *screen, std::move(framebuffer), consumer, std::move(surface));
  // Installed only now and on the callbacks' own queue. The callables never
  // keep the link alive.
  const std::weak_ptr<ScreenLink> weak = link;
  queue->sync([&] {
    consumer->onSurface = [weak](platform::SurfaceRef replacement) {
      if (const auto self = weak.lock(); self && replacement) self->recordChange(std::move(replacement));
    };
    consumer->onDamage = [weak] {
      if (const auto self = weak.lock()) self->recordChange(nullptr);
    };
    consumer->onGone = [weak] {
      if (const auto self = weak.lock()) self->recordGone();
    };
    if (consumer->earlySurface) link->recordChange(std::move(consumer->earlySurface));
    if (consumer->goneEarly) link->recordGone();
  });
  return link;
}

ScreenLink::ScreenLink(Passkey, const platform::ScreenInfo& screen, std::shared_ptr<platform::Framebuffer> framebuffer,
                       std::shared_ptr<Consumer> consumer, platform::SurfaceRef surface)
    : pixelWidth_(screen.pixelWidth), pixelHeight_(screen.pixelHeight),
      scale_(screen.scale > 0 ? static_cast<double>(screen.scale) : 1.0), framebuffer_(std::move(framebuffer)),
      consumer_(std::move(consumer)), currentSurface_(std::move(surface)) {}

ScreenLink::Snapshot ScreenLink::snapshot() const {
  const std::lock_guard guard(lock_);
  return {currentSurface_, damage_};
}

platform::SurfaceRef ScreenLink::currentSurface() const {
  const std::lock_guard guard(lock_);
  return currentSurface_;
}

void ScreenLink::setOnChange(std::function<void()> onChange) {
  auto shared = onChange ? std::make_shared<const std::function<void()>>(std::move(onChange)) : nullptr;
  const std::lock_guard guard(lock_);
  onChange_ = std::move(shared);
}

void ScreenLink::setOnGone(std::function<void()> onGone) {
  {
    const std::lock_guard guard(lock_);
    if (!gone_) {
      onGone_ = std::move(onGone);
      return;
    }
  }
  if (onGone) onGone();
}

void ScreenLink::recordGone() {
  std::function<void()> onGone;
  {
    const std::lock_guard guard(lock_);
    gone_ = true;
    onGone = std::move(onGone_);
  }
  if (onGone) onGone();
}

void ScreenLink::recordChange(platform::SurfaceRef replacement) {
  std::shared_ptr<const std::function<void()>> onChange;
  {
    const std::lock_guard guard(lock_);
    if (replacement) currentSurface_ = std::move(replacement);
    ++damage_;
    onChange = onChange_;
  }
  if (onChange) (*onChange)();
}

} // namespace vemra
