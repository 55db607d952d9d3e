// The way to one receiver and back: DTLS if it is on, then a lossy link in each direction.
#pragma once

#include "support/sender/net/udp_port.h"

#include <chrono>
#include <functional>
#include <optional>

#include "support/sender/crypto/dtls_session.h"
#include "support/sender/lossy_link.h"
#include "support/sender/media/media_flow.h"
#include "support/sender/sender_context.h"

namespace ulvo::testing::sending {

/// Where a path leads. The port and the DTLS context, if any, must outlive it.
struct path_ends {
  udp_port& port;
  endpoint peer;
  const dtls_context* dtls;
};

class peer_path {
 public:
  using receiver = std::function<void(octet_view)>;

  peer_path(sender_context& context, path_ends ends, const sender_path& conditions, receiver deliver);
  peer_path(const peer_path&) = delete;
  peer_path& operator=(const peer_path&) = delete;

  void set_conditions(const sender_path& conditions);

  /// `starts_stream` marks what `sender_path::spare_start` spares.
  void send(octet_view packet, bool starts_stream = false);
  void send_media(const media_packet& packet);
  /// Straight to the peer, past DTLS and the link's chances.
  void send_forged(octet_view datagram) { ends_.port.send(datagram, ends_.peer); }

  /// Takes a datagram from the socket.
  void receive(octet_view datagram);

  void advance(steady_clock::time_point now);

  bool ready() const { return ends_.dtls == nullptr || (dtls_ && dtls_->established()); }
  const endpoint& peer() const { return ends_.peer; }
  std::chrono::microseconds round_trip() const;

 private:
  void start_dtls();
  void transmit(octet_view datagram);
  void arrive(octet_view datagram);
  void pass(lossy_link& link, octet_view datagram);

  sender_context& context_;
  path_ends ends_;
  sender_path conditions_;
  receiver deliver_;
  lossy_link outbound_;
  lossy_link inbound_;
  bool sparing_ = false;
  std::optional<dtls_session> dtls_;
  std::optional<octets> hello_random_;
};

}  // namespace ulvo::testing::sending
