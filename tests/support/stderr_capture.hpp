#pragma once

#include <string>
#include <thread>

namespace vemra::test {

// Sends standard error into a pipe from construction until stop(); a thread
// drains it so writers never block on a full pipe.
class StderrCapture {
public:
  StderrCapture();
  ~StderrCapture() { stop(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture (once) and returns everything written meanwhile.
  std::string stop();

private:
  int saved_ = -1;
  std::thread drain_;
  std::string text_;
};

} // namespace vemra::test
