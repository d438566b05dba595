#pragma once

#include "support/child_process.hpp"
#include "virtual-sim/device_set.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vemra::platform::sim {

// A temporary device set that the virtual simulator (the tool and the
// library) uses for the life of the object; its devices are shut down and
// the folder removed at the end. Tests run one at a time, so the process-wide
// environment variable is safe to point at it.
class VirtualDeviceSet {
public:
  VirtualDeviceSet() {
    static int count = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("vemra-psim-" + std::to_string(getpid()) + "-" + std::to_string(++count));
    std::filesystem::create_directories(folder_);
    if (const char* previous = std::getenv(virtual_sim::kDeviceSetVariable)) previous_ = previous;
    setenv(virtual_sim::kDeviceSetVariable, folder_.c_str(), 1);
  }
  ~VirtualDeviceSet() {
    for (const auto& udid : created_) tool({"shutdown", udid});
    if (previous_) setenv(virtual_sim::kDeviceSetVariable, previous_->c_str(), 1);
    else unsetenv(virtual_sim::kDeviceSetVariable);
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  VirtualDeviceSet(const VirtualDeviceSet&) = delete;
  VirtualDeviceSet& operator=(const VirtualDeviceSet&) = delete;

  static test::ChildResult tool(std::vector<std::string> arguments, const std::string& input = "") {
    arguments.insert(arguments.begin(), test::binary("virtual-sim"));
    return test::runChild(arguments, input);
  }

  // A new device with the knobs given ("name=value"); its UDID.
  std::string create(const std::vector<std::string>& knobs = {}, const std::string& size = "300x600",
                     const std::string& scale = "2") {
    std::vector<std::string> arguments{"create", "Test Phone", "--size", size, "--scale", scale};
    arguments.insert(arguments.end(), knobs.begin(), knobs.end());
    const auto result = tool(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string udid = result.out.substr(0, result.out.find('\n'));
    created_.push_back(udid);
    return udid;
  }

  static void run(const std::vector<std::string>& arguments) {
    const auto result = tool(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
  }

  std::string createBooted(const std::vector<std::string>& knobs = {}) {
    const auto udid = create(knobs);
    run({"boot", udid});
    return udid;
  }

  // The journal's events since `skip` lines, without their times.
  static std::vector<nlohmann::json> journal(const std::string& udid, std::size_t skip = 0) {
    std::vector<nlohmann::json> events;
    std::istringstream lines(tool({"hid-log", udid}).out);
    std::size_t index = 0;
    for (std::string line; std::getline(lines, line); ++index) {
      if (index < skip) continue;
      auto event = nlohmann::json::parse(line);
      event.erase("time");
      events.push_back(event);
    }
    return events;
  }

private:
  std::filesystem::path folder_;
  std::optional<std::string> previous_;
  std::vector<std::string> created_;
};

// Polls (generously: the machine is slow and shared) until the condition holds.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

} // namespace vemra::platform::sim
