// One receiver of a RIST test sender: its DTLS association, its lossy links and its place in the stream.
#pragma once

#include "support/sender/net/udp_port.h"

#include <optional>
#include <vector>

#include "support/sender/crypto/dtls_session.h"
#include "support/sender/media/pacer.h"
#include "support/sender/rist/rist_packets.h"
#include "support/sender/rist/rist_sender_settings.h"

namespace ulvo::testing::sending {

/// What a sender's sessions share. It all outlives them.
struct rist_context {
  const rist_sender_settings& settings;
  rist_sender_record& record;
  udp_port& port;
  const std::optional<dtls_context>& dtls;
};

class rist_session {
 public:
  rist_session(const rist_context& context, const endpoint& peer);
  rist_session(const rist_session&) = delete;
  rist_session& operator=(const rist_session&) = delete;

  /// Takes a datagram from the socket.
  void receive(octet_view datagram) { inbound_.send(datagram, steady_clock::now()); }
  void advance(steady_clock::time_point now);
  void leave();
  /// `spare` keeps chance from losing it.
  void send(octet_view datagram, bool spare);
  /// Straight to the receiver, past DTLS and the link's chances.
  void send_forged(octet_view datagram) { context_.port.send(datagram, peer_); }

 private:
  void transmit(octet_view datagram);
  void arrive(octet_view datagram);
  void handle(octet_view plaintext);
  void resend(std::uint16_t sequence);

  void send_control(steady_clock::time_point now);
  void send_keep_alive(bool leaving, bool spare);
  void send_payload(std::size_t index, bool again);
  void send_tunnelled(octet_view packet, std::uint16_t port, bool spare);
  std::optional<std::uint32_t> next_gre_sequence();
  std::size_t payload_count() const;
  std::size_t payloads_per_pass() const;

  const rist_context context_;
  const endpoint peer_;
  const rist_sender_settings& settings_ = context_.settings;
  lossy_link outbound_;
  lossy_link inbound_;
  bool sparing_ = false;
  std::optional<dtls_session> dtls_;

  bool ended_ = false;
  pacer pacer_;
  std::vector<std::uint32_t> timestamps_;  // Of the payloads sent so far.
  std::uint32_t gre_sequence_ = 0;
  std::uint32_t reports_ = 0;
  steady_clock::time_point next_report_;
};

}  // namespace ulvo::testing::sending
