// The request/reply channel of a bonded push as a whole. It has no socket: it sends every packet over every link,
// and the bonded source hands it what the links receive.
#pragma once

#include <memory>
#include <span>

#include "protocol/channel/sendrecv_logic.h"
#include "sources/push/bonded_link_set.h"

namespace ulvo {

class bonded_source_sendrecv final : public sendrecv_logic {
 public:
  bonded_source_sendrecv(asio::io_context& io, std::shared_ptr<const bonded_link_set> links)
      : sendrecv_logic(io, true), links_(std::move(links)) {}

 private:
  // True when at least one link took the packet.
  bool send(std::span<const buffer_ptr> parts, bool synchronous) override;
  bool send_packet(const buffer_ptr& first, const buffer_ptr& second, const buffer_ptr& third,
                   bool synchronous) override;

  const std::shared_ptr<const bonded_link_set> links_;
};

}  // namespace ulvo
