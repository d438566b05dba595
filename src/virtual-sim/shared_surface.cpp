#include "virtual-sim/shared_surface.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vemra::virtual_sim {

namespace {

std::uint64_t monotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno) + "."; }

// The header's words that the device and its readers share, as atomics:
// lock-free ones, which work between processes.
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);
std::atomic_ref<std::uint32_t> shared(std::uint32_t& word) { return std::atomic_ref<std::uint32_t>(word); }

// Mapped is not yet cheap to read: on some virtual machines the first read of
// each page through a fresh mapping still costs microseconds, which would
// make the first read of the second picture, at the screen's first change,
// ten milliseconds slower than any later one. A byte a page, once, at the start.
void readEveryPage(const void* base, std::size_t size) {
  const auto* bytes = static_cast<const volatile std::uint8_t*>(base);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (std::size_t offset = 0; offset < size; offset += page) static_cast<void>(bytes[offset]);
}

} // namespace

SharedSurface::ReadLock::ReadLock(ReadLock&& other) noexcept
    : readers_(std::exchange(other.readers_, nullptr)), pixels_(std::exchange(other.pixels_, nullptr)) {}

SharedSurface::ReadLock& SharedSurface::ReadLock::operator=(ReadLock&& other) noexcept {
  if (this != &other) {
    release();
    readers_ = std::exchange(other.readers_, nullptr);
    pixels_ = std::exchange(other.pixels_, nullptr);
  }
  return *this;
}

SharedSurface::ReadLock::~ReadLock() { release(); }

void SharedSurface::ReadLock::release() {
  if (readers_) shared(*readers_).fetch_sub(1, std::memory_order_release);
  readers_ = nullptr;
  pixels_ = nullptr;
}

SharedSurface::SharedSurface(int fd, void* base, std::size_t size)
    : fd_(fd), base_(base), size_(size), header_(static_cast<SurfaceHeader*>(base)) {}

SharedSurface::~SharedSurface() {
  ::munmap(base_, size_);
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<SharedSurface> SharedSurface::create(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t generation, std::uint32_t seed) {
  const std::uint32_t bytesPerRow = width * 4;
  const std::size_t size = SurfaceHeader::pixelOffset + 2 * std::size_t{bytesPerRow} * height;
  const int fd = ::memfd_create("vemra-virtual-sim-surface", MFD_CLOEXEC);
  if (fd < 0) throw DeviceError(systemError("Could not create the screen surface"));
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const std::string error = systemError("Could not size the screen surface");
    ::close(fd);
    throw DeviceError(error);
  }
  // Resident from the start, as a screen's memory is: otherwise the first
  // drawing into the second picture, and the first read of it, would fault
  // in its pages and stall the first change by a tenth of a second.
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (base == MAP_FAILED) {
    const std::string error = systemError("Could not map the screen surface");
    ::close(fd);
    throw DeviceError(error);
  }
  std::shared_ptr<SharedSurface> surface(new SharedSurface(fd, base, size));
  SurfaceHeader& header = *surface->header_;
  header.magic = SurfaceHeader::magicNumber;
  header.version = SurfaceHeader::layoutVersion;
  header.width = width;
  header.height = height;
  header.bytesPerRow = bytesPerRow;
  header.generation = generation;
  header.seed = seed;
  header.front = 1; // so that the first picture is drawn into picture 0
  header.changedAtNanoseconds = monotonicNanoseconds();
  return surface;
}

std::shared_ptr<SharedSurface> SharedSurface::map(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw DeviceError(systemError("Could not read the screen surface"));
  const auto size = static_cast<std::size_t>(info.st_size);
  if (info.st_size < 0 || size < SurfaceHeader::pixelOffset)
    throw DeviceError("The device sent a screen surface that is too small.");
  // The pixels read-only: a client never draws, and a bad client cannot
  // scribble on the screen. The header takes the client's read locks.
  void* base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (base == MAP_FAILED) throw DeviceError(systemError("Could not map the screen surface"));
  std::shared_ptr<SharedSurface> surface(new SharedSurface(-1, base, size));
  if (::mprotect(base, SurfaceHeader::pixelOffset, PROT_READ | PROT_WRITE) != 0)
    throw DeviceError(systemError("Could not map the screen surface"));
  const SurfaceHeader& header = *surface->header_;
  const std::size_t needed =
      SurfaceHeader::pixelOffset + 2 * std::size_t{header.bytesPerRow} * std::size_t{header.height};
  if (header.magic != SurfaceHeader::magicNumber || header.version != SurfaceHeader::layoutVersion ||
      header.width == 0 || header.height == 0 || header.bytesPerRow / 4 < header.width || needed > size)
    throw DeviceError("The device sent a screen surface that is not well formed.");
  readEveryPage(base, size);
  return surface;
}

std::uint32_t SharedSurface::seed() const { return shared(header_->seed).load(std::memory_order_acquire); }

std::uint64_t SharedSurface::changedAtNanoseconds() const {
  return std::atomic_ref<std::uint64_t>(header_->changedAtNanoseconds).load(std::memory_order_acquire);
}

std::uint8_t* SharedSurface::picture(std::uint32_t index) const {
  return static_cast<std::uint8_t*>(base_) + SurfaceHeader::pixelOffset +
         (index & 1) * std::size_t{header_->bytesPerRow} * header_->height;
}

// Sequentially consistent, with show() and beginPicture(): either the device
// sees this reader's count before it draws into the picture, or this reader
// sees that the picture is no longer on show.
SharedSurface::ReadLock SharedSurface::lockForReading() const {
  for (;;) {
    const std::uint32_t shown = shared(header_->front).load() & 1;
    shared(header_->readers[shown]).fetch_add(1);
    if ((shared(header_->front).load() & 1) == shown) return ReadLock(&header_->readers[shown], picture(shown));
    shared(header_->readers[shown]).fetch_sub(1);
  }
}

std::uint8_t* SharedSurface::beginPicture() {
  const std::uint32_t shown = header_->front; // written by this process alone
  const std::uint32_t next = shown ^ 1;
  if (shared(header_->readers[next]).load() != 0) return nullptr;
  // The next picture is the one before the last shown: it lacks the last change.
  const std::uint8_t* from = picture(shown);
  std::uint8_t* to = picture(next);
  const std::size_t offset = std::size_t{lastChange_.x0} * 4, length = std::size_t{lastChange_.x1 - lastChange_.x0} * 4;
  for (std::uint32_t y = lastChange_.y0; y < lastChange_.y1; ++y) {
    const std::size_t row = std::size_t{y} * header_->bytesPerRow + offset;
    std::memcpy(to + row, from + row, length);
  }
  return to;
}

void SharedSurface::catchUp() {
  if (beginPicture()) lastChange_ = {};
}

void SharedSurface::show(PixelRect changed) {
  shared(header_->front).store(header_->front ^ 1);
  std::atomic_ref<std::uint64_t>(header_->changedAtNanoseconds)
      .store(monotonicNanoseconds(), std::memory_order_release);
  shared(header_->seed).fetch_add(1, std::memory_order_release);
  lastChange_ = changed;
}

} // namespace vemra::virtual_sim
