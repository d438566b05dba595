/*
 * Swaps the orientation atomically and calls the subscriber only when the new value differs from
 * the old.
 */
#include "helper/picture_orientation.hpp"

namespace vemra {

void PictureOrientation::set(DeviceOrientation orientation) {
  if (current_.exchange(orientation, std::memory_order_acq_rel) == orientation) return;
  OnChange onChange;
  {
    // The callback is copied out so that it runs without the lock and may itself call
    // setOnChange().
    const std::lock_guard guard(lock_);
    onChange = onChange_;
  }
  if (onChange) onChange();
}

void PictureOrientation::setOnChange(OnChange onChange) {
  const std::lock_guard guard(lock_);
  onChange_ = std::move(onChange);
}

} // namespace vemra
