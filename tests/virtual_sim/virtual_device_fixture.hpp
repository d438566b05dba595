#pragma once

// Runs the real virtual-sim and launchd_sim from VEMRA_BIN_DIR against a
// device set in a fresh temporary folder.

#include "virtual-sim/device_client.hpp"
#include "virtual-sim/device_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vemra::virtual_sim::testing {

struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Runs `virtual-sim args...` with `input` on its standard input.
inline ToolResult runTool(const std::vector<std::string>& args, const std::string& input = "") {
  const char* bin = std::getenv("VEMRA_BIN_DIR");
  const std::string program = std::string(bin != nullptr ? bin : ".") + "/virtual-sim";
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  std::vector<const char*> argv{program.c_str()};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  std::thread writer([&] {
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
    }
    ::close(in[1]);
  });
  ToolResult result;
  std::thread errors([&] { result.err = readAll(err[0]); });
  result.out = readAll(out[0]);
  errors.join();
  writer.join();
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Polls `condition` until it holds or a generous limit passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class VirtualDeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/vemra-virtual-sim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ / "set";
    ::setenv(kDeviceSetVariable, folder_.c_str(), 1);
  }

  void TearDown() override {
    for (const auto& device : DeviceSet(folder_).list()) {
      if (device.state() != DeviceState::shutdown) runTool({"shutdown", device.udid});
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  DeviceSet devices() const { return DeviceSet(folder_); }

  // Creates a device with the given knobs (KNOB=VALUE) and returns its UDID.
  std::string create(const std::vector<std::string>& knobs = {}, const std::string& size = "390x844",
                     const std::string& scale = "2") {
    std::vector<std::string> args{"create", "Test Phone", "--size", size, "--scale", scale};
    args.insert(args.end(), knobs.begin(), knobs.end());
    const auto result = runTool(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string udid = result.out;
    if (!udid.empty() && udid.back() == '\n') udid.pop_back();
    return udid;
  }

  DeviceRecord record(const std::string& udid) const {
    auto found = devices().find(udid);
    EXPECT_TRUE(found.has_value());
    return found.value_or(DeviceRecord{});
  }

  // Creates and boots a device; returns its record.
  DeviceRecord boot(const std::vector<std::string>& knobs = {}, bool animate = false) {
    const std::string udid = create(knobs);
    std::vector<std::string> args{"boot", udid};
    if (animate) args.push_back("--animate");
    const auto result = runTool(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return record(udid);
  }

  std::filesystem::path root_;   // the temporary folder
  std::filesystem::path folder_; // the device set, inside it
};

} // namespace vemra::virtual_sim::testing
