/*
 * Builds a throwaway device set by running the virtual-sim program as a child process for each
 * step. The constructor makes the folder and exports its path before booting, because the children
 * learn of the set through the inherited environment. Each boot creates a device, starts it and
 * reads its record back from the same folder.
 */
#include "virtual_devices.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vemra::bench {
namespace {

// Runs the device-set tool; its standard output, or an exception when it fails.
std::string tool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{VirtualDevices::binary("virtual-sim").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // These pointers refer into argv's strings, so argv must not change from here until the exec.
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  int out[2];
  // Close-on-exec drops the child's original pipe ends; the copy dup2 puts on descriptor 1 stays
  // open.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  // Reading to end of file before waiting keeps a child with much output from blocking on a full
  // pipe.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A failed exec also ends up here, as exit status 127.
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("virtual-sim " + arguments.front() + " failed");
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

} // namespace

std::filesystem::path VirtualDevices::binary(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

VirtualDevices::VirtualDevices() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vemra-stream-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  folder_ = pattern;
  ::setenv(virtual_sim::kDeviceSetVariable, folder_.c_str(), 1);
  try {
    animated_ = boot("Animated Phone", true);
    still_ = boot("Still Phone", false);
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the cleanup happens here.
    shutDown();
    throw;
  }
}

VirtualDevices::~VirtualDevices() { shutDown(); }

void VirtualDevices::shutDown() {
  for (const auto& device : {animated_, still_}) {
    if (!device) continue;
    try {
      tool({"shutdown", device->udid});
    } catch (const std::exception&) {
      // Already gone: nothing to stop.
    }
  }
  // The error_code overload reports failure without throwing, as this also runs in the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

virtual_sim::DeviceRecord VirtualDevices::boot(const std::string& name, bool animate) {
  const std::string udid = tool({"create", name, "--size", "1170x2532", "--scale", "3"});
  std::vector<std::string> arguments{"boot", udid};
  if (animate) arguments.push_back("--animate");
  tool(arguments);
  auto record = virtual_sim::DeviceSet(folder_).find(udid);
  if (!record) throw std::runtime_error("the booted device is not in the set");
  return *record;
}

} // namespace vemra::bench
