#pragma once

#include <span>

namespace vemra::os {

// A descriptor that becomes readable while one of `signals` is pending, for
// a program that holds them (holdSignals) and takes them where it waits, an
// event loop's poll beside its other descriptors. Closed with the reader.
class SignalReader {
public:
  explicit SignalReader(std::span<const int> signals);
  ~SignalReader();
  SignalReader(const SignalReader&) = delete;
  SignalReader& operator=(const SignalReader&) = delete;

  // -1 (with errno set) when the reader could not be made.
  int fd() const { return fd_; }
  // Takes one pending signal, waiting for one if none is: its number, or 0
  // when none could be read.
  int take() const;

private:
  int fd_ = -1;
};

} // namespace vemra::os
