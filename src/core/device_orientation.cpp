/*
 * Does the quarter-turn arithmetic for device orientations. Rotation walks a four-step cycle,
 * while the turn counts and point mappings are written out per orientation and must agree with
 * each other.
 */
#include "core/device_orientation.hpp"

#include <array>
#include <cstddef>

namespace vemra {

namespace {

// Turning left steps forward through this cycle, turning right steps back.
constexpr std::array<DeviceOrientation, 4> leftTurnCycle{DeviceOrientation::portrait, DeviceOrientation::landscapeLeft,
                                                         DeviceOrientation::portraitUpsideDown,
                                                         DeviceOrientation::landscapeRight};

// Requires one of the four enumerators; each is in the cycle, which is what ends the search.
std::size_t cyclePosition(DeviceOrientation orientation) {
  std::size_t position = 0;
  while (leftTurnCycle[position] != orientation) {
    ++position;
  }
  return position;
}

} // namespace

bool isLandscape(DeviceOrientation orientation) {
  return orientation == DeviceOrientation::landscapeLeft || orientation == DeviceOrientation::landscapeRight;
}

DeviceOrientation rotated(DeviceOrientation orientation, RotateDirection direction) {
  // Three steps forward equal one back modulo 4, without unsigned underflow: portrait turned right
  // gives (0 + 3) % 4 = 3, landscapeRight.
  const std::size_t steps = direction == RotateDirection::left ? 1 : 3;
  return leftTurnCycle[(cyclePosition(orientation) + steps) % leftTurnCycle.size()];
}

int uprightQuarterTurns(DeviceOrientation orientation) {
  switch (orientation) {
  case DeviceOrientation::portrait: return 0;
  case DeviceOrientation::landscapeLeft: return 3;
  case DeviceOrientation::landscapeRight: return 1;
  case DeviceOrientation::portraitUpsideDown: return 2;
  }
  return 0;
}

// In landscapeLeft the upright picture's top left (0, 0) maps to (1, 0), the portrait screen's top
// right.
UnitPoint portraitFraction(DeviceOrientation orientation, double x, double y) {
  switch (orientation) {
  case DeviceOrientation::portrait: return {x, y};
  case DeviceOrientation::landscapeLeft: return {1 - y, x};
  case DeviceOrientation::landscapeRight: return {y, 1 - x};
  case DeviceOrientation::portraitUpsideDown: return {1 - x, 1 - y};
  }
  return {x, y};
}

} // namespace vemra
