/*
 * Exercises FrameCounter::read on live and on made-up pictures. The first test boots an animated
 * device, waits for the counter to advance, compares a reading of the shared surface with one of a
 * reduced RGB copy, and then walks the device's frame log. The other two need no device: they pass
 * plain, absent and tiny pictures that must give no reading, and a counter painted from
 * FrameCounter's geometry constants that must give back its value when upright and nothing when
 * turned.
 */
#include "virtual_device_fixture.hpp"

#include "virtual-sim/frame_counter.hpp"
#include "virtual-sim/shared_surface.hpp"

#include <fstream>

namespace vemra::virtual_sim::testing {
namespace {

using FrameCounterTest = VirtualDeviceTest;
using FrameCounter::PixelLayout;

// An RGB copy of a BGRA picture of the surface's size scaled by box
// averaging, as a decoder's scaled output would look.
std::vector<std::uint8_t> scaledRgb(const SharedSurface& surface, const std::uint8_t* pixels, int width, int height) {
  // The target must not be larger than the surface in either direction, or a box could hold no
  // pixel and the average would divide by zero.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  const double sx = static_cast<double>(surface.width()) / width, sy = static_cast<double>(surface.height()) / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int sum[3] = {0, 0, 0}, count = 0;
      // Box edges are cut to whole pixels, so boxes differ in size but leave no gaps. With 390
      // columns scaled to 156, sx is 2.5: column 0 averages source columns 0 and 1, column 1
      // averages 2 to 4.
      for (int v = static_cast<int>(y * sy); v < static_cast<int>((y + 1) * sy); ++v) {
        for (int u = static_cast<int>(x * sx); u < static_cast<int>((x + 1) * sx); ++u) {
          const std::uint8_t* p = pixels + static_cast<std::size_t>(v) * surface.bytesPerRow() + u * 4;
          sum[0] += p[2];
          sum[1] += p[1];
          sum[2] += p[0];
          ++count;
        }
      }
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = static_cast<std::uint8_t>(sum[c] / count);
    }
  }
  return rgb;
}

TEST_F(FrameCounterTest, AnAnimatedDeviceCountsFramesReadableFromScaledCopies) {
  const DeviceRecord device = boot({}, true);
  auto client = DeviceClient::connect(device);
  const auto surface = client->attach({});
  ASSERT_NE(surface, nullptr);
  const auto counterIn = [&](const std::uint8_t* pixels) {
    return FrameCounter::read(pixels, 390, 844, surface->bytesPerRow(), PixelLayout::bgra);
  };
  // The temporary reading lives until the end of the full expression, so the lock is held while
  // the counter is read.
  const auto read = [&] { return counterIn(surface->lockForReading().pixels()); };
  const auto first = read();
  ASSERT_TRUE(first.has_value());
  std::optional<std::uint32_t> later;
  EXPECT_TRUE(eventually([&] {
    later = read();
    // An absent reading just means another try; it must be ruled out before the value is compared.
    return later && *later >= *first + 3;
  }));

  // Scaled to less than half, as RGB: the same reading as the picture itself.
  {
    // One lock spans the copy and both readings, as the animated counter could move on between two
    // separate locks.
    const auto reading = surface->lockForReading();
    const auto rgb = scaledRgb(*surface, reading.pixels(), 156, 337);
    EXPECT_EQ(FrameCounter::read(rgb.data(), 156, 337, 156 * 3, PixelLayout::rgb), counterIn(reading.pixels()));
  }

  // The frame log records the device time of each counter value, in order.
  std::ifstream log(device.frameLogPath());
  std::uint32_t counter = 0, previousCounter = 0;
  std::uint64_t time = 0, previousTime = 0;
  int lines = 0;
  while (log >> counter >> time) {
    // The first entry has no predecessor to be compared with.
    if (lines++ > 0) {
      EXPECT_EQ(counter, previousCounter + 1);
      EXPECT_GT(time, previousTime);
    }
    previousCounter = counter;
    previousTime = time;
  }
  // Without this, a missing or empty log would pass, as the loop would never run.
  EXPECT_GE(lines, 3);
}

TEST(FrameCounterRead, RejectsPicturesWithoutAnUprightCounter) {
  const int width = 200, height = 400;
  std::vector<std::uint8_t> plain(static_cast<std::size_t>(width) * height * 3, 255);
  EXPECT_FALSE(FrameCounter::read(plain.data(), width, height, width * 3, PixelLayout::rgb).has_value());
  std::vector<std::uint8_t> grey(plain.size(), 128);
  EXPECT_FALSE(FrameCounter::read(grey.data(), width, height, width * 3, PixelLayout::rgb).has_value());
  EXPECT_FALSE(FrameCounter::read(nullptr, width, height, width * 3, PixelLayout::rgb).has_value());
  EXPECT_FALSE(FrameCounter::read(plain.data(), 10, 10, 30, PixelLayout::rgb).has_value());
}

TEST(FrameCounterRead, ReadsACounterDrawnByTheLayout) {
  // Draw the counter by its published geometry, in an upside-down copy too.
  const int width = 300, height = 500;
  const std::uint32_t values[] = {0, 1, 0x8001, 0xFFFF, 0x1234};
  for (const std::uint32_t value : values) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 200);
    const double cell = FrameCounter::cellSide * width;
    for (int i = 0; i < FrameCounter::cellCount; ++i) {
      // The ends are fixed: black, white, then data, then white, black. Data runs from the highest
      // bit down, cell 2 holding bit 15 and cell 17 bit 0, so 0x8001 blackens just those two.
      const bool black = i < 2                              ? i == 0
                         : i >= FrameCounter::cellCount - 2 ? i == FrameCounter::cellCount - 1
                                                            : ((value >> (17 - i)) & 1u) != 0;
      for (int y = static_cast<int>(FrameCounter::rowTop * height); y < FrameCounter::rowTop * height + cell; ++y) {
        // The start is rounded down and the end is not, so neighbours share the pixel at a
        // fractional edge and the later cell wins it.
        for (int x = static_cast<int>(FrameCounter::rowLeft * width + i * cell);
             x < FrameCounter::rowLeft * width + (i + 1) * cell; ++x) {
          for (int c = 0; c < 3; ++c) rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = black ? 0 : 255;
        }
      }
    }
    EXPECT_EQ(FrameCounter::read(rgb.data(), width, height, width * 3, PixelLayout::rgb), value);
    std::vector<std::uint8_t> turned(rgb.size());
    // Reversing the order of whole pixels turns the picture by 180 degrees and keeps each pixel's
    // channels in place. The end cells look the same after the turn, so they cannot give the
    // orientation away by themselves.
    for (std::size_t p = 0; p < rgb.size() / 3; ++p) std::copy_n(&rgb[(rgb.size() / 3 - 1 - p) * 3], 3, &turned[p * 3]);
    EXPECT_FALSE(FrameCounter::read(turned.data(), width, height, width * 3, PixelLayout::rgb).has_value());
  }
}

} // namespace
} // namespace vemra::virtual_sim::testing
