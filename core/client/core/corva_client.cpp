/*
 * Passes a handle's calls on to the core, filling in the stored RIST settings and copying frames
 * into the caller's room.
 */
#include "client/core/corva_client.h"

#include <algorithm>

#include "client/listener/listener_config.h"

namespace ulvo {

bool Corva_client::accept(accept_request request) {
  request.rist_main_accept = rist_main_accept_;
  return impl_->accept(request);
}

bool Corva_client::configure_single_channel(std::string name, std::uint64_t bitrate) {
  return impl_->configure_channel({{std::move(name), bitrate}}, false);
}

frame_copy Corva_client::read_frame(byte_span room) {
  std::optional<output_frame> next = impl_->get_ready_frame();
  if (!next) return {.outcome = frame_outcome::no_connection};
  if (!next->buffer) return {.outcome = frame_outcome::not_ready};
  if (next->buffer.size() > room.size()) return {.outcome = frame_outcome::buffer_too_small, .frame = std::move(*next)};

  std::ranges::copy(next->buffer.bytes(), room.begin());
  // Until this call the frame was only looked at, not taken. A return before it therefore leaves
  // the frame for the next read_frame.
  impl_->lend_frame();
  return {.outcome = frame_outcome::copied, .frame = std::move(*next)};
}

}  // namespace ulvo
