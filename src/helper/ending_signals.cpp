/*
 * Blocks or unblocks one fixed set of signals in the calling thread; the rest of its mask stays.
 */
#include "helper/ending_signals.hpp"

#include <pthread.h>

namespace vemra::EndingSignals {
namespace {

void mask(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (int number : numbers) sigaddset(&set, number);
  pthread_sigmask(how, &set, nullptr);
}

} // namespace

void block() { mask(SIG_BLOCK); }
void unblock() { mask(SIG_UNBLOCK); }

} // namespace vemra::EndingSignals
