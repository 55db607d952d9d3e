// The ready queue of a stream that is forwarded over UDP. Neither the owner nor the reader gets any of it.
#pragma once

#include "session/forwarding/ts_proxy_queue.h"
#include "session/queue/ready_queue.h"

namespace ulvo {

class ready_queue_ts_proxy final : public ready_queue {
 public:
  // Throws as ts_proxy_queue does. `io` must outlive the queue.
  ready_queue_ts_proxy(const ready_queue_settings& settings, asio::io_context& io, const ts_proxy_settings& proxy);

 private:
  bool push_to_output(const delayed_buffer& packet, const media_flags& flags) override;

  ts_proxy_queue proxy_;
};

}  // namespace ulvo
