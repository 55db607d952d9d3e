#include "client/failover/failover_client_handler.h"

#include "sources/media_flags.h"

namespace ulvo {

// A member that accepts, or pulls over RIST, connects again without configuring its channel again.
void failover_client_handler::on_connection_status(connection_status status) {
  if (const auto member = candidate(); member && status == connection_status::connecting) member->start();
  ulvo_pseudo_client::on_connection_status(status);
}

bool failover_client_handler::on_raw_data(const buffer_ptr& packet, bool /*frame_flag*/, bool /*end_of_file*/,
                                          std::int32_t /*stream_index*/) {
  const std::shared_ptr<compound_stream_candidate> member = candidate();
  const std::optional<media_flags> flags = media_flags::read(packet.bytes(), flag_form_for(is_on_demand()));
  if (member && flags) {
    buffer_ptr payload = packet;
    payload.set_offset(packet.offset() + flags->size());
    member->send_raw_data({.raw_data = std::move(payload), .pass_through = true});
  }
  return true;
}

}  // namespace ulvo
