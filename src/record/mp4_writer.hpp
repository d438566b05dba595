#pragma once

#include "os/data_sync.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

struct AVFormatContext;
struct AVIOContext;

namespace vemra::record {

// A recording that cannot go on; what() is the line the user reads.
class RecordError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes the stream's H.264 access units, as the helper sent them (Annex B,
// the parameter sets in band in front of each key frame), into a fragmented
// MP4 file without decoding them. The samples are "avc3": a player takes the
// parameter sets from the samples, so the picture may change size at any key
// frame (a turn). Fragments are cut about every second and pushed to the
// disk, so a writer killed at any moment leaves a file that plays up to its
// last whole fragment.
//
// The file is made beside its path, under a name no one can guess, and takes
// the path's place (a link there replaced, never followed) once it holds its
// first picture: the first sample goes to the disk at once as a fragment of
// its own. Until then a file already at the path stays as it was, and a
// writer that never got a picture removes its file. A path that is a device
// or a pipe is written into as it is.
class Mp4Writer {
public:
  static constexpr std::int64_t fragmentMicros = 1'000'000;
  // How the written bytes are pushed to the disk: os::syncData, or a test's.
  using SyncData = int (*)(int fd);

  struct Sample {
    std::span<const std::uint8_t> annexB;
    std::int64_t startMicros = 0; // from the recording's start
    std::int64_t durationMicros = 0;
    bool keyFrame = false;
  };

  // Creates the file for `path`; throws RecordError when it cannot.
  explicit Mp4Writer(std::filesystem::path path, SyncData syncData = os::syncData);
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // The first sample must be a key frame, whose parameter sets and size
  // (`width` x `height`) describe the track. Throws RecordError.
  void write(const Sample& sample, std::int64_t width, std::int64_t height);
  // Writes the last fragment and closes the file; throws RecordError. Without
  // it the file ends at its last whole fragment.
  void finish();

  // The file at `path` holds a picture.
  bool pictured() const { return pictured_; }
  std::uint64_t bytesWritten() const { return bytesWritten_; }
  const std::filesystem::path& path() const { return path_; }

private:
  void start(const Sample& first, std::int64_t width, std::int64_t height);
  void check(int status, const char* doing);
  void syncToDisk();
  void takePlace();
  void removeUnplacedFile();
  [[noreturn]] void fail(int error) const;
  static int writeToFile(void* opaque, std::uint8_t* data, int size);

  std::filesystem::path path_;
  SyncData syncData_;
  std::filesystem::path beside_; // the file being written, until it takes path_'s place
  int fd_ = -1;
  bool pictured_ = false;
  int writeError_ = 0; // errno of the write that failed
  std::uint64_t bytesWritten_ = 0;
  std::uint64_t bytesSynced_ = 0;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  bool finished_ = false;
};

} // namespace vemra::record
