/*
 * Sends each packet of a bonded push over every current link, and reports success when at least
 * one link does.
 */
#include "sources/push/bonded_channel.h"

#include <array>

#include "foundation/log/log.h"
#include "sources/push/bonded_link.h"

namespace ulvo {

bool bonded_source_sendrecv::send(std::span<const buffer_ptr> parts, bool synchronous) {
  bool sent = false;
  // The |= still calls the remaining links after one has succeeded, where || would stop at the
  // first.
  for (const auto& link : links_->current()) sent |= link->send_link_packet(parts, synchronous);
  return sent;
}

bool bonded_source_sendrecv::send_packet(const buffer_ptr& first, const buffer_ptr& second, const buffer_ptr& third,
                                         bool synchronous) {
  if (third) {
    ULVO_LOG_FATAL(log_module::general) << "push_source_bonded::bonded_source_sendrecv::send_packet - buffer3 not null";
    return false;
  }
  const std::array parts{first, second};
  return send(std::span(parts).first(second ? 2 : 1), synchronous);
}

}  // namespace ulvo
