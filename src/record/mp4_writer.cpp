#include "record/mp4_writer.hpp"

#include "os/file_beside.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstring>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace vemra::record {
namespace {

constexpr int ioBufferSize = 64 * 1024;
constexpr std::uint8_t nalSps = 7;
constexpr std::uint8_t nalPps = 8;

// The SPS and PPS NAL units of an Annex B access unit, each behind a start
// code, as the muxer reads them to build the track's avcC.
std::vector<std::uint8_t> parameterSets(std::span<const std::uint8_t> annexB) {
  std::vector<std::uint8_t> sets;
  std::size_t i = 0;
  // Matches the three-byte form; a four-byte start code is found at its second byte. The bound is
  // tested first, so the last bytes are never read past.
  const auto startCodeAt = [&](std::size_t at) {
    return at + 3 <= annexB.size() && annexB[at] == 0 && annexB[at + 1] == 0 && annexB[at + 2] == 1;
  };
  while (i < annexB.size()) {
    if (!startCodeAt(i)) {
      ++i;
      continue;
    }
    // In 00 00 00 01 67 42 00 00 00 01 68 the first code matches at 1, so the unit begins at 4.
    // The next match at 7 sets end, and the zero at 6 is dropped, leaving 67 42.
    const std::size_t begin = i + 3;
    std::size_t end = begin;
    while (end < annexB.size() && !startCodeAt(end)) ++end;
    std::size_t last = end; // the zero of a four-byte start code belongs to the next unit
    if (end < annexB.size() && last > begin && annexB[last - 1] == 0) --last;
    if (begin < last) {
      // The type is the low five bits of the unit's first byte: 0x67 gives 7, an SPS, and 0x68
      // gives 8, a PPS.
      const std::uint8_t type = annexB[begin] & 0x1f;
      if (type == nalSps || type == nalPps) {
        sets.insert(sets.end(), {0, 0, 0, 1});
        sets.insert(sets.end(), annexB.begin() + begin, annexB.begin() + last);
      }
    }
    i = end;
  }
  return sets;
}

std::string avError(int status) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, text, sizeof text);
  return text;
}

} // namespace

Mp4Writer::Mp4Writer(std::filesystem::path path, SyncData syncData)
    : path_(std::move(path)), syncData_(syncData) {
  std::error_code error;
  const auto type = std::filesystem::symlink_status(path_, error).type();
  if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular &&
      type != std::filesystem::file_type::symlink) {
    // A device or a pipe has nothing to keep and cannot be replaced.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    return;
  }
  try {
    auto file = os::createFileBeside(path_);
    fd_ = file.fd;
    beside_ = std::move(file.path);
  } catch (const std::system_error& failure) {
    fail(failure.code().value());
  }
}

Mp4Writer::~Mp4Writer() {
  if (format_) avformat_free_context(format_);
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (fd_ >= 0) ::close(fd_);
  removeUnplacedFile();
}

// A file that never got a picture is not left behind.
void Mp4Writer::removeUnplacedFile() {
  std::error_code ignored;
  if (!beside_.empty()) std::filesystem::remove(beside_, ignored);
  beside_.clear();
}

void Mp4Writer::fail(int error) const {
  throw RecordError("cannot write " + path_.string() + ": " + std::strerror(error));
}

// Called by libavformat with `this` as opaque. Short writes are continued and EINTR is retried;
// any other error is remembered, so later calls fail with the same errno without touching the
// file.
int Mp4Writer::writeToFile(void* opaque, std::uint8_t* data, int size) {
  auto* self = static_cast<Mp4Writer*>(opaque);
  if (self->writeError_) return AVERROR(self->writeError_);
  for (int done = 0; done < size;) {
    const ssize_t count = ::write(self->fd_, data + done, static_cast<std::size_t>(size - done));
    if (count < 0) {
      if (errno == EINTR) continue;
      self->writeError_ = errno;
      return AVERROR(errno);
    }
    done += static_cast<int>(count);
    self->bytesWritten_ += static_cast<std::uint64_t>(count);
  }
  return size;
}

void Mp4Writer::check(int status, const char* doing) {
  if (writeError_) fail(writeError_);
  if (status < 0) throw RecordError(std::string("cannot ") + doing + " " + path_.string() + ": " + avError(status));
}

// Each fragment goes to the disk as soon as it is written, so a power loss
// keeps it; the muxer hands over whole fragments only, about once a second.
void Mp4Writer::syncToDisk() {
  avio_flush(io_);
  check(0, "write");
  if (bytesWritten_ == bytesSynced_) return;
  // A file system that cannot sync (a pipe, /dev/null) has nothing to lose.
  if (syncData_(fd_) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
  bytesSynced_ = bytesWritten_;
}

// The file on the disk holds a picture: it replaces what was at the path.
void Mp4Writer::takePlace() {
  try {
    os::moveIntoPlace(beside_, path_);
  } catch (const std::system_error& failure) {
    fail(failure.code().value());
  }
  beside_.clear();
}

void Mp4Writer::start(const Sample& first, std::int64_t width, std::int64_t height) {
  // Both checks precede the allocation of format_, so a refused first sample leaves started()
  // false.
  if (!first.keyFrame) throw RecordError("a recording must start on a key frame");
  const std::vector<std::uint8_t> sets = parameterSets(first.annexB);
  if (sets.empty()) throw RecordError("the first key frame carries no parameter sets");

  check(avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr), "make a muxer for");
  auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
  io_ = avio_alloc_context(buffer, ioBufferSize, 1, this, nullptr, &Mp4Writer::writeToFile, nullptr);
  if (!io_) {
    // The buffer belongs to this function until io_ exists; from then on the destructor frees it.
    av_free(buffer);
    throw RecordError("cannot write " + path_.string() + ": out of memory");
  }
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;

  AVStream* stream = avformat_new_stream(format_, nullptr);
  if (!stream) throw RecordError("cannot write " + path_.string() + ": out of memory");
  // Microsecond ticks, so write() can hand over its times unconverted.
  stream->time_base = {1, 1'000'000};
  AVCodecParameters* codec = stream->codecpar;
  codec->codec_type = AVMEDIA_TYPE_VIDEO;
  codec->codec_id = AV_CODEC_ID_H264;
  codec->codec_tag = MKTAG('a', 'v', 'c', '3');
  codec->width = static_cast<int>(width);
  codec->height = static_cast<int>(height);
  // Allocated with libav's allocator because the stream's parameters own and free it; the zeroed
  // padding is required for readers that run past the end.
  codec->extradata = static_cast<std::uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!codec->extradata) throw RecordError("cannot write " + path_.string() + ": out of memory");
  std::memcpy(codec->extradata, sets.data(), sets.size());
  codec->extradata_size = static_cast<int>(sets.size());

  AVDictionary* options = nullptr;
  // An empty moov up front and a moof per fragment: what is on disk plays
  // however the writer ends.
  av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
  av_dict_set_int(&options, "frag_duration", fragmentMicros, 0);
  const int status = avformat_write_header(format_, &options);
  // Freed before check(), which may throw.
  av_dict_free(&options);
  check(status, "start");
  syncToDisk();
}

void Mp4Writer::write(const Sample& sample, std::int64_t width, std::int64_t height) {
  if (finished_) throw RecordError("the recording " + path_.string() + " is already finished");
  if (!format_) start(sample, width, height);
  AVPacket* packet = av_packet_alloc();
  if (!packet) throw RecordError("cannot write " + path_.string() + ": out of memory");
  // The muxer copies what it keeps; the packet only lends the bytes.
  packet->data = const_cast<std::uint8_t*>(sample.annexB.data());
  packet->size = static_cast<int>(sample.annexB.size());
  packet->pts = packet->dts = sample.startMicros;
  packet->duration = sample.durationMicros;
  packet->flags = sample.keyFrame ? AV_PKT_FLAG_KEY : 0;
  packet->stream_index = 0;
  const int status = av_write_frame(format_, packet);
  av_packet_free(&packet);
  check(status, "write");
  if (!pictured_) check(av_write_frame(format_, nullptr), "write"); // the first picture, in a fragment of its own
  syncToDisk();
  if (!pictured_ && !beside_.empty()) takePlace();
  pictured_ = true;
}

void Mp4Writer::finish() {
  if (finished_) return;
  finished_ = true;
  if (pictured_) {
    check(av_write_trailer(format_), "finish");
    syncToDisk();
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  removeUnplacedFile();
  if (closed != 0) fail(errno);
}

} // namespace vemra::record
