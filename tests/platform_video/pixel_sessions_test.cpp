// Rotation, scaling, conversion, buffers and the pool of the stand-in.
#include "picture.hpp"
#include "platform/video/memory_pixel_buffer.hpp"
#include "platform/video/surface_pixel_buffer.hpp"
#include "platform/video_toolbox.hpp"

#include <gtest/gtest.h>

using namespace vemra;
using namespace vemra::platform;
using vemra::test::expectColour;
using vemra::test::quadrantColours;
using vemra::test::quadrantSurface;
using vemra::test::Rgb;

namespace {

// The buffers the sessions write into are the stand-in's own, in memory.
video::PixelPlane planeOf(const PixelBuffer& buffer, int index) {
  return dynamic_cast<const video::MemoryPixelBuffer&>(buffer).plane(index);
}

// Rows lie bytesPerRow apart, which need not be width * 4, and a pixel's bytes run blue, green,
// red, so they are read in reverse to fill Rgb.
Rgb bgraAt(const PixelBuffer& buffer, std::int64_t x, std::int64_t y) {
  const video::PixelPlane plane = planeOf(buffer, 0);
  const std::uint8_t* p =
      plane.data + static_cast<std::size_t>(y) * plane.bytesPerRow + static_cast<std::size_t>(x) * 4;
  return {p[2], p[1], p[0]};
}

// Where each corner of the source picture must end up, checked a little inside each corner.
void expectCorners(const PixelBuffer& buffer, std::array<int, 4> quadrants, int tolerance, const std::string& name) {
  // For an 80 x 40 buffer the samples lie at x 3 and 76 and y 3 and 36, clear of the outermost
  // pixels. A side must be at least 8 pixels long for both samples to fall in their own quadrants.
  const std::int64_t w = buffer.width(), h = buffer.height(), inset = 3;
  const std::int64_t xs[2] = {inset, w - 1 - inset}, ys[2] = {inset, h - 1 - inset};
  // Corners count as in quadrantColours: corner 2 has 2 % 2 = 0 and 2 / 2 = 1, so left and bottom.
  for (int corner = 0; corner < 4; ++corner) {
    expectColour(bgraAt(buffer, xs[corner % 2], ys[corner / 2]), quadrantColours[quadrants[corner]], tolerance,
                 name + " corner " + std::to_string(corner));
  }
}

// ASSERT macros return without a value and cannot stand in a function with a result, so a failure
// is recorded with EXPECT and the caller goes on.
PixelBufferRef wrap(const SurfaceRef& surface) {
  auto [status, buffer] = videoToolbox().createPixelBufferWithSurface(surface);
  EXPECT_EQ(status, videoStatus::ok);
  return buffer;
}

PixelBufferRef newBuffer(std::int64_t width, std::int64_t height, PixelFormat format) {
  auto [status, buffer] = videoToolbox().createPixelBuffer(width, height, format);
  EXPECT_EQ(status, videoStatus::ok);
  return buffer;
}

} // namespace

TEST(PixelRotation, TurnsEachCornerWhereTheRotationSays) {
  struct Case {
    std::string_view rotation;
    std::int64_t width, height;   // of the target
    std::array<int, 4> quadrants; // source quadrant at the target's TL, TR, BL, BR
  };
  // Turning clockwise moves the bottom left quadrant (2) to the top left, the top left (0) to the
  // top right, the bottom right (3) to the bottom left and the top right (1) to the bottom right:
  // {2, 0, 3, 1}. Quarter turns also swap the sides, 40 x 80 to 80 x 40.
  const Case cases[] = {
      {rotation::clockwise90, 80, 40, {2, 0, 3, 1}},
      {rotation::half, 40, 80, {3, 2, 1, 0}},
      {rotation::counterClockwise90, 80, 40, {1, 3, 0, 2}},
  };
  const auto source = wrap(quadrantSurface(40, 80));
  for (const auto& c : cases) {
    // A fresh session per case keeps one rotation setting from reaching the next case.
    auto [status, session] = videoToolbox().createPixelRotationSession();
    ASSERT_EQ(status, videoStatus::ok);
    ASSERT_EQ(session->setProperty(pixelRotationProperty::rotation, std::string(c.rotation)), videoStatus::ok);
    const auto target = newBuffer(c.width, c.height, PixelFormat::bgra);
    ASSERT_EQ(session->rotateImage(*source, *target), videoStatus::ok) << c.rotation;
    expectCorners(*target, c.quadrants, 0, std::string(c.rotation));
  }
}

TEST(PixelRotation, RefusesWhatItCannotDo) {
  auto [status, session] = videoToolbox().createPixelRotationSession();
  ASSERT_EQ(status, videoStatus::ok);
  // A text that names no known rotation and a value of the wrong type are both bad parameters,
  // while an unknown property name is reported as unsupported.
  EXPECT_EQ(session->setProperty(pixelRotationProperty::rotation, std::string("CW45")), videoStatus::parameterError);
  EXPECT_EQ(session->setProperty(pixelRotationProperty::rotation, true), videoStatus::parameterError);
  EXPECT_EQ(session->setProperty("Mirror", true), videoStatus::propertyNotSupported);
  ASSERT_EQ(session->setProperty(pixelRotationProperty::rotation, std::string(rotation::clockwise90)), videoStatus::ok);
  const auto source = wrap(quadrantSurface(40, 80));
  // The target must have the turned size.
  EXPECT_EQ(session->rotateImage(*source, *newBuffer(40, 80, PixelFormat::bgra)), videoStatus::parameterError);
  // This target has the turned size, so its format alone is what is refused.
  EXPECT_EQ(session->rotateImage(*source, *newBuffer(80, 40, PixelFormat::i420)), videoStatus::parameterError);
  session->invalidate();
  // The same call would pass on a live session, so the error comes from invalidate().
  EXPECT_EQ(session->rotateImage(*source, *newBuffer(80, 40, PixelFormat::bgra)), videoStatus::invalidSession);
}

TEST(PixelTransfer, StretchesTheWholePictureToFillTheTarget) {
  struct Case {
    std::int64_t sourceWidth, sourceHeight, width, height;
  };
  // The second case doubles the width and halves the height. The four quadrants must still fill
  // their corners, which cropping or bars would spoil.
  const Case cases[] = {
      {1170, 2532, 590, 1280}, // the usual shrink
      {100, 200, 200, 100},    // another shape: stretched, neither cropped nor barred
      {64, 64, 64, 64},        // same size: a copy
  };
  auto [status, session] = videoToolbox().createPixelTransferSession();
  ASSERT_EQ(status, videoStatus::ok);
  ASSERT_EQ(session->setProperty(pixelTransferProperty::scalingMode, std::string(scalingMode::normal)),
            videoStatus::ok);
  for (const auto& c : cases) {
    const auto source = wrap(quadrantSurface(c.sourceWidth, c.sourceHeight));
    const auto target = newBuffer(c.width, c.height, PixelFormat::bgra);
    ASSERT_EQ(session->transferImage(*source, *target), videoStatus::ok);
    // Filtering may round a step off; the quadrant colours lie far further apart.
    expectCorners(*target, {0, 1, 2, 3}, 3, std::to_string(c.width) + "x" + std::to_string(c.height));
  }
}

TEST(PixelTransfer, ConvertsToI420WithTheBt601LimitedRangeMatrix) {
  auto [status, session] = videoToolbox().createPixelTransferSession();
  ASSERT_EQ(status, videoStatus::ok);
  const auto source = wrap(quadrantSurface(1170, 2532));
  // The first size needs conversion alone; the second scales and converts in a single call.
  for (const auto& [width, height] : {std::pair{1170, 2532}, std::pair{590, 1280}}) {
    const auto target = newBuffer(width, height, PixelFormat::i420);
    ASSERT_EQ(session->transferImage(*source, *target), videoStatus::ok);
    for (int q = 0; q < 4; ++q) {
      // Samples the middle of a quadrant: for q = 3 at 590 x 1280, x is 3 * 590 / 4 = 442 and y is
      // 960. That far from the borders neither scaling nor chroma averaging mixes in a
      // neighbouring colour.
      const std::int64_t x = (q % 2 ? 3 : 1) * width / 4, y = (q / 2 ? 3 : 1) * height / 4;
      const Rgb c = quadrantColours[q];
      // For the top left colour (200, 40, 40) this gives Y = 91.4, U = 104.3 and V = 198.3. The Y
      // factors add up to 219, so luma spans 16 to 235, and each chroma row adds up to 0, so greys
      // give 128.
      const double expectedY = 16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255;
      const double expectedU = 128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255;
      const double expectedV = 128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255;
      const auto sample = [&](int index, std::int64_t px, std::int64_t py) {
        const video::PixelPlane plane = planeOf(*target, index);
        return plane.data[static_cast<std::size_t>(py) * plane.bytesPerRow + static_cast<std::size_t>(px)];
      };
      EXPECT_NEAR(sample(0, x, y), expectedY, 2) << width << " quadrant " << q;
      // The chroma planes hold one sample for 2 x 2 pixels, so both coordinates are halved: (442,
      // 960) reads sample (221, 480).
      EXPECT_NEAR(sample(1, x / 2, y / 2), expectedU, 2) << width << " quadrant " << q;
      EXPECT_NEAR(sample(2, x / 2, y / 2), expectedV, 2) << width << " quadrant " << q;
    }
  }
}

TEST(PixelTransfer, RefusesWhatItCannotDo) {
  auto [status, session] = videoToolbox().createPixelTransferSession();
  ASSERT_EQ(status, videoStatus::ok);
  EXPECT_EQ(session->setProperty(pixelTransferProperty::scalingMode, std::string("Letterbox")),
            videoStatus::parameterError);
  EXPECT_EQ(session->setProperty("DownsamplingMode", std::string("Average")), videoStatus::propertyNotSupported);
  const auto i420 = newBuffer(64, 64, PixelFormat::i420);
  // The sizes match and the target is BGRA, so the I420 source is the reason for the refusal.
  EXPECT_EQ(session->transferImage(*i420, *newBuffer(64, 64, PixelFormat::bgra)), videoStatus::parameterError);
  session->invalidate();
  const auto source = wrap(quadrantSurface(64, 64));
  EXPECT_EQ(session->transferImage(*source, *i420), videoStatus::invalidSession);
}

TEST(PixelBuffers, ASurfaceIsWrappedWithoutACopyReadUnderItsLockAndBadSizesAreRefused) {
  const auto surface = quadrantSurface(30, 20);
  const auto buffer = wrap(surface);
  EXPECT_EQ(buffer->format(), PixelFormat::bgra);
  const auto* wrapped = dynamic_cast<const video::SurfacePixelBuffer*>(buffer.get());
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(&wrapped->surface(), surface.get()); // the surface's pixels are read under its lock only
  // Painted after the wrapping: a session reads the surface itself, and lets its lock go.
  const Rgb painted{1, 2, 3};
  std::uint8_t* corner = surface->pixelAt(0, 0);
  corner[0] = static_cast<std::uint8_t>(painted.b);
  corner[1] = static_cast<std::uint8_t>(painted.g);
  corner[2] = static_cast<std::uint8_t>(painted.r);
  // The copy has the surface's size, so no scaling blurs the single painted pixel and the
  // tolerance can be 0.
  const auto copy = newBuffer(30, 20, PixelFormat::bgra);
  const auto [status, session] = videoToolbox().createPixelTransferSession();
  ASSERT_EQ(status, videoStatus::ok);
  ASSERT_EQ(session->transferImage(*buffer, *copy), videoStatus::ok);
  expectColour(bgraAt(*copy, 0, 0), painted, 0, "the painted corner");
  // The count runs from the surface's creation: wrapping took no lock, and the transfer took
  // exactly one and released it.
  EXPECT_EQ(surface->locksTaken(), 1);
  EXPECT_EQ(surface->locksHeld(), 0);

  EXPECT_EQ(videoToolbox().createPixelBufferWithSurface(nullptr).status, videoStatus::parameterError);
  // A zero side, a negative side and one beyond the limit. The last has only 32770 pixels, so the
  // length of a side is what is refused, not the area.
  for (const auto& [width, height] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{16385, 2}}) {
    const auto made = videoToolbox().createPixelBuffer(width, height, PixelFormat::bgra);
    EXPECT_EQ(made.status, videoStatus::parameterError) << width << "x" << height;
    EXPECT_EQ(made.value, nullptr);
  }
  const auto i420 = newBuffer(7, 5, PixelFormat::i420); // odd sizes round the chroma planes up
  EXPECT_EQ(planeOf(*i420, 1).width, 4);
  EXPECT_EQ(planeOf(*i420, 2).height, 3);
}

TEST(PixelBuffers, ThePoolReusesTheMemoryOfReleasedBuffers) {
  auto [status, session] = videoToolbox().createCompressionSession(64, 48, CodecType::h264, {true});
  ASSERT_EQ(status, videoStatus::ok);
  const auto pool = session->pixelBufferPool();
  ASSERT_NE(pool, nullptr);
  auto first = pool->createPixelBuffer().value;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width(), 64);
  EXPECT_EQ(first->format(), PixelFormat::i420);
  const std::uint8_t* memory = planeOf(*first, 0).data;
  const auto second = pool->createPixelBuffer().value;
  EXPECT_NE(planeOf(*second, 0).data, memory); // both in use
  // The second buffer still holds its memory, so the block released here is the one expected back
  // from the pool.
  first.reset();
  EXPECT_EQ(planeOf(*pool->createPixelBuffer().value, 0).data, memory);
}
