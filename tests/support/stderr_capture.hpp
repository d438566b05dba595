#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vemra::test {

// Sends standard error into a pipe from construction until stop(); a thread
// drains it so writers never block on a full pipe.
class StderrRecording {
public:
  StderrRecording();
  ~StderrRecording() { stop(); }
  StderrRecording(const StderrRecording&) = delete;
  StderrRecording& operator=(const StderrRecording&) = delete;

  // Ends the recording (once) and returns everything written meanwhile.
  std::string stop();
  // The same, cut into lines (without their line feeds).
  std::vector<std::string> lines();
  // Everything written so far; the recording goes on.
  std::string text() const;

private:
  int saved_ = -1;
  std::thread drain_;
  mutable std::mutex lock_; // guards text_
  std::string text_;
};

// A fixture that records standard error for the whole test.
class StderrCapture : public testing::Test {
protected:
  void SetUp() override { recording_ = std::make_unique<StderrRecording>(); }
  void TearDown() override { recording_.reset(); }
  // Everything written so far; the capture ends here.
  std::string captured() { return recording_->stop(); }
  // Everything written so far; the capture goes on.
  std::string capturedSoFar() const { return recording_->text(); }

private:
  std::unique_ptr<StderrRecording> recording_;
};

} // namespace vemra::test
