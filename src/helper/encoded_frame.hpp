#pragma once

#include "core/bytes.hpp"

#include <string>

namespace vemra {

// One encoded access unit, ready for the stream.
struct EncodedFrame {
  Bytes annexB; // start codes; on a key frame every parameter set comes first
  bool keyFrame = false;
  std::string codec; // "avc1.PPCCLL" of the stream's SPS
  Bytes description; // the stream's AVC decoder configuration record
};

} // namespace vemra
