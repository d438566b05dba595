#pragma once

#include "virtual-sim/hid_event.hpp"
#include "virtual-sim/shared_surface.hpp"

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vemra::virtual_sim {

// The device's small UI: what the screen shows and how input changes it.
// Drawn with Cairo into the portrait surface, turned for the interface
// orientation, with a solid red bar along the interface's top edge.
class ScreenUi {
public:
  ScreenUi(std::uint32_t pixelWidth, std::uint32_t pixelHeight, double scale, bool animate);

  // Plays one event that is not a composite or a delay; `now` is in seconds
  // on a steady clock (for the double press of Home).
  void apply(const HidEvent& event, double now);
  void setPasteboard(std::string text) { pasteboard_ = std::move(text); }
  // One animation frame: the counter moves on, unless its last value is yet
  // to be drawn (the counter counts the pictures drawn).
  void advanceFrame();

  const std::string& pasteboard() const { return pasteboard_; }
  const std::string& text() const { return text_; }
  std::uint32_t interfaceOrientation() const { return orientation_; }
  std::uint32_t frameCounter() const { return frame_; }

  // Whether the picture differs from what was last drawn.
  bool needsDrawing() const { return dirty_ || counterDirty_ || damage_.has_value(); }
  // Brings a picture (BGRA, rows `bytesPerRow` apart) that shows what was last
  // drawn up to date, the whole of it when `full`; returns the pixels drawn.
  std::optional<PixelRect> draw(std::uint8_t* pixels, std::size_t bytesPerRow, bool full);

  // A rectangle of the surface, in pixels.
  struct Rect {
    double x0, y0, x1, y1;
  };

private:
  struct Finger {
    bool down = false;
    double x = 0, y = 0; // points
  };

  void keyDown(std::uint32_t usage);
  void keyUp(std::uint32_t usage);
  void pressHome(double now);
  void type(const std::string& text);
  void damageFinger(const Finger& finger);
  void damage(Rect rect);
  Rect textFieldRect() const;
  // Everything but the frame counter, within `area` (pixels of the surface).
  void drawScene(cairo_t* cr, Rect area) const;
  PixelRect pixelsOf(Rect area) const;

  std::uint32_t width_, height_;
  double scale_;
  bool animate_;

  Finger fingers_[2];
  std::string text_;
  std::string pasteboard_;
  bool shift_ = false;
  bool command_ = false;
  bool locked_ = false;
  bool switcher_ = false;
  std::optional<double> lastHome_;
  std::uint32_t orientation_ = 1;
  std::uint32_t frame_ = 0;
  bool dirty_ = true;          // the whole picture
  std::optional<Rect> damage_; // or just this part of it
  bool counterDirty_ = false;
};

// The text field keeps at most this much; typing beyond it is ignored.
inline constexpr std::size_t maxTextFieldBytes = 4u << 20;

} // namespace vemra::virtual_sim
