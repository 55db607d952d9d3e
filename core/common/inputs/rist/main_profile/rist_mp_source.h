// What the two RIST main-profile sources share: the simple-profile receiver, with a tunnel in front of it.
//
// When the sender leaves or falls silent, the source sets its error and raises the offline alert; it is for the owner
// to stop it.
#pragma once

#include <string>

#include "inputs/rist/main_profile/rist_mp_config.h"
#include "inputs/rist/main_profile/rist_mp_utils.h"
#include "inputs/rist/rist_source.h"

namespace ulvo {

class rist_mp_source : public rist_source, protected rist_mp_timeout_handler {
 public:
  bool stop() override;

  // "[address:]port[@interface]": the sender's address and port, or our own port while there is no sender.
  std::string get_remote_address() const override;
  // Also the keep-alives that the tunnel refused.
  std::uint64_t get_stray_packets() const override;

 protected:
  rist_mp_source(asio::io_context& io, const rist_settings& settings) : rist_source(io, settings), tunnel_(io, *this) {}

  // An inner address that does not parse becomes 0.0.0.0.
  static tunnel_settings tunnel_settings_for(const rist_mp_config& config, const udp_endpoint& peer, bool caller_mode);
  // RTCP that was sent to an inner multicast group counts as coming from the group.
  static bool is_group_rtcp(const tunnel_packet& packet);

  // These are used under source_lock.
  rist_mp_utils& tunnel() { return tunnel_; }
  void start_tunnel();
  // Hands what `datagram` carried to the simple-profile receiver.
  bool handle_payload(const input_datagram& datagram, tunnel_packet packet);

 private:
  void on_sender_taken(const udp_endpoint& origin) override {
    rist_source::on_sender_taken(origin);
    tunnel_.follow(origin);
  }
  void on_sender_moved(const udp_endpoint& origin) override {
    rist_source::on_sender_moved(origin);
    tunnel_.follow(origin);
  }
  // Its RTCP comes through its tunnel, and once it is followed, all that we send goes there too.
  bool is_followed_origin(const udp_endpoint& origin) const override;
  bool reaches_every_rtcp_peer() const override { return !followed_sender(); }
  std::optional<udp_endpoint> sole_destination() const override { return tunnel_.peer(); }
  void on_receive_timeout() override { disconnect(data_error::timeout); }
  void on_peer_leaving() override { disconnect(data_error::remote_stream_closed); }

  rist_mp_utils tunnel_;
};

}  // namespace ulvo
