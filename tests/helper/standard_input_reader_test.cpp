/*
 * Feeds a pipe with prepared lines and checks what StandardInputReader hands to its two callbacks.
 * Commands must arrive parsed and in order, followed by a single end once the input closes. The
 * captured standard error shows which lines were complained about.
 */
#include "helper/standard_input_reader.hpp"

#include "support/log_lines.hpp"
#include "support/pipe.hpp"
#include "support/stderr_capture.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vemra;
using test::linesWith;
using test::warnLine;

namespace {

class StandardInputReaderTest : public test::StderrCapture {};

TEST_F(StandardInputReaderTest, ParsedCommandsInOrderThenTheEndOnce) {
  test::Pipe input;
  std::mutex lock;
  std::vector<InputCommand> commands;
  std::atomic<int> ends{0};
  // The blank line must pass silently, "nonsense" must give the one warning, and the last command
  // must count although no newline ends it.
  const std::string lines = "{\"type\":\"key\",\"key\":\"enter\"}\n"
                            " \t\r\n"
                            "nonsense\n"
                            "\t{\"type\":\"keyframe\"} \r\n"
                            "{\"type\":\"button\",\"button\":\"home\"}";
  ASSERT_EQ(::write(input.write, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  // Without this the reader would never see the end of its input.
  input.closeWrite();
  StandardInputReader reader(
      input.read,
      [&](InputCommand command) {
        // The test reads the list under the same lock, as the callback may run on another thread.
        const std::lock_guard guard(lock);
        commands.push_back(std::move(command));
      },
      [&] { ++ends; });
  ASSERT_TRUE(test::eventually([&] { return ends.load() > 0; }));
  {
    const std::lock_guard guard(lock);
    EXPECT_EQ(commands, (std::vector<InputCommand>{{InputCommand::KeyPress{Key::enter}},
                                                   {InputCommand::KeyFrame{}},
                                                   {InputCommand::ButtonPress{Button::home}}}));
  }
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(linesWith(captured(), " warn: "),
            std::vector<std::string>{warnLine("Ignored input: input line is not a JSON object")});
}

} // namespace
