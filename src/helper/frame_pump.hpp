#pragma once

#include "core/device_orientation.hpp"
#include "core/stream_config.hpp"
#include "helper/change_detector.hpp"
#include "helper/clock.hpp"
#include "helper/encoded_frame.hpp"
#include "helper/h264_encoder.hpp"
#include "helper/key_frame_source.hpp"
#include "helper/output_writer.hpp"
#include "helper/picture_orientation.hpp"
#include "helper/screen_link.hpp"
#include "platform/dispatch_queue.hpp"
#include "platform/video_toolbox.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace vemra {

// The stream's video: a timer samples the screen at the requested rate, and
// a reported change is sampled at once when the last sample was quiet or
// wanted its frame a period ago or more. The
// surface goes to the encoder only when the picture changed, once more when
// it has been still for a quarter of a second (a sharper copy of the same
// picture), and, until a change has ever been seen, at least once a second.
// Encoded frames come back to the pump's queue, which puts a config message
// in front of every key frame that starts a new shape (or on request) and
// writes the H.264 message. A frame that does not get out is followed, about
// a quarter of a second later at most, by a key frame of the screen as it is
// then, and so on until one does. A still screen costs one sample per tick
// and nothing else. A tick that finds the encoder still on a frame takes no
// picture: the picture is taken when that frame comes out, so a slow encoder
// gives fewer pictures rather than older ones.
//
// A screen that draws steadily, as fast as the ticks or faster, would keep
// whatever lag its drawings have behind the ticks, up to a period, for as
// long as it draws. A tick that finds the newest drawing more than a
// quarter of a period old, or already taken, with the next one due before
// the tick after, leaves its period's frame to that drawing: its report is
// taken at once, and the ticks keep their pace, so every period where the
// screen drew still has its frame. A screen that draws a whole number of
// times a period keeps its phase to the ticks: once every tick for a
// quarter of a second has taken a drawing more than a sixteenth of a period
// old, a drawing that old counts as stale until the screen stops drawing,
// and the frames follow the drawings.
//
// A refinement or keep-alive frame holds no change back: a change reported
// right after one is taken at once, when the encoder is done with it.
//
// The picture is encoded in the orientation `orientation` holds; a change
// there re-encodes it through a new encoder.
//
// Every field lives on the pump's own queue. The owner holds the pump in a
// shared_ptr, calls stop() before letting go, and never calls
// currentOrientation() or stop() from that queue.
class FramePump : public KeyFrameSource, public std::enable_shared_from_this<FramePump> {
public:
  // `fps` is clamped to 1...120.
  static std::shared_ptr<FramePump> create(std::shared_ptr<ScreenLink> link, std::shared_ptr<OutputWriter> writer,
                                           std::shared_ptr<PictureOrientation> orientation, std::int64_t fps,
                                           std::optional<std::int64_t> maxSide,
                                           platform::VideoToolbox& video = platform::videoToolbox(),
                                           Clock& clock = Clock::steady());
  ~FramePump() override;
  FramePump(const FramePump&) = delete;
  FramePump& operator=(const FramePump&) = delete;

  std::int64_t fps() const { return fps_; }

  // These queue their work and return at once.
  // Once stop() has run, start() does nothing.
  void start();
  // The next tick encodes a key frame with the config in front, changed or not.
  void requestKeyFrame() override;

  // These wait for the pump's queue.
  // The orientation of the pictures it encodes now.
  DeviceOrientation currentOrientation();
  // No tick runs afterwards; frames still in the encoder are delivered before it returns.
  void stop();

private:
  struct Passkey {};

public:
  FramePump(Passkey, std::shared_ptr<ScreenLink> link, std::shared_ptr<OutputWriter> writer,
            std::shared_ptr<PictureOrientation> orientation, std::int64_t fps, std::optional<std::int64_t> maxSide,
            platform::VideoToolbox& video, Clock& clock);

private:
  // What every frame of one encoder carries into its config.
  struct EncoderShape {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double pointWidth = 0;
    double pointHeight = 0;
    DeviceOrientation orientation = DeviceOrientation::portrait;
  };

  // What a sample of the screen asks for.
  enum class Sample { nothing, change, samePicture };

  void followOrientation();
  void startTimer(std::chrono::nanoseconds firstAfter);
  void screenChanged();
  void noteReport(Uptime now);
  bool nextDrawingIsDueThisPeriod(Uptime now) const;
  void tick();
  Sample classify(Uptime now, const ScreenLink::Snapshot& sample);
  std::shared_ptr<H264Encoder> ensureEncoder();
  void onFrame(const EncoderShape& shape, EncodedFrame frame, std::uint64_t timestampMicros);
  void deliver(const EncodedFrame& frame, std::uint64_t timestampMicros, const StreamConfig& config);
  void countDelivered();
  void retakeAsKeyFrame();
  void forceKeyFrame();
  void release();

  const std::shared_ptr<ScreenLink> link_;
  const std::shared_ptr<OutputWriter> writer_;
  const std::shared_ptr<PictureOrientation> pictureOrientation_;
  const std::int64_t fps_;
  const std::chrono::nanoseconds period_; // between ticks
  const std::optional<std::int64_t> maxSide_;
  platform::VideoToolbox& video_;
  Clock& clock_;
  const Uptime startedAt_;

  bool stopped_ = false; // for good
  std::unique_ptr<RepeatingTimer> timer_;
  std::shared_ptr<H264Encoder> encoder_;
  DeviceOrientation orientation_; // the encoder's
  ChangeDetector changes_;
  Uptime lastEncodeAt_{0};
  Uptime lastChangeTakenAt_{0}; // the last sample that took a change, encoded or not
  Uptime lastChangeAt_{0};
  Uptime lastReportAt_{0};                // the link's last change report
  std::chrono::nanoseconds reportGap_{0}; // from the report before it
  bool drawsSteadily_ = false;            // that gap as long as the one before
  bool refined_ = true;
  bool quiet_ = false;           // the last sample took no change (tried or not)
  bool awaitingDrawing_ = false; // this period's frame is left to the next report
  Uptime lateSince_{0};          // the first of the ticks in a row that took a drawing a little old; 0: none
  bool followsDrawings_ = false; // a steady screen's drawing a little old counts as stale
  bool tickWhenEncoded_ = false; // a tick found the encoder busy
  std::optional<StreamConfig> sentConfig_;
  bool resendConfig_ = true;
  bool firstFrameLogged_ = false;
  std::int64_t framesThisWindow_ = 0;
  Uptime windowStart_{0}; // 0: not started

  // Last, so that it is destroyed first, while the fields its tasks use still exist.
  platform::DispatchQueue queue_{"vemra.sim-helper.encode"};
};

} // namespace vemra
