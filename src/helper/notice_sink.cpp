/*
 * Wraps the text as a notice event's JSON and passes it to the shared writer.
 */
#include "helper/notice_sink.hpp"

#include "core/stream_event.hpp"
#include "helper/output_writer.hpp"

namespace vemra {

void NoticeSink::send(const std::string& message) const {
  writer_->send(StreamMessageType::event, StreamEvent::notice(message).json(), false);
}

} // namespace vemra
