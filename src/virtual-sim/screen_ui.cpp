#include "virtual-sim/screen_ui.hpp"

#include "virtual-sim/frame_counter.hpp"
#include "virtual-sim/shared_surface.hpp"
#include "virtual-sim/us_keyboard_layout.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vemra::virtual_sim {

namespace {

constexpr double kDoublePressSeconds = 0.4;
constexpr double kFingerRadiusPoints = 22;
constexpr double kPi = 3.14159265358979323846;

// The interface's frame inside the portrait surface.
struct InterfaceFrame {
  double width, height;
  cairo_matrix_t toSurface;
};

InterfaceFrame interfaceFrame(std::uint32_t orientation, double w, double h) {
  InterfaceFrame frame{w, h, {}};
  switch (orientation) {
  case 2: cairo_matrix_init(&frame.toSurface, -1, 0, 0, -1, w, h); break;
  case 3: // top along the surface's left edge
    frame = {h, w, {}};
    cairo_matrix_init(&frame.toSurface, 0, -1, 1, 0, 0, h);
    break;
  case 4: // top along the surface's right edge
    frame = {h, w, {}};
    cairo_matrix_init(&frame.toSurface, 0, 1, -1, 0, w, 0);
    break;
  default: cairo_matrix_init_identity(&frame.toSurface); break;
  }
  return frame;
}

// The text field's frame in interface coordinates: below the frame
// counter's row.
struct FieldFrame {
  double left, top, width, height;
};

FieldFrame fieldFrame(double iw, double ih) {
  const double s = std::min(iw, ih);
  return {0.06 * iw, FrameCounter::kTop * ih + FrameCounter::kCell * iw + 0.03 * s, 0.88 * iw, 0.1 * s};
}

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// What the field shows: the end of the text that fits, with visible marks
// for line breaks and tabs.
std::string visibleText(const std::string& text, cairo_t* cr, double width) {
  std::string shown;
  std::size_t start = text.size() > 400 ? text.size() - 400 : 0;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] == '\n') shown += "\u23CE";
    else if (text[i] == '\t') shown += "\u2192";
    else shown += text[i];
  }
  cairo_text_extents_t extents;
  for (;;) {
    cairo_text_extents(cr, shown.c_str(), &extents);
    if (extents.x_advance <= width || shown.empty()) return shown;
    std::size_t cut = 1;
    while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) ++cut;
    shown.erase(0, cut);
  }
}

} // namespace

ScreenUi::ScreenUi(std::uint32_t pixelWidth, std::uint32_t pixelHeight, double scale, bool animate)
    : width_(pixelWidth), height_(pixelHeight), scale_(scale), animate_(animate) {}

void ScreenUi::apply(const HidEvent& event, double now) {
  using Kind = HidEvent::Kind;
  const bool down = event.direction == HidEvent::Direction::down;
  // Every edit of the text changes its length.
  const std::size_t textBefore = text_.size();
  switch (event.kind) {
  case Kind::touch:
  case Kind::twoFingerTouch:
    for (const auto& finger : fingers_) damageFinger(finger);
    fingers_[0] = {down, event.x, event.y};
    if (event.kind == Kind::twoFingerTouch) fingers_[1] = {down, event.x2, event.y2};
    else if (!down) fingers_[1].down = false;
    for (const auto& finger : fingers_) damageFinger(finger);
    break;
  case Kind::key:
    if (down) keyDown(event.usage);
    else keyUp(event.usage);
    break;
  case Kind::keyPress:
    keyDown(event.usage);
    keyUp(event.usage);
    break;
  case Kind::button:
    if (event.button == HidEvent::Button::home) pressHome(now);
    else locked_ = !locked_;
    dirty_ = true;
    break;
  case Kind::orientation:
    orientation_ = event.orientation;
    dirty_ = true;
    break;
  case Kind::delay:
  case Kind::composite: break;
  }
  if (text_.size() != textBefore) damage(textFieldRect());
}

void ScreenUi::damageFinger(const Finger& finger) {
  if (!finger.down) return;
  // The mark with its outline and a pixel of anti-aliasing.
  const double reach = (kFingerRadiusPoints + 2) * scale_ + 2;
  damage({finger.x * scale_ - reach, finger.y * scale_ - reach, finger.x * scale_ + reach, finger.y * scale_ + reach});
}

void ScreenUi::damage(Rect rect) {
  if (damage_) {
    rect = {std::min(rect.x0, damage_->x0), std::min(rect.y0, damage_->y0), std::max(rect.x1, damage_->x1),
            std::max(rect.y1, damage_->y1)};
  }
  damage_ = rect;
}

ScreenUi::Rect ScreenUi::textFieldRect() const {
  const InterfaceFrame frame = interfaceFrame(orientation_, width_, height_);
  const FieldFrame field = fieldFrame(frame.width, frame.height);
  Rect rect{1e300, 1e300, -1e300, -1e300};
  for (const auto& [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
    double x = field.left + u * field.width, y = field.top + v * field.height;
    cairo_matrix_transform_point(&frame.toSurface, &x, &y);
    rect = {std::min(rect.x0, x - 1), std::min(rect.y0, y - 1), std::max(rect.x1, x + 1), std::max(rect.y1, y + 1)};
  }
  return rect;
}

void ScreenUi::advanceFrame() {
  if (!animate_) return;
  ++frame_;
  counterDirty_ = true;
}

void ScreenUi::keyDown(std::uint32_t usage) {
  namespace Layout = UsKeyboardLayout;
  if (usage == Layout::kLeftShift || usage == Layout::kRightShift) shift_ = true;
  else if (usage == Layout::kLeftCommand || usage == Layout::kRightCommand) command_ = true;
  else if (command_) {
    if (usage == Layout::kV) type(pasteboard_);
  } else if (usage == Layout::kBackspace) {
    while (!text_.empty() && (static_cast<unsigned char>(text_.back()) & 0xC0) == 0x80) text_.pop_back();
    if (!text_.empty()) text_.pop_back();
  } else if (const auto typed = Layout::text(usage, shift_)) {
    type(*typed);
  }
}

void ScreenUi::keyUp(std::uint32_t usage) {
  namespace Layout = UsKeyboardLayout;
  if (usage == Layout::kLeftShift || usage == Layout::kRightShift) shift_ = false;
  else if (usage == Layout::kLeftCommand || usage == Layout::kRightCommand) command_ = false;
}

void ScreenUi::type(const std::string& text) {
  if (text_.size() + text.size() <= kMaxTextFieldBytes) text_ += text;
}

void ScreenUi::pressHome(double now) {
  const bool second = lastHome_ && now - *lastHome_ <= kDoublePressSeconds && !switcher_;
  locked_ = false;
  switcher_ = second;
  lastHome_ = second ? std::nullopt : std::optional(now);
}

void ScreenUi::draw(SharedSurface& surface, bool full) {
  // Drawn off screen and then only what changed is copied: a reader of the
  // shared surface may catch the copy half done, but never a background
  // without what goes on it, and the copy is short.
  const std::size_t canvasRow = static_cast<std::size_t>(width_) * 4;
  canvas_.resize(canvasRow * height_);
  cairo_surface_t* target = cairo_image_surface_create_for_data(
      canvas_.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(width_), static_cast<int>(height_),
      static_cast<int>(canvasRow));
  cairo_t* cr = cairo_create(target);
  const InterfaceFrame frame = interfaceFrame(orientation_, width_, height_);
  const double iw = frame.width, ih = frame.height, s = std::min(iw, ih);
  const bool whole = full || dirty_;
  std::optional<Rect> drawn = whole ? std::optional(Rect{0, 0, double(width_), double(height_)}) : damage_;
  if (!whole && damage_) {
    // Only the part that changed is drawn again (a finger, the field).
    cairo_rectangle(cr, damage_->x0, damage_->y0, damage_->x1 - damage_->x0, damage_->y1 - damage_->y0);
    cairo_clip(cr);
  }
  cairo_set_matrix(cr, &frame.toSurface);

  auto drawCounter = [&] {
    if (!animate_) return;
    const double cell = FrameCounter::kCell * iw;
    const double top = FrameCounter::kTop * ih;
    const double left = FrameCounter::kLeft * iw;
    for (const auto& [x, y] : {std::pair{left, top}, std::pair{left + FrameCounter::kCells * cell, top + cell}}) {
      double sx = x, sy = y;
      cairo_matrix_transform_point(&frame.toSurface, &sx, &sy);
      drawn = drawn ? Rect{std::min(drawn->x0, sx), std::min(drawn->y0, sy), std::max(drawn->x1, sx),
                           std::max(drawn->y1, sy)}
                    : Rect{sx, sy, sx, sy};
    }
    for (int i = 0; i < FrameCounter::kCells; ++i) {
      bool black;
      if (i < 2) black = i == 0;
      else if (i >= FrameCounter::kCells - 2) black = i == FrameCounter::kCells - 1;
      else black = (frame_ >> (FrameCounter::kBits - 1 - (i - 2))) & 1u;
      cairo_set_source_rgb(cr, black ? 0 : 1, black ? 0 : 1, black ? 0 : 1);
      cairo_rectangle(cr, FrameCounter::kLeft * iw + i * cell, top, cell, cell);
      cairo_fill(cr);
    }
  };
  auto drawMarker = [&] {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, iw, std::max(4.0, 0.03 * s));
    cairo_fill(cr);
  };

  if (whole || damage_) {
    // Home screen.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, ih);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.12, 0.24, 0.47);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.35, 0.16, 0.43);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);

    const FieldFrame field = fieldFrame(iw, ih);
    const double fieldTop = field.top, fieldHeight = field.height, fieldLeft = field.left, fieldWidth = field.width;
    roundedRectangle(cr, fieldLeft, fieldTop, fieldWidth, fieldHeight, 0.02 * s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 0.05 * s);
    const double inset = 0.03 * s;
    cairo_move_to(cr, fieldLeft + inset, fieldTop + fieldHeight * 0.68);
    if (text_.empty()) {
      cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
      cairo_show_text(cr, "Type here");
    } else {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_show_text(cr, visibleText(text_, cr, fieldWidth - 2 * inset).c_str());
    }

    // App icons and the dock.
    static constexpr double palette[][3] = {{0.20, 0.78, 0.35}, {0.00, 0.48, 1.00}, {1.00, 0.58, 0.00},
                                            {0.69, 0.32, 0.87}, {0.35, 0.78, 0.98}, {1.00, 0.80, 0.00},
                                            {0.35, 0.34, 0.84}, {0.56, 0.56, 0.58}};
    const int columns = iw > ih ? 6 : 4;
    const double pitch = iw / columns;
    const double icon = pitch * 0.62;
    const double dockHeight = 0.2 * s;
    const double gridTop = fieldTop + fieldHeight + 0.05 * s;
    const int rows = std::max(0, static_cast<int>((ih - dockHeight - gridTop) / pitch));
    for (int row = 0; row < std::min(rows, 4); ++row) {
      for (int column = 0; column < columns; ++column) {
        const auto& color = palette[(row * columns + column) % 8];
        roundedRectangle(cr, column * pitch + (pitch - icon) / 2, gridTop + row * pitch, icon, icon, icon * 0.22);
        cairo_set_source_rgb(cr, color[0], color[1], color[2]);
        cairo_fill(cr);
      }
    }
    roundedRectangle(cr, 0.04 * iw, ih - dockHeight, 0.92 * iw, dockHeight * 0.85, 0.05 * s);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
    cairo_fill(cr);

    if (switcher_) {
      cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
      cairo_paint(cr);
      const double cardWidth = 0.5 * s, cardHeight = 0.5 * std::max(iw, ih) * (iw > ih ? 0.5 : 1);
      for (int i = 0; i < 3; ++i) {
        roundedRectangle(cr, iw / 2 - cardWidth / 2 + (i - 1) * cardWidth * 0.6, ih / 2 - cardHeight / 2,
                         cardWidth, cardHeight, 0.04 * s);
        cairo_set_source_rgba(cr, 0.95, 0.95, 0.97, 0.95);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_set_line_width(cr, 0.005 * s);
        cairo_stroke(cr);
      }
    }
    if (locked_) {
      cairo_set_source_rgba(cr, 0, 0, 0, 0.85);
      cairo_paint(cr);
    }
    drawMarker();

    // Fingers, in the portrait frame the touches come in.
    cairo_identity_matrix(cr);
    for (const auto& finger : fingers_) {
      if (!finger.down) continue;
      cairo_arc(cr, finger.x * scale_, finger.y * scale_, kFingerRadiusPoints * scale_, 0, 2 * kPi);
      cairo_set_source_rgb(cr, 0.0, 0.9, 0.46);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 2 * scale_);
      cairo_stroke(cr);
    }
    cairo_reset_clip(cr);
    cairo_set_matrix(cr, &frame.toSurface);
  }
  drawCounter();
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  if (drawn) publish(surface, *drawn);
  dirty_ = false;
  damage_.reset();
  counterDirty_ = false;
}

void ScreenUi::publish(SharedSurface& surface, Rect area) const {
  const auto clamped = [](double value, std::uint32_t limit) {
    return static_cast<std::size_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
  };
  const std::size_t x0 = clamped(std::floor(area.x0), width_), x1 = clamped(std::ceil(area.x1), width_);
  const std::size_t y0 = clamped(std::floor(area.y0), height_), y1 = clamped(std::ceil(area.y1), height_);
  const std::size_t row = static_cast<std::size_t>(width_) * 4;
  for (std::size_t y = y0; y < y1; ++y) {
    std::memcpy(surface.mutablePixels() + y * surface.bytesPerRow() + x0 * 4, canvas_.data() + y * row + x0 * 4,
                (x1 - x0) * 4);
  }
}

} // namespace vemra::virtual_sim
