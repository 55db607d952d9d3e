// Pushes the first stream over one link or several. Further links ask once the first is accepted,
// and media start when all have their answer.
#pragma once

#include <deque>
#include <optional>

#include "support/sender/roles/push_link.h"

#include "support/sender/crypto/key_agreement.h"

namespace ulvo::testing::sending {

// Its links call back into it as their owner. The inheritance is private, so code outside the
// class can't use it in that part.
class push_sender final : public sender_role, private push_link::owner {
 public:
  push_sender(sender_context& context, event_loop& loop);

  // Calls front() unchecked, so `links_` must never be empty: `open_links` has to yield at least
  // one link.
  std::uint16_t port() const override { return links_.front().port(); }
  void advance(steady_clock::time_point now) override;
  std::vector<link_handle> links() override;
  std::vector<session_handle> sessions() override;

 private:
  octets answer(const seen_message& request, std::chrono::microseconds round_trip) override;
  void on_resend_request(octet_view request, const media_sink& send) override;
  void on_wrapped_packet(octet_view packet) override;

  std::deque<push_link> open_links(event_loop& loop);
  void ask_where_ready();
  octets push_message(std::size_t link) const;
  flow_plan plan(const seen_push_reply& reply) const;
  void send_media(const media_packet& packet);
  void send_on_all_links(octet_view packet);
  control_channel& stream_channel();
  // Tells the bonding mode, not the number of links.
  bool bonded() const { return push_.bonding != sender_bonding::none; }
  stream_description describe() const;

  sender_context& context_;
  const sender_push& push_;
  const stream_content& content_;
  key_agreement keys_{key_group::content};
  // Members are built in this order and destroyed in reverse. `keys_` and `dtls_` therefore exist
  // before the first link does and outlast the last one; keep them above `links_`.
  std::optional<dtls_context> dtls_;
  std::deque<push_link> links_;
  control_channel bonded_channel_;
  stream_session session_;
  std::size_t next_link_ = 0;
};

}  // namespace ulvo::testing::sending
