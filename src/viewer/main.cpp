// vemra-sim-viewer: shows and drives a booted simulator from a web page.
#include "os/program_beside.hpp"
#include "os/signal_name.hpp"
#include "viewer/log.hpp"
#include "viewer/timing_log.hpp"
#include "viewer/viewer_options.hpp"
#include "viewer/viewer_server.hpp"

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace vemra;
using namespace vemra::viewer;

namespace {

// Long enough for every helper to end by itself or be stopped (see
// HelperChild::grace and PageSession::linger); then the viewer ends anyway.
constexpr auto shutdownLimit = std::chrono::seconds(10);

// Connections cost a descriptor each: the soft limit (often 1,024) is raised
// to the hard one, which only an administrator can raise.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) Log::warn("Could not raise the descriptor limit to its hard limit.");
}

// A handler that throws has ended its own work only (a page's own ends that
// page): the loop goes on until it is stopped.
void runToTheEnd(net::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& error) {
      Log::error(std::string("An error of the viewer's ended what it was doing: ") + error.what());
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  ViewerOptions options;
  try {
    options = ViewerOptions::parse({argv + 1, argv + argc});
  } catch (const OptionsError& error) {
    Log::error(error.what());
    Log::flush();
    std::fputs(viewerUsage, stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(viewerUsage, stdout);
    return 0;
  }
  raiseDescriptorLimit();
  std::signal(SIGPIPE, SIG_IGN); // a page or helper that goes away is an error code, not our end

  try {
    // The helper that comes with the viewer: the one beside it.
    const std::string helper = os::programBeside("vemra-sim-helper").string();
    if (::access(helper.c_str(), X_OK) != 0) throw std::runtime_error("cannot run the helper at " + helper + ".");
    std::unique_ptr<TimingLog> timingLog;
    if (options.timingLog) timingLog = std::make_unique<TimingLog>(*options.timingLog);

    net::io_context io(1); // one thread runs every page
    ViewerServer server(io, options, {helper, options.helperArguments(), options.maxSide, options.udid.empty()},
                        timingLog.get());
    if (options.insecureHttp && !ViewerOptions::isLoopback(options.address)) {
      Log::warn("Serving plain HTTP beyond this machine (--insecure-http): anyone on the path can read the page's "
                "access token and drive the device.");
    }
    Log::info("Showing " + (options.udid.empty() ? std::string("every simulator") : options.udid) + " at " +
              server.url().substr(0, server.url().find('?')) + " (open the address on standard output)");
    std::printf("%s\n", server.url().c_str());
    std::fflush(stdout);

    net::signal_set signals(io, SIGINT, SIGTERM, SIGHUP);
    net::steady_timer limit(io);
    signals.async_wait([&](beast::error_code error, int signal) {
      if (error) return;
      Log::info("Stopping: " + os::signalName(signal) + ".");
      server.stop([&] { io.stop(); });
      limit.expires_after(shutdownLimit);
      limit.async_wait([&](beast::error_code error) {
        if (error) return;
        Log::warn("Stopping: pages or helpers did not end in time; ending them.");
        io.stop();
      });
      // A second signal (Ctrl-C again) does not wait for the pages.
      signals.async_wait([&](beast::error_code error, int) {
        if (!error) io.stop();
      });
    });
    runToTheEnd(io);
  } catch (const std::exception& error) {
    Log::error(error.what());
    Log::flush();
    return 1;
  }
  Log::flush();
  return 0;
}
