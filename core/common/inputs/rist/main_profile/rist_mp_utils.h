// The tunnel of a RIST main-profile source. It unwraps what arrives, wraps the source's RTCP, exchanges keep-alives,
// and notices when the peer leaves or falls silent.
//
// Anyone may send to a listener's port, so only the peer of the stream that the source follows may end the stream or
// keep it alive, and change what the tunnel takes it to speak; a caller's peer is the one it called. Until a listener
// has a stream, what it sends goes to whoever sent last.
//
// It is a member of its source and is used under that source's lock, which its timers take.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/buffer/object_counter.h"
#include "inputs/rist/main_profile/gre.h"
#include "network/udp/network_handler.h"
#include "sources/native/source_timer.h"

namespace ulvo {

class MulticastNetwork;
class UDPNetwork;

// A handler may stop the tunnel.
class rist_mp_timeout_handler {
 public:
  virtual void on_receive_timeout() = 0;
  virtual void on_peer_leaving() = 0;
  virtual void on_first_packet() {}

 protected:
  ~rist_mp_timeout_handler() = default;
};

struct tunnel_settings {
  bool caller_mode = false;  // we call the peer, rather than wait for it
  tunnel_capabilities capabilities{.null_deletion = true};
  udp_endpoint inner_source;  // unspecified: the network's own address and port
  udp_endpoint inner_destination;
  udp_endpoint peer;  // until a datagram comes from elsewhere; unspecified: as before
  std::uint64_t mac = 0;
  bool dtls_send = false;
};

// What a sound tunnel datagram held.
struct tunnel_packet {
  buffer_ptr payload;  // RTP or RTCP; none in a keep-alive
  udp_endpoint inner_source;
  udp_endpoint inner_destination;  // only a full header tells it
  bool leaving = false;
};

class rist_mp_utils {
 public:
  static constexpr std::int64_t keep_alive_period_ms = 2000;
  static constexpr std::int64_t receive_timeout_ms = 30'000;

  rist_mp_utils(asio::io_context& io, data_source& owner);
  ~rist_mp_utils();

  void configure(const tunnel_settings& settings);
  // One of the two may be null.
  void set_network(std::shared_ptr<UDPNetwork> network, const std::shared_ptr<MulticastNetwork>& multicast);
  // The handler must stay valid until `stop`.
  void start(rist_mp_timeout_handler& handler);
  // Tells the peer that we are leaving, and lets go of the networks.
  void stop();

  bool is_running() const { return handler_ != nullptr; }
  const udp_endpoint& peer() const { return peer_; }
  // The sender whose stream the source follows from now on; a caller keeps to the peer it called.
  void follow(const udp_endpoint& sender);
  // Whether what the sender sends may be of the stream: there is none yet, or it is the stream's peer.
  bool may_carry_stream(const udp_endpoint& sender) const { return !stream_peer_ || is_stream_peer(sender); }
  // Keep-alives from others than the stream's peer, and farewells before there was a stream: they are dropped.
  std::uint64_t refused() const { return refused_; }

  // Nothing for what is no tunnel datagram. The payload shares the datagram's buffer.
  std::optional<tunnel_packet> rist_mp_handleReceive(const buffer_ptr& datagram, const udp_endpoint& sender);
  // An unspecified inner end point stands for the configured one.
  bool send_packet(const buffer_ptr& packet, const udp_endpoint& inner_destination, const udp_endpoint& inner_source);

  // What the two timers do.
  void on_keep_alive_timer();
  void on_receive_timer();

 private:
  std::optional<tunnel_packet> read_full(byte_reader& in) const;
  std::optional<tunnel_packet> read_reduced(byte_reader& in, const udp_endpoint& sender) const;
  std::optional<tunnel_packet> take_keep_alive(byte_reader& in, const udp_endpoint& sender);
  bool is_stream_peer(const udp_endpoint& sender) const;
  std::optional<tunnel_packet> refuse(const char* what, const udp_endpoint& sender);
  void note_arrival();
  void arm_receive_timer(std::int64_t delay_ms);
  void cancel_timers();

  udp_endpoint local_endpoint() const;
  void send_keep_alives(int count, bool leaving);
  bool transmit(const buffer_ptr& framing, const buffer_ptr& payload);

  const counted_object counted_;
  tunnel_settings settings_;
  udp_endpoint peer_;
  std::optional<udp_endpoint> stream_peer_;
  std::uint64_t refused_ = 0;
  tunnel_capabilities peer_capabilities_;
  std::shared_ptr<UDPNetwork> network_;
  std::weak_ptr<MulticastNetwork> multicast_;
  rist_mp_timeout_handler* handler_ = nullptr;
  bool first_packet_pending_ = true;

  source_timer keep_alive_timer_;
  source_timer receive_timer_;
  std::optional<std::int64_t> last_arrival_ms_;  // set while the receive timer runs
};

}  // namespace ulvo
