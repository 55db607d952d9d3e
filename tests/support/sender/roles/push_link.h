// One socket of a push, with its own request. On a bonded push it wraps the stream's packets in a
// header of its own.
#pragma once

#include <cstdint>
#include <functional>

#include "support/sender/roles/sender_role.h"

namespace ulvo::testing::sending {

class push_link {
 public:
  enum class state { idle, asking, accepted, failed };

  class owner {
   public:
    virtual octets answer(const seen_message& request, std::chrono::microseconds round_trip) = 0;
    virtual void on_resend_request(octet_view request, const media_sink& send) = 0;
    virtual void on_wrapped_packet(octet_view packet) = 0;

   protected:
    ~owner() = default;
  };

  push_link(sender_context& context, event_loop& loop, owner& stream, const sender_path& conditions,
            const dtls_context* dtls);

  void ask(const octets& request, std::function<void(const seen_push_reply&)> on_accepted);

  void send_media(const media_packet& packet);

  /// For the control packets of a bonded stream.
  void send_wrapped(octet_view packet);

  void advance(steady_clock::time_point now);

  state current_state() const { return state_; }
  std::uint16_t port() const { return port_.number(); }
  peer_path& path() { return path_; }
  control_channel& channel() { return channel_; }

 private:
  void on_packet(octet_view packet);
  octets wrap(packet_type type, std::uint32_t sequence, octet_view packet) const;

  sender_context& context_;
  owner& stream_;
  bool bonded_;
  endpoint target_;
  udp_port port_;
  peer_path path_;
  control_channel channel_;
  state state_ = state::idle;
  std::uint32_t ssrc_ = 0;
  std::uint32_t next_sequence_ = 0;
};

}  // namespace ulvo::testing::sending
