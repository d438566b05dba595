/*
 * Checks that a SignalReader's descriptor polls readable while a held signal is pending, and that
 * take returns that signal and clears it. Signals sent before and after the reader is made must
 * both arrive.
 */
#include "os/held_signals.hpp"
#include "os/signal_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <thread>

namespace vemra::os {
namespace {

constexpr std::array<int, 2> signals{SIGUSR1, SIGUSR2};

bool readable(int fd) {
  pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
  // A zero timeout asks only for the state at this moment.
  return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);
}

// In a thread of its own, whose held signals go with it.
void inHoldingThread(const auto& body) {
  // Joined before returning, so the captured body outlives its use.
  std::thread([&] {
    holdSignals(signals);
    body();
  }).join();
}

TEST(SignalReaderTest, ReadableWhileAHeldSignalIsPendingAndTakesEachOnce) {
  inHoldingThread([] {
    ::pthread_kill(::pthread_self(), SIGUSR2); // before the reader is made
    const SignalReader reader(signals);
    ASSERT_GE(reader.fd(), 0);
    ASSERT_TRUE(readable(reader.fd()));
    EXPECT_EQ(reader.take(), SIGUSR2);
    EXPECT_FALSE(readable(reader.fd()));
    ::pthread_kill(::pthread_self(), SIGUSR1);
    ASSERT_TRUE(readable(reader.fd()));
    EXPECT_EQ(reader.take(), SIGUSR1);
    EXPECT_FALSE(readable(reader.fd()));
  });
}

} // namespace
} // namespace vemra::os
