#include "helper/standard_input_reader.hpp"

#include "core/input_line.hpp"
#include "helper/input_line_reader.hpp"
#include "helper/log.hpp"
#include "platform/thread_name.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vemra {
namespace {

constexpr const char* threadLabel = "vemra.sim-helper.stdin";

void read(int fd, const StandardInputReader::OnCommand& onCommand) {
  InputLineReader lines(fd, [](std::uint64_t length) {
    Log::warn("Ignored input: a line of " + std::to_string(length) + " bytes, over the limit of " +
              std::to_string(InputCommand::maxLineLength) + ".");
  });
  while (const auto line = lines.next()) {
    const std::string_view text = trimHorizontalWhitespace(*line);
    if (text.empty()) continue;
    try {
      onCommand(InputCommand::parse(text));
    } catch (const ParseError& error) {
      Log::warn("Ignored input: " + std::string(error.what()));
    }
  }
}

} // namespace

StandardInputReader::StandardInputReader(int fd, OnCommand onCommand, OnEnd onEnd)
    : thread_([fd, onCommand = std::move(onCommand), onEnd = std::move(onEnd)] {
        platform::nameCurrentThread(threadLabel);
        read(fd, onCommand);
        onEnd();
      }) {}

} // namespace vemra
