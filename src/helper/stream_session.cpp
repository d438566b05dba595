#include "helper/stream_session.hpp"

#include "core/double_text.hpp"
#include "core/echoed_value.hpp"
#include "core/input_command.hpp"
#include "core/stream_event.hpp"
#include "helper/ending_signals.hpp"
#include "helper/finishes_by.hpp"
#include "helper/helper_error.hpp"
#include "helper/log.hpp"
#include "helper/simulator_access.hpp"
#include "helper/simulator_boot.hpp"
#include "os/held_signals.hpp"

#include <chrono>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace vemra {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t defaultFps = 30;
// A parent waits a few seconds for the end: the components get this long to stop,
// counted from the start of the shutdown, and the writer this long after
// them to write what waits, the `ended` event last.
constexpr auto componentsStopLimit = 1500ms;
constexpr auto drainLimit = 1s;
// The end of input while the stream starts waits this long for the start-up,
// whose failure, coming at once, is the better news for the parent.
constexpr auto startUpGrace = 500ms;

// The shortest text that reads back as the same double, always with a
// fractional part: 3 is "3.0", 1.5 is "1.5".
std::string withFraction(double value) {
  std::string written = doubleText(value);
  if (written.find_first_not_of("-0123456789") == std::string::npos) written += ".0";
  return written;
}

// asio's handler is installed without SA_RESTART; with it, a signal does not
// interrupt the blocking reads and writes of the process's other threads.
void restartInterruptedCalls(int signalNumber) {
  struct sigaction action {};
  if (sigaction(signalNumber, nullptr, &action) != 0) return;
  action.sa_flags |= SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

} // namespace

struct StreamSession::Options {
  std::string udid;
  std::int64_t fps = defaultFps;
  std::optional<std::int64_t> maxSide;
};

StreamSession::StreamSession() = default;

void StreamSession::run(const Arguments& arguments) {
  const std::weak_ptr<StreamSession> weak = weak_from_this();
  // Called on the writer's queue, which shutdown waits for: hand it over.
  writer_->setOnClosed([weak] {
    if (const auto self = weak.lock()) {
      self->queue_.async([weak] {
        if (const auto session = weak.lock()) session->shutdown("stdout closed", 0);
      });
    }
  });
  installSignalHandlers();
  // Every ending works while the stream starts too: a closed output, and
  // the end of input, which the input thread reads from now on.
  writer_->watchReader();
  readInput();
  try {
    start(arguments);
  } catch (const std::exception& error) {
    failStartUp(messageOf(error));
  }
}

StreamSession::Options StreamSession::readOptions(const Arguments& arguments) const {
  Options options;
  options.udid = arguments.required("udid");
  options.fps = arguments.integer("fps").value_or(defaultFps);
  options.maxSide = arguments.integer("max-side");
  return options;
}

void StreamSession::start(const Arguments& arguments) {
  const Options options = readOptions(arguments);
  const platform::SimulatorRef simulator = SimulatorAccess::bootedSimulator(options.udid);
  const auto boot = SimulatorBoot::current(SimulatorAccess::frameworks().library().processTable(), options.udid);
  const auto link = ScreenLink::start(*simulator, SimulatorAccess::logger());
  const auto picture = std::make_shared<PictureOrientation>(DeviceOrientation::portrait);
  const auto pump = FramePump::create(link, writer_, picture, options.fps, options.maxSide);
  if (!unlessShuttingDown([&] { components_ = {link, pump}; })) return;
  // Called on the link's callbacks' queue, which the shutdown waits for when it detaches: handed over.
  link->setOnGone([weak = weak_from_this()] {
    if (const auto self = weak.lock()) {
      self->queue_.async([weak] {
        if (const auto session = weak.lock()) session->shutdown("The simulator shut down.", 0);
      });
    }
  });

  const auto watcher = OrientationReader::Watcher::create(*simulator);
  const std::optional<DeviceOrientation> orientation = readInitialOrientation(watcher.get());
  if (orientation) picture->set(*orientation);

  announce(*simulator, *link);
  // Once a shutdown has sent `ended`, the writer refuses these, the pump's
  // frames and the driver's notices: nothing follows it.
  writer_->send(StreamMessageType::event, StreamEvent::state("booted").json(), false);
  pump->start();
  intake_.startVideo(pump);

  // The picture follows the screen exactly when its orientation can be read.
  const auto orientationWatch = std::make_shared<OrientationWatch>(orientation ? watcher : nullptr, picture);
  if (!unlessShuttingDown([&] { orientationWatch_ = orientationWatch; })) return;
  const auto input = std::make_shared<InputDriver>(
      simulator, PointMapper(link->pixelWidth(), link->pixelHeight(), link->scale(), picture), NoticeSink(writer_),
      orientation.value_or(DeviceOrientation::portrait),
      [orientationWatch](DeviceOrientation turnedTo) { orientationWatch->turned(turnedTo); });
  if (!unlessShuttingDown([&] { components_.input = input; })) {
    input->stop();
    return;
  }
  watchState(simulator, boot);
  orientationWatch->start();
  intake_.startInput([input](InputCommand command) { input->submit(std::move(command)); });
  {
    const std::lock_guard guard(lock_);
    startedUp_ = true;
  }
  startUpEnded_.notify_all();
}

std::optional<DeviceOrientation>
StreamSession::readInitialOrientation(const OrientationReader::Watcher* watcher) const {
  if (!watcher) return std::nullopt; // its constructor has said why
  const std::optional<DeviceOrientation> orientation = watcher->read();
  if (!orientation) {
    Log::warn("Cannot read the screen's orientation; the picture turns with Rotate only.");
  } else if (*orientation != DeviceOrientation::portrait) {
    Log::info("The screen is turned " + std::string(rawValue(*orientation)) + ".");
  }
  return orientation;
}

void StreamSession::announce(const platform::Simulator& simulator, const ScreenLink& link) const {
  Log::info("Streaming " + echoedValue(simulator.name()) + " (" + std::to_string(link.pixelWidth()) + "x" +
            std::to_string(link.pixelHeight()) + " px, scale " + withFraction(link.scale()) + ") with Xcode " +
            SimulatorAccess::xcodeVersionString() + ".");
}

void StreamSession::failStartUp(const std::string& message) {
  {
    const std::lock_guard guard(lock_);
    if (shuttingDown_) return; // a signal got there first; its shutdown ends the process
    shuttingDown_ = true;
  }
  Log::error(message);
  finish(message, 1);
}

void StreamSession::installSignalHandlers() {
  queue_.sync([this] {
    signals_ = std::make_unique<asio::signal_set>(queue_.context());
    for (int signalNumber : EndingSignals::numbers) {
      signals_->add(signalNumber);
      restartInterruptedCalls(signalNumber);
    }
    awaitSignal();
  });
  // main blocked them from its start: one that came meanwhile arrives now.
  os::releaseSignals(EndingSignals::numbers);
}

void StreamSession::awaitSignal() {
  signals_->async_wait([weak = weak_from_this()](const std::error_code& error, int signalNumber) {
    const auto self = weak.lock();
    if (error || !self) return;
    self->awaitSignal();
    self->shutdown("Stopped (signal " + std::to_string(signalNumber) + ").", 0);
  });
}

void StreamSession::watchState(platform::SimulatorRef simulator, std::optional<SimulatorBoot> boot) {
  auto watch = std::make_shared<StateWatch>(std::move(simulator), std::move(boot), [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->shutdown("The simulator shut down.", 0);
  });
  unlessShuttingDown([&] { stateWatch_ = std::move(watch); });
}

void StreamSession::readInput() {
  const std::weak_ptr<StreamSession> weak = weak_from_this();
  input_ = std::make_unique<StandardInputReader>(
      STDIN_FILENO,
      [weak](InputCommand command) {
        if (const auto self = weak.lock()) self->intake_.submit(std::move(command));
      },
      [weak] {
        if (const auto self = weak.lock()) self->endOfInput();
      });
}

void StreamSession::endOfInput() {
  {
    std::unique_lock guard(lock_);
    startUpEnded_.wait_for(guard, startUpGrace, [this] { return startedUp_; });
  }
  shutdown("Input closed.", 0);
}

template <class Assignment>
bool StreamSession::unlessShuttingDown(Assignment&& assignment) {
  const std::lock_guard guard(lock_);
  if (shuttingDown_) return false;
  assignment();
  return true;
}

void StreamSession::shutdown(const std::string& reason, int code) {
  const auto started = std::chrono::steady_clock::now();
  StreamComponents components;
  {
    const std::lock_guard guard(lock_);
    if (shuttingDown_) return;
    shuttingDown_ = true;
    components = components_;
  }
  Log::info("Stopping: " + reason);
  stopWatches();
  components.stop(started + componentsStopLimit);
  finish(reason, code);
}

void StreamSession::stopWatches() {
  std::shared_ptr<StateWatch> state;
  std::shared_ptr<OrientationWatch> orientation;
  {
    const std::lock_guard guard(lock_);
    state = stateWatch_;
    orientation = orientationWatch_;
  }
  if (state) state->stop();
  if (orientation) orientation->stop();
}

void StreamSession::finish(const std::string& reason, int code) {
  writer_->sendLast(StreamMessageType::event, StreamEvent::ended(reason).json());
  const auto deadline = std::chrono::steady_clock::now() + drainLimit;
  if (!finishesBy(deadline, [writer = writer_] { writer->drain(); })) {
    Log::warn("Standard output did not take the rest of the stream in time; ending without it.");
  }
  // No static destructor may run while the other threads still work.
  _exit(code);
}

} // namespace vemra
