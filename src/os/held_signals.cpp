/*
 * Changes the calling thread's signal mask by the given signals alone: SIG_BLOCK adds them and
 * SIG_UNBLOCK removes them, so the others keep their state.
 */
#include "os/held_signals.hpp"

#include <csignal>
#include <pthread.h>

namespace vemra::os {
namespace {

void mask(int how, std::span<const int> signals) {
  const sigset_t set = signalSetOf(signals);
  pthread_sigmask(how, &set, nullptr);
}

} // namespace

sigset_t signalSetOf(std::span<const int> signals) {
  sigset_t set;
  // sigaddset needs a set that has been initialised.
  sigemptyset(&set);
  for (const int number : signals) sigaddset(&set, number);
  return set;
}

void holdSignals(std::span<const int> signals) { mask(SIG_BLOCK, signals); }
void releaseSignals(std::span<const int> signals) { mask(SIG_UNBLOCK, signals); }

} // namespace vemra::os
