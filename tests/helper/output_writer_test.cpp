#include "helper/output_writer.hpp"

#include "support/pipe.hpp"
#include "support/stderr_capture.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;
using test::Pipe;

namespace {

constexpr std::int64_t limit = OutputWriter::pendingLimit;

// Reads the pipe to its end on a thread of its own, `chunk` bytes at a time
// with a pause after each read, like a reader that falls behind.
class Reader {
public:
  explicit Reader(int fd, std::size_t chunk = 65536, std::chrono::microseconds pause = 0us)
      : thread_([this, fd, chunk, pause] {
          std::vector<std::uint8_t> buffer(chunk);
          ssize_t n;
          while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
            bytes_.insert(bytes_.end(), buffer.begin(), buffer.begin() + n);
            std::this_thread::sleep_for(pause);
          }
        }) {}
  ~Reader() {
    if (thread_.joinable()) thread_.join();
  }
  // Everything read; the write end must be closed first.
  const Bytes& finish() {
    thread_.join();
    return bytes_;
  }

private:
  Bytes bytes_;
  std::thread thread_;
};

// A payload whose framed message is exactly `framedSize` bytes, filled with `fill`.
Bytes payloadFramedAs(std::int64_t framedSize, std::uint8_t fill = 0xAB) {
  return Bytes(static_cast<std::size_t>(framedSize) - Framing::headerSize, fill);
}

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct LimitCase {
  const char* name;
  std::int64_t waiting; // framed bytes of a droppable message stuck in the pipe first (0: none)
  std::int64_t next;    // framed bytes of the droppable message under test
  bool accepted;
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

class OutputWriterLimit : public testing::TestWithParam<LimitCase> {};

} // namespace

TEST_P(OutputWriterLimit, RefusesDroppableMessagesOnlyBeyondTheLimit) {
  const LimitCase& c = GetParam();
  Pipe pipe; // nobody reads yet, so whatever is sent first stays waiting
  {
    OutputWriter writer(pipe.write);
    if (c.waiting > 0) {
      ASSERT_TRUE(writer.send(StreamMessageType::h264, payloadFramedAs(c.waiting), true));
    }
    EXPECT_EQ(writer.send(StreamMessageType::h264, payloadFramedAs(c.next), true), c.accepted);
    EXPECT_EQ(writer.dropping(), !c.accepted);
    Reader reader(pipe.read);
    writer.drain();
    pipe.closeWrite();
    const std::int64_t expected = c.waiting + (c.accepted ? c.next : 0);
    EXPECT_EQ(static_cast<std::int64_t>(reader.finish().size()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputWriterLimit,
                         testing::Values(LimitCase{"exactlyTheLimitWhenEmpty", 0, limit, true},
                                         LimitCase{"oversizeWhenEmpty", 0, limit + 1, false},
                                         LimitCase{"fillsUpToExactlyTheLimit", limit - 6, 6, true},
                                         LimitCase{"oneByteBeyondTheLimit", limit - 6, 7, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputWriter, RefusalLastsUntilAKeyFrameWhateverIsPending) {
  Pipe pipe;
  Reader reader(pipe.read);
  OutputWriter writer(pipe.write);
  const Bytes small{1, 2, 3};
  const Bytes keyFrame(static_cast<std::size_t>(limit) + 100, 0x11); // taken while little video waits, even this large

  EXPECT_TRUE(writer.send(StreamMessageType::config, small, false));
  EXPECT_FALSE(writer.dropping());
  EXPECT_FALSE(writer.send(StreamMessageType::h264, payloadFramedAs(limit + 1), true));
  writer.drain(); // nothing pending any more
  EXPECT_FALSE(writer.send(StreamMessageType::h264, small, true));
  EXPECT_TRUE(writer.dropping());
  EXPECT_TRUE(writer.send(StreamMessageType::event, small, false)); // not what the next frame needs
  EXPECT_FALSE(writer.send(StreamMessageType::h264, small, true));
  EXPECT_TRUE(writer.send(StreamMessageType::h264, keyFrame, false));
  EXPECT_FALSE(writer.dropping());
  writer.drain();
  EXPECT_TRUE(writer.send(StreamMessageType::h264, small, true));
  writer.drain();
  pipe.closeWrite();

  Bytes expected = Framing::frame(StreamMessageType::config, small);
  append(expected, Framing::frame(StreamMessageType::event, small));
  append(expected, Framing::frame(StreamMessageType::h264, keyFrame));
  append(expected, Framing::frame(StreamMessageType::h264, small));
  EXPECT_EQ(reader.finish(), expected);
}

TEST(OutputWriter, AKeyFrameIsRefusedWhileAWholeLimitOfVideoWaits) {
  Pipe pipe; // nobody reads yet: the first key frame stays waiting whole
  const Bytes waiting = payloadFramedAs(limit);
  const Bytes small{1, 2, 3};
  {
    OutputWriter writer(pipe.write);
    EXPECT_TRUE(writer.send(StreamMessageType::h264, waiting, false));
    EXPECT_FALSE(writer.send(StreamMessageType::h264, small, false));
    EXPECT_TRUE(writer.dropping());
    EXPECT_TRUE(writer.send(StreamMessageType::config, small, false)); // never refused
    Reader reader(pipe.read);
    writer.drain();
    EXPECT_TRUE(writer.send(StreamMessageType::h264, small, false));
    EXPECT_FALSE(writer.dropping());
    writer.drain();
    pipe.closeWrite();

    Bytes expected = Framing::frame(StreamMessageType::h264, waiting);
    append(expected, Framing::frame(StreamMessageType::config, small));
    append(expected, Framing::frame(StreamMessageType::h264, small));
    EXPECT_EQ(reader.finish(), expected);
  }
}

TEST(OutputWriter, NothingFollowsTheLastMessage) {
  Pipe pipe;
  Reader reader(pipe.read);
  const Bytes small{1, 2, 3};
  {
    OutputWriter writer(pipe.write);
    EXPECT_FALSE(writer.send(StreamMessageType::h264, payloadFramedAs(limit + 1), true));
    EXPECT_TRUE(writer.dropping());
    EXPECT_TRUE(writer.send(StreamMessageType::config, small, false));
    writer.sendLast(StreamMessageType::event, Bytes{'{', '}'}); // taken while dropping, too
    EXPECT_FALSE(writer.send(StreamMessageType::event, small, false));
    EXPECT_FALSE(writer.send(StreamMessageType::h264, small, false));
    writer.sendLast(StreamMessageType::event, small);
    writer.drain();
  }
  pipe.closeWrite();
  Bytes expected = Framing::frame(StreamMessageType::config, small);
  append(expected, Framing::frame(StreamMessageType::event, Bytes{'{', '}'}));
  EXPECT_EQ(reader.finish(), expected);
}

// Senders that race the last message: none of theirs is written after it.
TEST(OutputWriter, NothingRacingTheLastMessageIsWrittenAfterIt) {
  const Bytes small{1, 2, 3};
  const Bytes last{'{', '}'};
  for (int round = 0; round < 200; ++round) {
    Pipe pipe;
    Reader reader(pipe.read);
    {
      OutputWriter writer(pipe.write);
      std::atomic<int> sent{0};
      std::vector<std::thread> senders;
      for (int t = 0; t < 2; ++t) {
        senders.emplace_back([&] {
          while (writer.send(StreamMessageType::config, small, false)) sent.fetch_add(1);
        });
      }
      while (sent.load() < 20) std::this_thread::yield();
      writer.sendLast(StreamMessageType::event, last);
      for (auto& sender : senders) sender.join();
      writer.drain();
    }
    pipe.closeWrite();
    const Bytes& bytes = reader.finish();
    const Bytes ending = Framing::frame(StreamMessageType::event, last);
    ASSERT_GE(bytes.size(), ending.size());
    ASSERT_TRUE(std::equal(ending.begin(), ending.end(), bytes.end() - static_cast<std::ptrdiff_t>(ending.size())))
        << "round " << round;
  }
}

using OutputWriterLog = test::StderrCapture;

namespace {

std::atomic<int> interruptions{0};
void countInterruption(int) { interruptions.fetch_add(1); }

sigset_t usr1() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  return set;
}

// Blocks SIGUSR1 before the capture's thread starts, so only threads that
// unblock it (the writer's) take it.
class OutputWriterSignals : public test::StderrCapture {
protected:
  OutputWriterSignals() {
    const sigset_t set = usr1();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }
  ~OutputWriterSignals() override {
    const sigset_t set = usr1();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
};

} // namespace

// A small pipe read slowly forces partial writes; signals without restart
// interrupt the blocked writes with EINTR. Neither may lose, reorder or log.
TEST_F(OutputWriterSignals, WritesEveryMessageWholeAndInOrderThroughInterruptedPartialWrites) {
  struct sigaction action {};
  action.sa_handler = countInterruption; // no SA_RESTART: blocked writes fail with EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
  const sigset_t set = usr1();
  Pipe pipe(4096);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  auto writer = std::make_unique<OutputWriter>(pipe.write);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  Reader reader(pipe.read, 1000, 200us);

  Bytes expected;
  for (int i = 0; i < 120; ++i) {
    const Bytes payload(static_cast<std::size_t>(i * 337 % 20000), static_cast<std::uint8_t>(i));
    const auto type = i % 3 == 0 ? StreamMessageType::config : StreamMessageType::h264;
    ASSERT_TRUE(writer->send(type, payload, false));
    append(expected, Framing::frame(type, payload));
    if (i % 4 == 0) kill(getpid(), SIGUSR1);
  }
  std::thread signaller([&] {
    for (int i = 0; i < 100; ++i) {
      kill(getpid(), SIGUSR1);
      std::this_thread::sleep_for(1ms);
    }
  });
  signaller.join();
  writer->drain();
  writer.reset();
  pipe.closeWrite();
  EXPECT_EQ(reader.finish(), expected);
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_EQ(captured(), "");
}

TEST_F(OutputWriterLog, ClosedReaderIsLoggedOnceAndCallsOnClosedOnItsQueueForEveryFailingWrite) {
  signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.closeRead();
  std::atomic<int> closedCalls{0};
  std::atomic<bool> calledOnTestThread{false};
  const auto testThread = std::this_thread::get_id();
  {
    OutputWriter writer(pipe.write);
    writer.setOnClosed([&] {
      closedCalls.fetch_add(1);
      if (std::this_thread::get_id() == testThread) calledOnTestThread = true;
    });
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(writer.send(StreamMessageType::event, Bytes{'{', '}'}, false));
    writer.drain();
    EXPECT_EQ(closedCalls.load(), 3);
    // Still attempted after the failure; pending bytes were given back.
    EXPECT_TRUE(writer.send(StreamMessageType::h264, payloadFramedAs(limit), true));
    writer.drain();
  }
  EXPECT_EQ(closedCalls.load(), 4);
  EXPECT_FALSE(calledOnTestThread.load());
  EXPECT_EQ(captured(), "[vemra-sim-helper] info: stdout closed (Broken pipe); stopping.\n");
}

// Nothing written, the reader gone: the watch closes the output as a failed
// write would, once, and a write that then fails is not logged again. A
// reader that stays never closes it, nor does a file, which cannot tell.
TEST_F(OutputWriterLog, TheWatchClosesTheOutputWhenItsReaderGoesWithoutAWrite) {
  signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  std::atomic<int> closedCalls{0};
  OutputWriter writer(pipe.write);
  writer.setOnClosed([&] { closedCalls.fetch_add(1); });
  writer.watchReader();
  writer.drain();
  EXPECT_EQ(closedCalls.load(), 0);
  pipe.closeRead();
  ASSERT_TRUE(test::eventually([&] { return closedCalls.load() == 1; }));
  EXPECT_TRUE(writer.send(StreamMessageType::event, Bytes{'{', '}'}, false));
  writer.drain();
  EXPECT_EQ(closedCalls.load(), 2);
  EXPECT_EQ(captured(), "[vemra-sim-helper] info: stdout closed (Broken pipe); stopping.\n");

  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  std::atomic<int> fileClosedCalls{0};
  {
    OutputWriter fileWriter(fileno(file));
    fileWriter.setOnClosed([&] { fileClosedCalls.fetch_add(1); });
    fileWriter.watchReader();
    EXPECT_TRUE(fileWriter.send(StreamMessageType::event, Bytes{'{', '}'}, false));
    fileWriter.drain();
  }
  fclose(file);
  EXPECT_EQ(fileClosedCalls.load(), 0);
}

// A parent may hand over a non-blocking pipe: a full one must be waited on,
// not retried in a loop, and still lose nothing.
TEST_F(OutputWriterLog, NonBlockingFullPipeIsWaitedOnWithoutSpinningAndLosesNothing) {
  Pipe pipe(4096, true);
  OutputWriter writer(pipe.write);
  Bytes expected;
  for (int i = 0; i < 64; ++i) {
    const Bytes payload(3000, static_cast<std::uint8_t>(i));
    ASSERT_TRUE(writer.send(StreamMessageType::h264, payload, false));
    append(expected, Framing::frame(StreamMessageType::h264, payload));
  }
  // The writer is now stuck on the full pipe; a spinning one burns the whole pause.
  const double cpuBefore = processCpuSeconds();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(processCpuSeconds() - cpuBefore, 0.2);

  Reader reader(pipe.read, 1500, 100us);
  writer.drain();
  pipe.closeWrite();
  EXPECT_EQ(reader.finish(), expected);
  EXPECT_EQ(captured(), "");
}
