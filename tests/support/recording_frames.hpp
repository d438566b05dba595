#pragma once

#include "core/frame_reader.hpp"

#include <cstddef>

namespace vemra::test {

// Frames of a helper's stream for the tests of what records it, without a
// helper: a config of a 590x1280 picture, and video frames whose access
// units carry that picture's parameter sets (on a key frame) in front of a
// filler slice, which a muxer does not read.
RawFrame recordingConfigFrame();
// A video frame of `size` bytes of slice at `seconds` into the stream.
RawFrame recordingVideoFrame(double seconds, bool keyFrame, std::size_t size);

} // namespace vemra::test
