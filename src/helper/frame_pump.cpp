#include "helper/frame_pump.hpp"

#include "core/base64.hpp"
#include "core/framing.hpp"
#include "core/stream_geometry.hpp"
#include "helper/debug_switch.hpp"
#include "helper/log.hpp"
#include "helper/notice_sink.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace vemra {
namespace {

using namespace std::chrono_literals;

constexpr auto refineAfter = 250ms; // still for more than this: refine once
constexpr auto keepAliveAfter = 1s; // unproven and idle for more than this: encode
constexpr auto followAfter = 250ms; // drawings that kept their phase to the ticks this long keep it
constexpr auto statisticsWindow = 10s;

std::string frameRateLine(std::int64_t frames, Uptime elapsed, bool changeDetectionProven) {
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.1f frames/s over the last 10 s",
                static_cast<double>(frames) / std::chrono::duration<double>(elapsed).count());
  return std::string(rate) + " (change detection proven: " + (changeDetectionProven ? "true" : "false") + ").";
}

} // namespace

std::shared_ptr<FramePump> FramePump::create(std::shared_ptr<ScreenLink> link, std::shared_ptr<OutputWriter> writer,
                                             std::shared_ptr<PictureOrientation> orientation, std::int64_t fps,
                                             std::optional<std::int64_t> maxSide, platform::VideoToolbox& video,
                                             Clock& clock) {
  auto pump = std::make_shared<FramePump>(Passkey{}, std::move(link), std::move(writer), orientation, fps, maxSide,
                                          video, clock);
  orientation->setOnChange([weak = pump->weak_from_this()] { // on the thread that turned it
    const auto self = weak.lock();
    if (!self) return;
    self->queue_.async([weak] {
      if (const auto again = weak.lock()) again->followOrientation();
    });
  });
  // A turn before the subscription is taken now.
  pump->queue_.async([weak = pump->weak_from_this()] {
    if (const auto self = weak.lock()) self->followOrientation();
  });
  return pump;
}

FramePump::FramePump(Passkey, std::shared_ptr<ScreenLink> link, std::shared_ptr<OutputWriter> writer,
                     std::shared_ptr<PictureOrientation> orientation, std::int64_t fps,
                     std::optional<std::int64_t> maxSide, platform::VideoToolbox& video, Clock& clock)
    : link_(std::move(link)), writer_(std::move(writer)), pictureOrientation_(std::move(orientation)),
      fps_(std::clamp<std::int64_t>(fps, 1, 120)), period_(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                       std::chrono::duration<double>(1.0 / static_cast<double>(fps_)))),
      maxSide_(maxSide), video_(video), clock_(clock), startedAt_(clock.uptime()),
      orientation_(pictureOrientation_->current()) {}

FramePump::~FramePump() {
  // The timer lives in the queue's context, so it goes before the queue does.
  if (queue_.isCurrent()) {
    release();
  } else {
    queue_.sync([this] { release(); });
  }
}

void FramePump::start() {
  queue_.async([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self || self->stopped_) return; // a shutdown may stop the pump before it starts
    self->startTimer(0ns);
    self->link_->setOnChange([weak] { // on the link's queue
      const auto pump = weak.lock();
      if (!pump) return;
      pump->queue_.async([weak] {
        if (const auto again = weak.lock()) again->screenChanged();
      });
    });
  });
}

void FramePump::requestKeyFrame() {
  queue_.async([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->forceKeyFrame();
    self->resendConfig_ = true;
    self->changes_.forget();
  });
}

// Re-encodes in the new orientation through a new encoder; the same one changes nothing.
void FramePump::followOrientation() {
  const DeviceOrientation orientation = pictureOrientation_->current();
  if (orientation == orientation_) return;
  orientation_ = orientation;
  if (encoder_) {
    encoder_->invalidate(); // its pending frames are still delivered
    encoder_.reset();
  }
  resendConfig_ = true;
  changes_.forget();
}

DeviceOrientation FramePump::currentOrientation() {
  return queue_.sync([this] { return orientation_; });
}

void FramePump::stop() {
  queue_.sync([this] {
    stopped_ = true;
    release();
  });
  // The frames the encoder completed while releasing were queued behind it;
  // waiting once more delivers them before the caller goes on to end the stream.
  queue_.sync([] {});
}

void FramePump::release() {
  link_->setOnChange(nullptr);
  if (timer_) {
    timer_->stop();
    timer_.reset();
  }
  if (encoder_) {
    encoder_->invalidate();
    encoder_.reset();
  }
}

void FramePump::startTimer(std::chrono::nanoseconds firstAfter) {
  timer_ = clock_.startRepeating(queue_, {.firstAfter = firstAfter, .period = period_}, [weak = weak_from_this()] {
    if (const auto pump = weak.lock()) pump->tick();
  });
}

// A reported change is taken at once rather than at the next tick when the
// screen was quiet (a frame of the same picture again counts as quiet) or
// the last change went out a period ago or more, and the ticks go on from
// there: a tap shows as soon as it is drawn, and frames still come at most
// one a period. A report that a tick left its period's frame to is taken at
// once too, and the ticks keep their pace.
void FramePump::screenChanged() {
  if (!timer_) return;
  const Uptime now = clock_.uptime();
  noteReport(now);
  const bool keepPace = awaitingDrawing_;
  if (!keepPace && !quiet_ && now - lastChangeTakenAt_ < period_) return; // the next tick takes it
  tick();
  if (!keepPace) startTimer(period_);
}

void FramePump::noteReport(Uptime now) {
  const std::chrono::nanoseconds gap(now - std::exchange(lastReportAt_, now));
  drawsSteadily_ = std::chrono::abs(gap - reportGap_) <= period_ / 8;
  reportGap_ = gap;
}

// Going by the last two gaps of a screen that draws about as fast as the
// ticks or faster: its next report comes after now and before the next tick.
bool FramePump::nextDrawingIsDueThisPeriod(Uptime now) const {
  if (!drawsSteadily_ || reportGap_ > period_ + period_ / 8) return false;
  const std::chrono::nanoseconds sinceReport(now - lastReportAt_);
  return sinceReport < reportGap_ && reportGap_ - sinceReport < period_;
}

// While the encoder still works on a frame the tick waits for it to come
// back rather than take a picture that would wait behind it: a slow encoder
// shows fewer pictures, never older ones. A tick that would take a stale
// drawing, or none, of a screen whose next drawing is due before the next
// tick leaves its period's frame to that drawing's report. Stale is more
// than a quarter of a period old, or, once the ticks have taken drawings a
// little old for a quarter of a second and until the screen stops drawing
// (a drawing late by a few milliseconds does not end it), a little old: a
// sixteenth of a period.
void FramePump::tick() {
  awaitingDrawing_ = false;
  tickWhenEncoded_ = encoder_ && encoder_->busy();
  if (tickWhenEncoded_) return;
  const Uptime now = clock_.uptime();
  const bool drawingDue = nextDrawingIsDueThisPeriod(now);
  const std::chrono::nanoseconds sinceReport(now - lastReportAt_);
  const auto aLittleOld = period_ / 16;
  const bool late = drawingDue && sinceReport > aLittleOld;
  const bool lateForLong = late && lateSince_ != Uptime::zero() && now - lateSince_ > followAfter;
  followsDrawings_ = sinceReport <= 2 * period_ && (followsDrawings_ || lateForLong);
  if (drawingDue && sinceReport > (followsDrawings_ ? aLittleOld : period_ / 4)) {
    lateSince_ = Uptime::zero();
    awaitingDrawing_ = true;
    return;
  }
  const Sample sample = classify(now, link_->snapshot());
  if (writer_->dropping()) forceKeyFrame(); // until a key frame gets through
  quiet_ = sample != Sample::change;
  awaitingDrawing_ = quiet_ && drawingDue;
  if (!late || quiet_) {
    lateSince_ = Uptime::zero();
  } else if (lateSince_ == Uptime::zero()) {
    lateSince_ = now;
  }
  if (sample == Sample::nothing) return;
  if (!quiet_) lastChangeTakenAt_ = now;

  const auto encoder = ensureEncoder();
  if (!encoder) return; // the next tick that wants a frame tries again
  lastEncodeAt_ = now;
  // Taken again: the surface may have been replaced since the sample.
  encoder->encode(link_->currentSurface(), (now - startedAt_) / 1us);
}

// A change; or the same picture again: its refinement once it has been
// still, or (while no change was ever seen) a keep-alive.
FramePump::Sample FramePump::classify(Uptime now, const ScreenLink::Snapshot& sample) {
  if (changes_.changed(sample)) {
    lastChangeAt_ = now;
    refined_ = false;
    return Sample::change;
  }
  bool again = false;
  if (!refined_ && now - lastChangeAt_ > refineAfter) {
    refined_ = true;
    again = true;
  }
  if (!changes_.proven() && now - lastEncodeAt_ > keepAliveAfter) again = true;
  return again ? Sample::samePicture : Sample::nothing;
}

std::shared_ptr<H264Encoder> FramePump::ensureEncoder() {
  if (encoder_) return encoder_;
  const bool landscape = isLandscape(orientation_);
  const std::int64_t uprightWidth = landscape ? link_->pixelHeight() : link_->pixelWidth();
  const std::int64_t uprightHeight = landscape ? link_->pixelWidth() : link_->pixelHeight();
  const auto size = StreamGeometry::outputSize(uprightWidth, uprightHeight, maxSide_);

  const EncoderShape shape{size.width, size.height, static_cast<double>(uprightWidth) / link_->scale(),
                           static_cast<double>(uprightHeight) / link_->scale(), orientation_};
  auto onFrame = [weak = weak_from_this(), shape](EncodedFrame frame, std::uint64_t timestampMicros) {
    if (const auto self = weak.lock()) self->onFrame(shape, std::move(frame), timestampMicros);
  };
  std::shared_ptr<H264Encoder> encoder;
  try {
    encoder = H264Encoder::create(video_, size.width, size.height, fps_, uprightQuarterTurns(orientation_),
                                  std::move(onFrame));
  } catch (const std::exception& error) {
    Log::error(error.what());
    NoticeSink(writer_).send(std::string("The video encoder could not start: ") + error.what());
    return nullptr;
  }
  encoder_ = encoder;
  const std::string name(rawValue(orientation_));
  Log::info("Encoding " + std::to_string(size.width) + "x" + std::to_string(size.height) + " at up to " +
            std::to_string(fps_) + " fps (" + name + ").");
  return encoder;
}

// On the encoder's output thread: only hands the frame over to the queue.
void FramePump::onFrame(const EncoderShape& shape, EncodedFrame frame, std::uint64_t timestampMicros) {
  queue_.async([weak = weak_from_this(), shape, frame = std::move(frame), timestampMicros] {
    const auto self = weak.lock();
    if (!self) return;
    const StreamConfig config{
        frame.codec,       Base64::encode(frame.description),       shape.width, shape.height, shape.pointWidth,
        shape.pointHeight, std::string(rawValue(shape.orientation))};
    self->deliver(frame, timestampMicros, config);
    if (self->tickWhenEncoded_ && self->timer_) self->tick();
  });
}

void FramePump::deliver(const EncodedFrame& frame, std::uint64_t timestampMicros, const StreamConfig& config) {
  if (frame.keyFrame && (resendConfig_ || sentConfig_ != config)) {
    writer_->send(StreamMessageType::config, config.json(), false);
    sentConfig_ = config;
    resendConfig_ = false;
  }
  if (!sentConfig_) { // a frame that cannot be decoded without an earlier one
    retakeAsKeyFrame();
    return;
  }
  const Bytes payload = Framing::h264Payload(timestampMicros, frame.keyFrame, frame.annexB);
  if (!writer_->send(StreamMessageType::h264, payload, !frame.keyFrame)) {
    retakeAsKeyFrame();
    return;
  }
  if (!firstFrameLogged_) {
    firstFrameLogged_ = true;
    Log::info("First frame after " + std::to_string((clock_.uptime() - startedAt_) / 1ms) + " ms.");
  }
  countDelivered();
}

void FramePump::countDelivered() {
  ++framesThisWindow_;
  const Uptime now = clock_.uptime();
  if (windowStart_ == Uptime::zero()) windowStart_ = now;
  if (now - windowStart_ < statisticsWindow) return;
  if (debugSwitchOn()) Log::info(frameRateLine(framesThisWindow_, now - windowStart_, changes_.proven()));
  framesThisWindow_ = 0;
  windowStart_ = now;
}

// The parent is left with an older, maybe half-drawn picture, and what
// follows the lost frame needs a fresh start. Should the screen now stand
// still, nothing else would encode again: the refinement rule takes the
// picture again, as a key frame, until one gets through.
void FramePump::retakeAsKeyFrame() {
  forceKeyFrame();
  lastChangeAt_ = clock_.uptime();
  refined_ = false;
}

void FramePump::forceKeyFrame() {
  if (encoder_) encoder_->setForceKeyFrame(true);
}

} // namespace vemra
