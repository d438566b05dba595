#pragma once

#include "support/rgb_view.hpp"

#include <string>

namespace vemra::test {

// The virtual device draws a red bar along its interface's top edge: in an
// upright picture it lies along the top rows and touches no other edge.
// Empty when the picture is upright, else what is wrong.
std::string uprightProblem(const RgbView& picture);

} // namespace vemra::test
