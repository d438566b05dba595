#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vemra::checker {

// Something wrong with the stream, located at a frame.
struct Problem {
  std::size_t frameIndex = 0; // the frame count for a problem at the end of the stream
  std::uint64_t offset = 0;   // byte offset of that frame's header
  std::string text;
};

struct PictureSize {
  int width = 0;
  int height = 0;
  std::size_t count = 0; // decoded pictures of this size
};

// Everything the checker learned about one stream.
struct StreamReport {
  std::size_t configMessages = 0;
  std::size_t h264Messages = 0;
  std::size_t eventMessages = 0;
  std::size_t otherMessages = 0; // type bytes that name no message the stream carries
  std::uint64_t bytes = 0;
  std::size_t keyFrames = 0;
  std::size_t decodedFrames = 0;
  std::size_t decodeErrors = 0;          // access units that did not decode cleanly
  std::vector<std::string> events;       // event payloads, in stream order
  std::vector<std::string> configs;      // config payloads, in stream order
  std::vector<PictureSize> pictureSizes; // in order of first appearance
  std::vector<Problem> problems;         // decode errors included

  std::size_t messages() const { return configMessages + h264Messages + eventMessages + otherMessages; }
  bool passed() const { return problems.empty() && decodeErrors == 0; }

  // Lines for people, each ending in a line feed.
  std::string text() const;
  // The summary for programs; json() is its one line of compact text
  // (without the line feed).
  nlohmann::json toJson() const;
  std::string json() const;
};

} // namespace vemra::checker
