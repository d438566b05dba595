#include "virtual-sim/shared_surface.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::virtual_sim {

namespace {

std::uint64_t monotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno) + "."; }

} // namespace

SharedSurface::SharedSurface(int fd, void* base, std::size_t size)
    : fd_(fd), base_(base), size_(size), header_(static_cast<SurfaceHeader*>(base)),
      pixels_(static_cast<std::uint8_t*>(base) + SurfaceHeader::kPixelOffset) {}

SharedSurface::~SharedSurface() {
  ::munmap(base_, size_);
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<SharedSurface> SharedSurface::create(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t generation, std::uint32_t seed) {
  const std::uint32_t bytesPerRow = width * 4;
  const std::size_t size = SurfaceHeader::kPixelOffset + std::size_t{bytesPerRow} * height;
  const int fd = ::memfd_create("vemra-virtual-sim-surface", MFD_CLOEXEC);
  if (fd < 0) throw DeviceError(systemError("Could not create the screen surface"));
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const std::string error = systemError("Could not size the screen surface");
    ::close(fd);
    throw DeviceError(error);
  }
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    const std::string error = systemError("Could not map the screen surface");
    ::close(fd);
    throw DeviceError(error);
  }
  std::shared_ptr<SharedSurface> surface(new SharedSurface(fd, base, size));
  SurfaceHeader& header = *surface->header_;
  header.magic = SurfaceHeader::kMagic;
  header.version = SurfaceHeader::kVersion;
  header.width = width;
  header.height = height;
  header.bytesPerRow = bytesPerRow;
  header.generation = generation;
  header.seed = seed;
  header.changedAtNanoseconds = monotonicNanoseconds();
  return surface;
}

std::shared_ptr<SharedSurface> SharedSurface::map(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) throw DeviceError(systemError("Could not read the screen surface"));
  const auto size = static_cast<std::size_t>(info.st_size);
  if (info.st_size < 0 || size < SurfaceHeader::kPixelOffset)
    throw DeviceError("The device sent a screen surface that is too small.");
  // Read-only: a client never draws, and a bad client cannot scribble on the screen.
  void* base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) throw DeviceError(systemError("Could not map the screen surface"));
  std::shared_ptr<SharedSurface> surface(new SharedSurface(-1, base, size));
  const SurfaceHeader& header = *surface->header_;
  const std::size_t needed =
      SurfaceHeader::kPixelOffset + std::size_t{header.bytesPerRow} * std::size_t{header.height};
  if (header.magic != SurfaceHeader::kMagic || header.version != SurfaceHeader::kVersion || header.width == 0 ||
      header.height == 0 || header.bytesPerRow / 4 < header.width || needed > size)
    throw DeviceError("The device sent a screen surface that is not well formed.");
  return surface;
}

std::uint32_t SharedSurface::seed() const {
  return std::atomic_ref<std::uint32_t>(header_->seed).load(std::memory_order_acquire);
}

std::uint64_t SharedSurface::changedAtNanoseconds() const {
  return std::atomic_ref<std::uint64_t>(header_->changedAtNanoseconds).load(std::memory_order_acquire);
}

void SharedSurface::markChanged() {
  std::atomic_ref<std::uint64_t>(header_->changedAtNanoseconds)
      .store(monotonicNanoseconds(), std::memory_order_release);
  std::atomic_ref<std::uint32_t> seed(header_->seed);
  seed.store(seed.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

} // namespace vemra::virtual_sim
