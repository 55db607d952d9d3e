/*
 * Keeps the current channel to the peer and lends out the buffers for its messages. A sender works
 * on its own reference to the channel, so replacing it does not destroy it during a call.
 */
#include "sources/native/control_link.h"

#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::uint32_t message_buffer_bytes = 1452;
constexpr std::uint32_t message_buffer_count = 16;

}  // namespace

control_link::control_link()
    : pool_({.buffer_size = message_buffer_bytes,
             .buffers_per_chunk = message_buffer_count,
             .grow = false,
             .name = "netsrcsend"}) {}

// After the swap the parameter holds the old channel. It is stopped outside the edit, because
// nothing may be locked or called back under that mutex.
void control_link::replace_channel(std::shared_ptr<sendrecv_logic> channel) {
  channel_.edit([&](std::shared_ptr<sendrecv_logic>& current) { current.swap(channel); });
  if (channel) channel->stop();
}

buffer_ptr control_link::take_buffer(std::string_view operation) {
  buffer_ptr buffer = take_buffer();
  if (!buffer) ULVO_LOG_ERROR(log_module::general) << operation << " - NO BUFFERS!!";
  return buffer;
}

bool control_link::send_message(const buffer_ptr& message, control_type type, bool synchronous) const {
  const auto current = channel();
  return current && current->send_request(message, type, synchronous);
}

// The result is also empty when the header cannot be written, so callers have one case to check.
buffer_ptr control_link::status_reply(buffer_ptr buffer, message_id id, protocol_status status) {
  if (!buffer || !write_packet(buffer, reply_header{.id = id, .status = status})) return {};
  return buffer;
}

}  // namespace ulvo
