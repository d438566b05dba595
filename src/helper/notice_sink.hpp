#pragma once

#include <memory>
#include <string>

namespace vemra {

class OutputWriter;

// Where the user's notices go: each a `notice` event on the stream, which
// the writer refuses once the stream's last message went out.
class NoticeSink {
public:
  explicit NoticeSink(std::shared_ptr<OutputWriter> writer) : writer_(std::move(writer)) {}

  // Callable from any thread; never waits for the reader.
  void send(const std::string& message) const;

private:
  const std::shared_ptr<OutputWriter> writer_;
};

} // namespace vemra
