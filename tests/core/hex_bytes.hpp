/*
 * Small conversions between text and bytes that let tests write binary input as readable hex and
 * compare byte output as strings.
 */
#pragma once

#include "core/bytes.hpp"

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vemra::test {

// Bytes written as hex pairs, spaces allowed: "00 00 00 01 65".
inline Bytes hex(std::string_view text) {
  Bytes bytes;
  std::string pair;
  for (const char c : text) {
    if (c == ' ') {
      continue;
    }
    // Spaces are skipped before digits are collected, so they may fall anywhere, even inside a
    // pair.
    pair += c;
    if (pair.size() == 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
      pair.clear();
    }
  }
  if (!pair.empty()) {
    throw std::invalid_argument("odd number of hex digits");
  }
  return bytes;
}

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string textOf(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace vemra::test
