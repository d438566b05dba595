#pragma once

#include "core/bytes.hpp"
#include "helper/arguments.hpp"
#include "helper/simulator_access.hpp"
#include "platform/image_renderer.hpp"

namespace vemra {

// The screenshot command up to its output, over the given library and
// renderer: the booted simulator's screen as a PNG turned upright, by the
// --orientation option when it names one, else by the simulator's own
// orientation (portrait when that cannot be read). The screen link is
// detached again before this returns or throws. Throws HelperError, or the
// library's own error, with the message for the user.
Bytes screenshotPng(SimulatorAccess::Frameworks& access, platform::ImageRenderer& renderer, const Arguments& arguments);

} // namespace vemra
