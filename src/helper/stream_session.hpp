#pragma once

#include "core/input_command.hpp"
#include "helper/arguments.hpp"
#include "helper/frame_pump.hpp"
#include "helper/input_driver.hpp"
#include "helper/input_intake.hpp"
#include "helper/orientation_reader.hpp"
#include "helper/orientation_watch.hpp"
#include "helper/output_writer.hpp"
#include "helper/picture_orientation.hpp"
#include "helper/screen_link.hpp"
#include "helper/simulator_boot.hpp"
#include "helper/standard_input_reader.hpp"
#include "helper/state_watch.hpp"
#include "helper/stream_components.hpp"
#include "platform/dispatch_queue.hpp"
#include "platform/simulator.hpp"

#include <asio/signal_set.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace vemra {

// Everything one `stream` run creates, and the one way it ends. A `stream`
// process has exactly one session, made once the command line is read; it
// owns standard output from then on.
//
// Every ending (end of input, a signal, the simulator shutting down,
// standard output closing) goes through shutdown(): the first caller stops
// the components in order, sends the `ended` event, waits until it is written
// and ends the process, whose exit also ends the threads still running.
// Every wait on the way has a bound, so the process ends within a few
// seconds even when the simulator or the reader of standard output hangs.
//
// Signals and the shutdown handed over by the writer run on the session's
// own queue; each watch runs on a queue of its own, and the standard-input
// thread beside them, so none of them can hold up another.
//
// The threads of a running stream (labels "vemra.sim-helper.*"):
//
//   thread       owner               may block on                 stops
//   main         the process         start-up's simulator calls   pause()s; _exit ends it
//   stdin        StandardInputReader read(0)                      end of input shuts down;
//                                                                 otherwise ends with the process
//   session      StreamSession       nothing for long             ends with the process
//   stdout       OutputWriter        write(1)                     drained at the end, 1 s at most
//   stdout-hup   ReaderGoneWatch     poll(1)                      woken through its pipe
//   encode       FramePump           the encoder's back-pressure  stop(), within the 1.5 s of all
//   framebuffer  ScreenLink          nothing (hands on)           stop(): no callback after it
//   input        InputDriver         a HID send, the readiness    stop(): the wait and the
//                                    wait, the pasteboard tool    tool end, the send fails
//   state        StateWatch          the simulator's state        stop(); a check under way is
//   orientation  OrientationWatch    the screen's orientation     left to the process exit
//
// and the platform's: the encoder's output thread (until invalidate) and,
// in the stand-in, one reader per device connection (until it closes).
class StreamSession : public std::enable_shared_from_this<StreamSession> {
public:
  StreamSession();
  StreamSession(const StreamSession&) = delete;
  StreamSession& operator=(const StreamSession&) = delete;

  // The start-up, on the main thread. Returns once the stream runs on its
  // own; a start-up failure is logged, sent as the `ended` event and ends
  // the process with status 1.
  void run(const Arguments& arguments);

  // Returns at once when a shutdown has begun; otherwise never returns.
  // Never call it on the writer's or the frame pump's queue: it waits for both.
  void shutdown(const std::string& reason, int code);

private:
  struct Options;

  Options readOptions(const Arguments& arguments) const;
  void start(const Arguments& arguments);
  std::optional<DeviceOrientation> readInitialOrientation(const OrientationReader::Watcher* watcher) const;
  void announce(const platform::Simulator& simulator, const ScreenLink& link) const;
  // Returns only when another ending got there first.
  void failStartUp(const std::string& message);

  void installSignalHandlers();
  void awaitSignal();
  void watchState(platform::SimulatorRef simulator, std::optional<SimulatorBoot> boot);
  // Reads standard input from the start of the run: its end ends the stream
  // even while it starts.
  void readInput();
  // Ends the stream; a start-up under way gets a moment to end first.
  void endOfInput();

  // Sets fields under the lock unless a shutdown has begun (then nothing
  // more starts: the process is ending). False when it did not.
  template <class Assignment>
  bool unlessShuttingDown(Assignment&& assignment);
  void stopWatches();
  [[noreturn]] void finish(const std::string& reason, int code);

  const std::shared_ptr<OutputWriter> writer_ = std::make_shared<OutputWriter>();
  platform::DispatchQueue queue_{"vemra.sim-helper.session"};

  // Held for field accesses only, never while calling out.
  std::mutex lock_; // guards the fields below, up to the signals
  bool shuttingDown_ = false;
  bool startedUp_ = false;
  std::condition_variable startUpEnded_;
  StreamComponents components_;
  std::shared_ptr<StateWatch> stateWatch_;
  std::shared_ptr<OrientationWatch> orientationWatch_;

  // Only touched on queue_.
  std::unique_ptr<asio::signal_set> signals_;

  // Takes the parsed commands from the input thread.
  InputIntake intake_;

  // Made once, at the start of the run; never destroyed (the process ends first).
  std::unique_ptr<StandardInputReader> input_;
};

} // namespace vemra
