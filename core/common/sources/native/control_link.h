// A source's way of talking to its peer: the request/reply channel, and the buffers that messages are written in.
// Any thread may call it.
//
// The buffers are few, and the channel holds each until its request is answered or its reply expires. When none is
// free the message is skipped, never waited for.
#pragma once

#include <memory>
#include <string_view>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "protocol/channel/sendrecv_logic.h"
#include "protocol/encoding/message_io.h"
#include "protocol/messages/message_header.h"
#include "sources/guarded.h"

namespace ulvo {

class control_link {
 public:
  control_link();

  // Null when there is none.
  std::shared_ptr<sendrecv_logic> channel() const { return channel_.load(); }
  // Stops the channel that was there before. The new one may be null.
  void replace_channel(std::shared_ptr<sendrecv_logic> channel);

  // Empty when none is free. The second form then logs that for `operation`.
  buffer_ptr take_buffer() { return pool_.GetBuffer(); }
  buffer_ptr take_buffer(std::string_view operation);

  // Sends what write_packet left in the buffer. False without a channel.
  bool send_message(const buffer_ptr& message, control_type type, bool synchronous = false) const;

  // Takes a buffer, writes the records and sends them. False only when there is no buffer or they do not fit in one:
  // whether a message arrives is the channel's business.
  bool send(std::string_view operation, control_type type, const auto&... records) {
    buffer_ptr buffer = take_buffer(operation);
    if (!buffer || !write_packet(buffer, records...)) return false;
    send_message(buffer, type);
    return true;
  }

  // A reply that carries only its status. It is empty when `buffer` is.
  static buffer_ptr status_reply(buffer_ptr buffer, message_id id,
                                 protocol_status status = protocol_status::PROTOCOL_OK);

 private:
  chunked_buffer_pool pool_;
  guarded<std::shared_ptr<sendrecv_logic>> channel_;
};

}  // namespace ulvo
