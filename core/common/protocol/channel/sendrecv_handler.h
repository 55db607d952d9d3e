// How a request/reply channel reports to the source that owns it.
#pragma once

#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"
#include "network/dtls/dtls_status.h"

namespace ulvo {

enum class channel_error : std::uint32_t { no_reply = 0, receive_failed = 2, send_failed = 4 };

// Every packet starts with its packet header, and an encrypted one has been decrypted. The calls come from the
// receiving thread, a time-out from the thread of the channel's I/O context. A handler may send, reset or stop the
// channel, and let go of it, from inside any of them.
class sendrecv_handler {
 public:
  virtual ~sendrecv_handler() = default;

  // Anything but a control packet.
  virtual void on_message(const buffer_ptr& packet) = 0;

  // Returns the reply, behind room for a packet header as write_packet leaves it, or an empty handle for none.
  virtual buffer_ptr on_orva_message(const buffer_ptr& request) = 0;

  // At most once for each request that wanted a reply.
  virtual void on_orva_reply(const buffer_ptr& reply) = 0;

  // With no_reply, `request` is the reliable request that timed out. With send_failed it is empty.
  virtual void on_send_failed(const buffer_ptr& request, channel_error error) = 0;

  // `turned_off`: the negotiation failed on a channel that counted as protected.
  virtual void on_dtls_report_status(dtls_status status, bool turned_off) = 0;

  virtual void on_recv_failed(channel_error /*error*/) {}

  // The network's notification without data.
  virtual void on_tick() {}
};

}  // namespace ulvo
