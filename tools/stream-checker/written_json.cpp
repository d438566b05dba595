/*
 * Checks how a JSON object was written, which a parsed value no longer shows. writtenFormProblem()
 * scans the raw characters, then parses the text to compare keys, so a character problem is
 * reported ahead of a key problem.
 */
#include "stream-checker/written_json.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>

namespace vemra::checker {
namespace {

bool isJsonWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// The code of the \uXXXX escape whose hex digits start at `position`.
int escapedCode(std::string_view text, std::size_t position) {
  int code = 0;
  for (std::size_t i = position; i < position + 4 && i < text.size(); ++i) {
    code = code * 16 + hexValue(text[i]);
  }
  return code;
}

std::optional<std::string> characterProblem(std::string_view text) {
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      if (isJsonWhitespace(c)) {
        return "it is not compact (whitespace at byte " + std::to_string(i) + ")";
      }
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
    } else if (c == '/') {
      return "a solidus is not escaped as \\/ (byte " + std::to_string(i) + ")";
    } else if (c == '\\') {
      // Steps over the escaped character, so \" does not end the string and \/ is not taken for a
      // bare solidus.
      ++i;
      if (i < text.size() && text[i] == 'u' && escapedCode(text, i + 1) >= 0x20) {
        return "a character that may stand as itself is escaped (byte " + std::to_string(i - 1) + ")";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> keyOrderProblem(std::string_view text) {
  // ordered_json keeps the keys as written; plain json would sort them and hide a wrong order.
  const auto object = nlohmann::ordered_json::parse(text, nullptr, false);
  std::optional<std::string> previous;
  for (const auto& item : object.items()) {
    const std::string& key = item.key();
    // Strings compare as unsigned bytes, so "Z" (0x5A) comes before "a" (0x61). Keys of nested
    // objects are not compared.
    if (previous && !(*previous < key)) {
      return "its keys are not in ascending order (\"" + key + "\" after \"" + *previous + "\")";
    }
    previous = key;
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> writtenFormProblem(std::string_view text) {
  if (auto problem = characterProblem(text)) {
    return problem;
  }
  return keyOrderProblem(text);
}

} // namespace vemra::checker
