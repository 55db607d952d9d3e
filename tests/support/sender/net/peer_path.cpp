/*
 * Carries datagrams between the sender and one receiver through a simulated link in each
 * direction, with DTLS in between if it is configured. Outgoing packets go from send through the
 * DTLS session, if any, to transmit and the outbound link; incoming ones pass the inbound link
 * before arrive sorts and decrypts them. advance must be called regularly to move both links and
 * the session on.
 */
#include "support/sender/net/peer_path.h"

#include <utility>

namespace ulvo::testing::sending {

peer_path::peer_path(sender_context& context, path_ends ends, const sender_path& conditions, receiver deliver)
    : context_(context),
      ends_(std::move(ends)),
      conditions_(conditions),
      deliver_(std::move(deliver)),
      outbound_(conditions.to_receiver, [this](octet_view datagram) { ends_.port.send(datagram, ends_.peer); }),
      inbound_(conditions.from_receiver, [this](octet_view datagram) { arrive(datagram); }) {
  // A client speaks first, through transmit, so this has to wait until the links are built. A
  // server's session begins in arrive, with a ClientHello.
  if (ends_.dtls != nullptr && ends_.dtls->role() == dtls_role::client) start_dtls();
}

void peer_path::set_conditions(const sender_path& conditions) {
  conditions_ = conditions;
  outbound_.set_conditions(conditions.to_receiver);
  inbound_.set_conditions(conditions.from_receiver);
}

// sparing_ is a member because the DTLS session calls transmit through a callback that has no room
// for the mark. With DTLS configured but no session yet, the packet is discarded.
void peer_path::send(octet_view packet, bool starts_stream) {
  // A link that loses everything is down, and spares nothing.
  sparing_ = starts_stream && conditions_.spare_start && conditions_.to_receiver.loss < 1;
  if (ends_.dtls == nullptr) {
    transmit(packet);
  } else if (dtls_) {
    dtls_->send(packet);
  }
  sparing_ = false;
}

void peer_path::send_media(const media_packet& packet) {
  const payload_filter& drops = conditions_.drop_payload;
  if (packet.payload_index && drops && drops(*packet.payload_index, packet.attempt)) {
    ++context_.record.dropped_datagrams;
  } else if (const auto& target = context_.media_target; target && packet.attempt == 0) {
    // Goes straight to the port, past DTLS and the simulated link, so silence has to be checked
    // here as well. Retransmissions take the usual path.
    if (!context_.silent) ends_.port.send(packet.bytes, make_endpoint(target->host, target->port));
  } else {
    send(packet.bytes, packet.payload_index == 0u && packet.attempt == 0);
  }
}

void peer_path::receive(octet_view datagram) {
  // Recorded before the inbound link, so datagrams that the link then loses are in the record too.
  if (context_.settings.keep_datagrams) note(context_.record.datagrams, octets(datagram.begin(), datagram.end()));
  pass(inbound_, datagram);
}

void peer_path::advance(steady_clock::time_point now) {
  inbound_.advance(now);
  outbound_.advance(now);
  if (dtls_) dtls_->advance();
}

std::chrono::microseconds peer_path::round_trip() const {
  return conditions_.to_receiver.delay + conditions_.from_receiver.delay;
}

void peer_path::start_dtls() {
  dtls_.emplace(*ends_.dtls, [this](octet_view datagram) { transmit(datagram); });
}

void peer_path::transmit(octet_view datagram) {
  if (context_.silent) return;
  if (sparing_) return outbound_.send_intact(datagram, steady_clock::now());
  pass(outbound_, datagram);
}

// Every pull opens with both a ClientHello and a plain request, and the answer decides which kind
// of server this is. So each kind must leave the other unanswered.
void peer_path::arrive(octet_view datagram) {
  if (!is_dtls_record(datagram)) {
    if (ends_.dtls == nullptr) deliver_(datagram);
    return;
  }
  // A ClientHello sent again has the same random and leaves the session alone; a new random
  // replaces the session. Hellos are counted even without DTLS, where they get no answer.
  if (const auto random = client_hello_random(datagram); random && random != hello_random_) {
    hello_random_ = random;
    ++context_.record.client_hellos;
    if (ends_.dtls != nullptr) start_dtls();
  }
  if (!dtls_) return;
  // Comparing before and after counts a handshake once, at the datagram that completes it.
  const bool was_established = dtls_->established();
  dtls_->receive(datagram, deliver_);
  if (!was_established && dtls_->established()) ++context_.record.dtls_handshakes;
}

void peer_path::pass(lossy_link& link, octet_view datagram) {
  // The link's counter is a running total, so the difference is added: 7 before and 8 after adds
  // 1.
  const std::uint64_t dropped_before = link.counters().dropped;
  link.send(datagram, steady_clock::now());
  context_.record.dropped_datagrams += link.counters().dropped - dropped_before;
}

}  // namespace ulvo::testing::sending
