/*
 * Turns input events into changes of a small screen state and repaints only the parts of the
 * picture those changes touched. apply() updates fingers, text, lock, switcher or orientation and
 * marks what became stale: dirty_ for the whole picture, damage_ for one rectangle, while
 * advanceFrame() sets counterDirty_ for the counter. draw() turns those marks into a clip area,
 * paints the scene inside it from back to front, and clears all three. Layout is computed in
 * interface coordinates and turned by a matrix onto the portrait surface; damage and fingers stay
 * in the surface's own frame.
 */
#include "virtual-sim/screen_ui.hpp"

#include "virtual-sim/frame_counter.hpp"
#include "virtual-sim/us_keyboard_layout.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace vemra::virtual_sim {

namespace {

// The limit is inclusive: a second Home press exactly 0.4 s after the first still counts as a
// double press.
constexpr double doublePressSeconds = 0.4;
constexpr double fingerRadiusPoints = 22;
constexpr double pi = 3.14159265358979323846;

using Rect = ScreenUi::Rect;

// Cairo's objects, let go when their owner goes.
struct CairoRelease {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using CairoContext = std::unique_ptr<cairo_t, CairoRelease>;
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoRelease>;
using CairoPattern = std::unique_ptr<cairo_pattern_t, CairoRelease>;

struct Colour {
  double red, green, blue, alpha = 1;
};

namespace colours {
constexpr Colour skyTop{0.12, 0.24, 0.47};
constexpr Colour skyBottom{0.35, 0.16, 0.43};
constexpr Colour field{1, 1, 1};
constexpr Colour placeholder{0.6, 0.6, 0.6};
constexpr Colour typedText{0, 0, 0};
constexpr Colour dock{1, 1, 1, 0.3};
constexpr Colour switcherShade{0, 0, 0, 0.6};
constexpr Colour card{0.95, 0.95, 0.97, 0.95};
constexpr Colour cardEdge{0.3, 0.3, 0.3};
constexpr Colour lockShade{0, 0, 0, 0.85};
// The marker along the interface's top edge, by which tests tell which way is up.
constexpr Colour marker{1, 0, 0};
constexpr Colour finger{0.0, 0.9, 0.46};
constexpr Colour fingerEdge{1, 1, 1};
constexpr Colour counterOne{0, 0, 0};
constexpr Colour counterZero{1, 1, 1};
constexpr Colour icons[] = {{0.20, 0.78, 0.35}, {0.00, 0.48, 1.00}, {1.00, 0.58, 0.00}, {0.69, 0.32, 0.87},
                            {0.35, 0.78, 0.98}, {1.00, 0.80, 0.00}, {0.35, 0.34, 0.84}, {0.56, 0.56, 0.58}};
} // namespace colours

void setColour(cairo_t* cr, Colour colour) {
  cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
}

// The interface's frame inside the portrait surface.
struct InterfaceFrame {
  // Size as the user sees it, in pixels: width and height are swapped against the surface in both
  // landscape orientations.
  double width, height;
  cairo_matrix_t toSurface;

  double shorterSide() const { return std::min(width, height); }
};

// Maps interface points to surface pixels. On a 400x800 surface, orientation 3 gives an 800x400
// interface where (x, y) lands at (y, 800 - x): the interface's origin is the surface's bottom
// left corner, and its top right corner (800, 0) is the surface's origin. A value outside 2 to 4
// is drawn as upright portrait.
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

Rect unite(const Rect& a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The surface's pixels that a rectangle of the interface covers, `margin` wider on each side.
Rect surfaceArea(const InterfaceFrame& frame, double left, double top, double width, double height, double margin = 0) {
  std::optional<Rect> area;
  // All four corners are turned and then bounded, because a rotation changes which corner is the
  // smallest. In orientation 3 on a 400x800 surface, an interface strip 800 wide and 12 high at
  // the origin becomes x 0 to 12, y 0 to 800. The margin is added after the transform, so it is in
  // surface pixels.
  for (const auto& [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
    double x = left + u * width, y = top + v * height;
    cairo_matrix_transform_point(&frame.toSurface, &x, &y);
    const Rect corner{x - margin, y - margin, x + margin, y + margin};
    area = area ? unite(*area, corner) : corner;
  }
  return *area;
}

// The text field's frame in interface coordinates: below the frame
// counter's row.
struct FieldFrame {
  double left, top, width, height;
};

FieldFrame fieldFrame(const InterfaceFrame& frame) {
  const double iw = frame.width, ih = frame.height, s = frame.shorterSide();
  // Heights and gaps follow the shorter side, so turning the device keeps them while the width
  // changes. With a 400x800 interface the field is 352 wide and 40 high; at 800x400 it is 704 wide
  // and still 40 high. Both drawing and textFieldRect() use this frame, so the damaged area stays
  // in step with what is painted.
  return {0.06 * iw, FrameCounter::rowTop * ih + FrameCounter::cellSide * iw + 0.03 * s, 0.88 * iw, 0.1 * s};
}

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  // cairo_arc draws a line from the current point if there is one, and cairo_show_text leaves one
  // behind. Starting a new sub-path keeps a stray line from running into the first corner.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
  cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

// What the field shows: the end of the text that fits, with visible marks
// for line breaks and tabs.
std::string visibleText(const std::string& text, cairo_t* cr, double width) {
  std::string shown;
  // Only the last 400 bytes are looked at, so a text of megabytes does not have to be measured on
  // every redraw. The start then moves past UTF-8 continuation bytes, so that the string never
  // begins in the middle of a character.
  std::size_t start = text.size() > 400 ? text.size() - 400 : 0;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] == '\n')
      shown += "\u23CE";
    else if (text[i] == '\t')
      shown += "\u2192";
    else
      shown += text[i];
  }
  cairo_text_extents_t extents;
  for (;;) {
    cairo_text_extents(cr, shown.c_str(), &extents);
    if (extents.x_advance <= width || shown.empty()) return shown;
    // Drops one whole UTF-8 character from the front per round: the lead byte and the continuation
    // bytes after it. The end of the text, where typing happens, therefore stays visible.
    std::size_t cut = 1;
    while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) ++cut;
    shown.erase(0, cut);
  }
}

// The drawing functions below work in interface coordinates unless they say otherwise.

void drawSky(cairo_t* cr, const InterfaceFrame& frame) {
  const CairoPattern sky(cairo_pattern_create_linear(0, 0, 0, frame.height));
  cairo_pattern_add_color_stop_rgb(sky.get(), 0, colours::skyTop.red, colours::skyTop.green, colours::skyTop.blue);
  cairo_pattern_add_color_stop_rgb(sky.get(), 1, colours::skyBottom.red, colours::skyBottom.green,
                                   colours::skyBottom.blue);
  // The context takes its own reference to the pattern, so releasing `sky` at the end of this
  // function is fine even though it is still the source.
  cairo_set_source(cr, sky.get());
  cairo_paint(cr);
}

void drawTextField(cairo_t* cr, const InterfaceFrame& frame, const std::string& text) {
  const FieldFrame field = fieldFrame(frame);
  const double s = frame.shorterSide();
  roundedRectangle(cr, field.left, field.top, field.width, field.height, 0.02 * s);
  setColour(cr, colours::field);
  cairo_fill(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 0.05 * s);
  const double inset = 0.03 * s;
  cairo_move_to(cr, field.left + inset, field.top + field.height * 0.68);
  if (text.empty()) {
    setColour(cr, colours::placeholder);
    cairo_show_text(cr, "Type here");
  } else {
    setColour(cr, colours::typedText);
    // visibleText() measures with the context's current font, so the face and size must be set
    // before this call. The inset is taken off both sides to keep the text within the field.
    cairo_show_text(cr, visibleText(text, cr, field.width - 2 * inset).c_str());
  }
}

// App icons in rows below the text field, as many as fit above the dock, and the dock.
void drawIconsAndDock(cairo_t* cr, const InterfaceFrame& frame) {
  const double iw = frame.width, ih = frame.height, s = frame.shorterSide();
  const FieldFrame field = fieldFrame(frame);
  const int columns = iw > ih ? 6 : 4;
  const double pitch = iw / columns;
  const double icon = pitch * 0.62;
  const double dockHeight = 0.2 * s;
  const double gridTop = field.top + field.height + 0.05 * s;
  // Rounds down to whole rows between the field and the dock. With a pitch of 100, a dock 80 high
  // and the grid starting at 250 in an interface 800 high, 470 / 100 gives 4 rows. The loop draws
  // 4 at most, however much room there is.
  const int rows = std::max(0, static_cast<int>((ih - dockHeight - gridTop) / pitch));
  for (int row = 0; row < std::min(rows, 4); ++row) {
    for (int column = 0; column < columns; ++column) {
      roundedRectangle(cr, column * pitch + (pitch - icon) / 2, gridTop + row * pitch, icon, icon, icon * 0.22);
      // Eight colours are used in turn: with 4 columns the third row repeats the first, while with
      // 6 columns the second row starts at the seventh colour and wraps round after two icons.
      setColour(cr, colours::icons[(row * columns + column) % std::size(colours::icons)]);
      cairo_fill(cr);
    }
  }
  roundedRectangle(cr, 0.04 * iw, ih - dockHeight, 0.92 * iw, dockHeight * 0.85, 0.05 * s);
  setColour(cr, colours::dock);
  cairo_fill(cr);
}

void drawSwitcher(cairo_t* cr, const InterfaceFrame& frame) {
  const double iw = frame.width, ih = frame.height, s = frame.shorterSide();
  setColour(cr, colours::switcherShade);
  cairo_paint(cr);
  // Cards are half as tall relative to the longer side in landscape, so that they fit the lower
  // screen. Neighbours are 0.6 of a card apart and overlap, later ones on top. The three span 1.1
  // times the shorter side, so in portrait the outer two are cut by the screen's edges.
  const double cardWidth = 0.5 * s, cardHeight = 0.5 * std::max(iw, ih) * (iw > ih ? 0.5 : 1);
  for (int i = 0; i < 3; ++i) {
    roundedRectangle(cr, iw / 2 - cardWidth / 2 + (i - 1) * cardWidth * 0.6, ih / 2 - cardHeight / 2, cardWidth,
                     cardHeight, 0.04 * s);
    setColour(cr, colours::card);
    cairo_fill_preserve(cr);
    setColour(cr, colours::cardEdge);
    cairo_set_line_width(cr, 0.005 * s);
    cairo_stroke(cr);
  }
}

void drawMarker(cairo_t* cr, const InterfaceFrame& frame) {
  setColour(cr, colours::marker);
  cairo_rectangle(cr, 0, 0, frame.width, std::max(4.0, 0.03 * frame.shorterSide()));
  cairo_fill(cr);
}

// In the surface's portrait frame, where touches come in: a mark at a finger
// (`x`, `y` in points) with a white outline.
void drawFinger(cairo_t* cr, double x, double y, double scale) {
  cairo_arc(cr, x * scale, y * scale, fingerRadiusPoints * scale, 0, 2 * pi);
  setColour(cr, colours::finger);
  cairo_fill_preserve(cr);
  setColour(cr, colours::fingerEdge);
  cairo_set_line_width(cr, 2 * scale);
  cairo_stroke(cr);
}

// The cells of the frame counter (frame_counter.hpp); returns the surface's
// pixels they cover.
Rect drawCounter(cairo_t* cr, const InterfaceFrame& frame, std::uint32_t counter) {
  // Cells 0 and 1 are fixed at one, zero and the last two at zero, one, which frames the value.
  // Between them the counter's bits run from the highest to the lowest, starting at cell 2.
  const double cell = FrameCounter::cellSide * frame.width;
  const double top = FrameCounter::rowTop * frame.height;
  const double left = FrameCounter::rowLeft * frame.width;
  cairo_set_matrix(cr, &frame.toSurface);
  for (int i = 0; i < FrameCounter::cellCount; ++i) {
    bool one;
    if (i < 2)
      one = i == 0;
    else if (i >= FrameCounter::cellCount - 2)
      one = i == FrameCounter::cellCount - 1;
    else
      one = (counter >> (FrameCounter::counterBits - 1 - (i - 2))) & 1u;
    setColour(cr, one ? colours::counterOne : colours::counterZero);
    cairo_rectangle(cr, left + i * cell, top, cell, cell);
    cairo_fill(cr);
  }
  // Back to surface pixels for whatever is drawn next; the returned area is turned separately by
  // surfaceArea().
  cairo_identity_matrix(cr);
  return surfaceArea(frame, left, top, FrameCounter::cellCount * cell, cell);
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
    // The old marks are damaged before the positions are overwritten and the new ones after.
    // Without the first pass a moved or lifted finger would leave its mark on the screen, as
    // damageFinger() skips fingers that are up.
    for (const auto& finger : fingers_) damageFinger(finger);
    // A single touch going up also lifts the second finger, whereas a single touch going down or
    // moving leaves the second one as it was.
    fingers_[0] = {down, event.x, event.y};
    if (event.kind == Kind::twoFingerTouch)
      fingers_[1] = {down, event.x2, event.y2};
    else if (!down)
      fingers_[1].down = false;
    for (const auto& finger : fingers_) damageFinger(finger);
    break;
  case Kind::key:
    if (down)
      keyDown(event.usage);
    else
      keyUp(event.usage);
    break;
  case Kind::keyPress:
    keyDown(event.usage);
    keyUp(event.usage);
    break;
  case Kind::button:
    if (event.button == HidEvent::Button::home)
      pressHome(now);
    else
      locked_ = !locked_;
    // Home and lock can change shades that cover the whole screen, so no smaller area would do.
    dirty_ = true;
    break;
  case Kind::orientation:
    orientation_ = event.orientation;
    dirty_ = true;
    break;
  case Kind::delay:
  case Kind::composite: break;
  }
  // A key that leaves the text alone, such as Shift or a backspace in an empty field, causes no
  // redraw.
  if (text_.size() != textBefore) damage(textFieldRect());
}

void ScreenUi::damageFinger(const Finger& finger) {
  if (!finger.down) return;
  // The mark with its outline and a pixel of anti-aliasing.
  const double reach = (fingerRadiusPoints + 2) * scale_ + 2;
  damage({finger.x * scale_ - reach, finger.y * scale_ - reach, finger.x * scale_ + reach, finger.y * scale_ + reach});
}

// Keeps one bounding rectangle, not a list: two fingers in opposite corners damage everything
// between them.
void ScreenUi::damage(Rect rect) { damage_ = damage_ ? unite(*damage_, rect) : rect; }

ScreenUi::Rect ScreenUi::textFieldRect() const {
  const InterfaceFrame frame = interfaceFrame(orientation_, width_, height_);
  const FieldFrame field = fieldFrame(frame);
  return surfaceArea(frame, field.left, field.top, field.width, field.height, 1);
}

void ScreenUi::advanceFrame() {
  // An undrawn value holds the counter back, so calling this several times before a draw() moves
  // it on by one and no value is skipped in the pictures.
  if (!animate_ || counterDirty_) return;
  ++frame_;
  counterDirty_ = true;
}

void ScreenUi::keyDown(std::uint32_t usage) {
  namespace Layout = UsKeyboardLayout;
  if (usage == Layout::leftShiftKey || usage == Layout::rightShiftKey)
    shift_ = true;
  else if (usage == Layout::leftCommandKey || usage == Layout::rightCommandKey)
    command_ = true;
  else if (command_) {
    // While Command is held, V pastes and the other non-modifier keys do nothing, backspace
    // included; the order of these branches ensures that.
    if (usage == Layout::vKey) type(pasteboard_);
  } else if (usage == Layout::backspaceKey) {
    while (!text_.empty() && (static_cast<unsigned char>(text_.back()) & 0xC0) == 0x80) text_.pop_back();
    // The loop above has removed the continuation bytes, so this takes the lead byte. For a
    // two-byte character, C3 A9, A9 goes first and then C3, and one backspace deletes one code
    // point.
    if (!text_.empty()) text_.pop_back();
  } else if (const auto typed = Layout::text(usage, shift_)) {
    type(*typed);
  }
}

void ScreenUi::keyUp(std::uint32_t usage) {
  namespace Layout = UsKeyboardLayout;
  if (usage == Layout::leftShiftKey || usage == Layout::rightShiftKey)
    shift_ = false;
  else if (usage == Layout::leftCommandKey || usage == Layout::rightCommandKey)
    command_ = false;
}

void ScreenUi::type(const std::string& text) {
  // All or nothing: a paste that would pass the limit is dropped whole, not cut, so no character
  // is split.
  if (text_.size() + text.size() <= maxTextFieldBytes) text_ += text;
}

void ScreenUi::pressHome(double now) {
  // Must be worked out before switcher_ is changed. Presses at 1.0 and 1.3 open the switcher; one
  // at 1.5 finds it open and closes it, and is itself remembered, so a press at 1.7 opens it
  // again. Every press also unlocks.
  const bool second = lastHome_ && now - *lastHome_ <= doublePressSeconds && !switcher_;
  locked_ = false;
  switcher_ = second;
  lastHome_ = second ? std::nullopt : std::optional(now);
}

std::optional<PixelRect> ScreenUi::draw(std::uint8_t* pixels, std::size_t bytesPerRow, bool full) {
  // Cairo draws straight into the caller's memory, so the buffer must outlive this call and
  // `bytesPerRow` must be a stride Cairo accepts for the width. Unless `full` is set or dirty_
  // holds, pixels outside the damage are kept as they are, so the buffer must already hold the
  // last picture.
  const CairoSurface target(cairo_image_surface_create_for_data(
      pixels, CAIRO_FORMAT_ARGB32, static_cast<int>(width_), static_cast<int>(height_), static_cast<int>(bytesPerRow)));
  const InterfaceFrame frame = interfaceFrame(orientation_, width_, height_);
  std::optional<Rect> drawn = full || dirty_ ? Rect{0, 0, double(width_), double(height_)} : damage_;
  {
    const CairoContext cr(cairo_create(target.get()));
    if (drawn) drawScene(cr.get(), *drawn);
    if (animate_) {
      // Drawn on every call when animating, even if only other parts changed, because drawScene()
      // may just have painted over the cells. The result then always includes the counter's area.
      const Rect counter = drawCounter(cr.get(), frame, frame_);
      drawn = drawn ? unite(*drawn, counter) : counter;
    }
  }
  // The context is gone by now, and flushing makes sure that pending drawing has reached the
  // caller's memory before it is read.
  cairo_surface_flush(target.get());
  dirty_ = false;
  damage_.reset();
  counterDirty_ = false;
  if (!drawn) return std::nullopt;
  return pixelsOf(*drawn);
}

void ScreenUi::drawScene(cairo_t* cr, Rect area) const {
  const InterfaceFrame frame = interfaceFrame(orientation_, width_, height_);
  cairo_save(cr);
  // The clip is set while the matrix is still the identity, since `area` is in surface pixels. It
  // survives the change of matrix below and also bounds the cairo_paint calls, which would
  // otherwise fill the whole surface.
  cairo_rectangle(cr, area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
  cairo_clip(cr);
  cairo_set_matrix(cr, &frame.toSurface);
  drawSky(cr, frame);
  drawTextField(cr, frame, text_);
  drawIconsAndDock(cr, frame);
  if (switcher_) drawSwitcher(cr, frame);
  if (locked_) {
    setColour(cr, colours::lockShade);
    cairo_paint(cr);
  }
  // Painted after the switcher and the lock shade, so that the bar keeps its pure red in every
  // state.
  drawMarker(cr, frame);
  // Fingers are given in the portrait frame, so the interface's turn must not apply to them. They
  // come last and show above everything else in the scene.
  cairo_identity_matrix(cr);
  for (const auto& finger : fingers_) {
    if (finger.down) drawFinger(cr, finger.x, finger.y, scale_);
  }
  // Lifts the clip, so that the counter drawn next can reach beyond `area`.
  cairo_restore(cr);
}

PixelRect ScreenUi::pixelsOf(Rect area) const {
  // Clamping comes before the cast because a negative double has no defined unsigned value. Edges
  // are rounded outwards first: -3.2 becomes 0 and a right edge of 10.3 becomes 11, so partly
  // covered pixels are included. A finger wholly off the screen gives an empty rectangle.
  const auto clamped = [](double value, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
  };
  return {clamped(std::floor(area.x0), width_), clamped(std::floor(area.y0), height_),
          clamped(std::ceil(area.x1), width_), clamped(std::ceil(area.y1), height_)};
}

} // namespace vemra::virtual_sim
