/*
 * Receives signals through a signalfd. They must be blocked beforehand, or their usual disposition
 * takes them instead.
 */
#include "os/signal_reader.hpp"

#include "os/held_signals.hpp"

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vemra::os {

SignalReader::SignalReader(std::span<const int> signals) {
  const sigset_t set = signalSetOf(signals);
  fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
}

SignalReader::~SignalReader() {
  if (fd_ >= 0) ::close(fd_);
}

int SignalReader::take() const {
  signalfd_siginfo info{};
  // An error or a short read gives 0, which is no signal's number.
  return ::read(fd_, &info, sizeof info) == sizeof info ? static_cast<int>(info.ssi_signo) : 0;
}

} // namespace vemra::os
