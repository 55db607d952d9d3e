/*
 * Hands the payload of each packet that reaches push_to_output to proxy_ and leaves the packet
 * argument unused. The result is true even when the send fails, as insert reports nothing back.
 */
#include "session/forwarding/ready_queue_ts_proxy.h"

#include "foundation/log/log.h"

namespace ulvo {

ready_queue_ts_proxy::ready_queue_ts_proxy(const ready_queue_settings& settings, asio::io_context& io,
                                           const ts_proxy_settings& proxy)
    : ready_queue(settings), proxy_(io, proxy) {
  ULVO_LOG_DEBUG(log_module::general) << "ready_queue::ready_queue - ts-proxy mode";
}

bool ready_queue_ts_proxy::push_to_output(const delayed_buffer& /*packet*/, const media_flags& flags) {
  proxy_.insert(flags.payload());
  return true;
}

}  // namespace ulvo
