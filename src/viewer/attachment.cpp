#include "viewer/attachment.hpp"

#include "viewer/query_string.hpp"

#include <array>

namespace vemra::viewer::Attachment {
namespace {

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

} // namespace

std::string screenshotName(std::string_view deviceName, std::time_t time) {
  std::string name;
  for (const char c : deviceName) name += c == '/' || c == '\\' || isControl(static_cast<unsigned char>(c)) ? '-' : c;
  std::tm local{};
  ::localtime_r(&time, &local);
  std::array<char, 32> stamp{};
  const std::size_t length = std::strftime(stamp.data(), stamp.size(), " %Y-%m-%d %H-%M-%S.png", &local);
  return name + std::string(stamp.data(), length);
}

std::string contentDisposition(std::string_view fileName) {
  // One "_" for each character beyond ASCII (its first byte), and for the
  // two that would end or escape the quoted string.
  std::string ascii;
  for (const char c : fileName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte < 0xc0) continue;
    ascii += byte >= 0x80 || c == '"' || c == '\\' || isControl(byte) ? '_' : c;
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + QueryString::encoded(fileName);
}

} // namespace vemra::viewer::Attachment
