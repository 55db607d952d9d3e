/*
 * Plays the content to one receiver and answers its feedback, driven by ticks and arriving
 * datagrams. Outgoing messages get a tunnel header, then DTLS if it is on, and then enter the
 * outbound link; incoming ones take the reverse way. With DTLS, a tick sends no reports or media
 * until the handshake is done. The list of timestamps doubles as the count of payloads sent, which
 * gives the next index and the range that can be resent.
 */
#include "support/sender/rist/rist_session.h"

#include <algorithm>

namespace ulvo::testing::sending {
namespace {

// Even, because a resend goes out under this value plus one and is told apart by the odd last bit.
constexpr std::uint32_t stream_ssrc = 0x1234'5678;
constexpr std::uint16_t media_port = 1968;
constexpr std::uint16_t report_port = media_port + 1;
constexpr std::chrono::milliseconds report_period{100};
constexpr std::uint32_t reports_per_keep_alive = 10;
constexpr std::size_t spared_tail = 50;

template <std::intmax_t TicksPerSecond>
std::uint64_t ticks(steady_clock::time_point time) {
  using unit = std::chrono::duration<std::uint64_t, std::ratio<1, TicksPerSecond>>;
  return std::chrono::duration_cast<unit>(time.time_since_epoch()).count();
}

std::uint32_t rtp_time(steady_clock::time_point time) { return static_cast<std::uint32_t>(ticks<90'000>(time)); }
// Seconds in the upper 32 bits, the fraction below, with the lowest 16 bits left zero: 1.5 s is
// 0x18000 ticks and becomes 0x1'8000'0000.
std::uint64_t ntp_time(steady_clock::time_point time) { return ticks<1 << 16>(time) << 16; }

}  // namespace

rist_session::rist_session(const rist_context& context, const endpoint& peer)
    : context_(context),
      peer_(peer),
      outbound_(settings_.to_receiver, [this, peer](octet_view datagram) { context_.port.send(datagram, peer); }),
      inbound_(settings_.from_receiver, [this](octet_view datagram) { arrive(datagram); }) {
  if (context.dtls) dtls_.emplace(*context.dtls, [this](octet_view datagram) { transmit(datagram); });
}

void rist_session::advance(steady_clock::time_point now) {
  inbound_.advance(now);
  outbound_.advance(now);
  if (dtls_) dtls_->advance();
  if (ended_ || (dtls_ && !dtls_->established())) return;

  // The first report time is the clock's epoch, so the greeting leaves in the first tick that gets
  // here, ahead of any media.
  if (now >= next_report_) send_control(now);
  while (timestamps_.size() < payload_count() && pacer_.due(now)) {
    timestamps_.push_back(rtp_time(now));
    send_payload(timestamps_.size() - 1, /*again=*/false);
    pacer_.sent(rist_payload_size, settings_.bitrate);
  }
}

void rist_session::leave() {
  send_keep_alive(/*leaving=*/true, /*spare=*/true);
  ended_ = true;
}

void rist_session::send(octet_view datagram, bool spare) {
  // DTLS calls transmit with nothing but the datagram, so the flag travels in a member. It covers
  // what is handed over before the call returns.
  sparing_ = spare;
  dtls_ ? dtls_->send(datagram) : transmit(datagram);
  sparing_ = false;
}

void rist_session::transmit(octet_view datagram) {
  if (sparing_) return outbound_.send_intact(datagram, steady_clock::now());
  outbound_.send(datagram, steady_clock::now());
}

void rist_session::arrive(octet_view datagram) {
  if (!dtls_) return handle(datagram);
  if (!is_dtls_record(datagram)) {
    ++context_.record.malformed;
    return;
  }
  dtls_->receive(datagram, [this](octet_view plaintext) { handle(plaintext); });
}

void rist_session::handle(octet_view plaintext) {
  rist_sender_record& record = context_.record;
  const std::optional<tunnel_message> message = decode_tunnel(plaintext);
  if (message && message->form == tunnel_form::keep_alive) {
    ++(message->leaving ? record.farewells : record.keep_alives);
    ended_ = ended_ || message->leaving;
    return;
  }
  const auto feedback = message ? read_feedback(message->payload, stream_ssrc) : std::nullopt;
  if (!feedback || message->destination_port != report_port) {
    ++record.malformed;
    return;
  }
  ++(message->form == tunnel_form::full ? record.full_headers : record.reduced_headers);
  record.report_blocks += feedback->report_blocks;
  for (const std::uint16_t sequence : feedback->wanted) resend(sequence);
}

void rist_session::resend(std::uint16_t sequence) {
  const std::size_t newest = timestamps_.size() - 1;
  // With 100 sent from 65500 the newest has sequence 63; a request for 65530 has age 69 and means
  // index 30, while one for 64 has age 65535 and is ignored. With nothing sent yet, no age is
  // small enough.
  const auto age = static_cast<std::uint16_t>(settings_.first_sequence + newest - sequence);
  if (!ended_ && age < timestamps_.size()) send_payload(newest - age, /*again=*/true);
}

// A receiver discards media until it has had RTCP, and restores no nulls until it has had a keep-alive.
void rist_session::send_control(steady_clock::time_point now) {
  const bool greeting = reports_ == 0;
  if (reports_++ % reports_per_keep_alive == 0) send_keep_alive(/*leaving=*/false, greeting);
  const auto sent = static_cast<std::uint32_t>(timestamps_.size());
  send_tunnelled(sender_report({.timestamp = rtp_time(now), .ssrc = stream_ssrc}, ntp_time(now), sent), report_port,
                 greeting);
  next_report_ = now + report_period;
}

void rist_session::send_keep_alive(bool leaving, bool spare) {
  send(encode({.form = tunnel_form::keep_alive,
               .gre_sequence = next_gre_sequence(),
               .deletes_nulls = settings_.framing.delete_nulls,
               .reduced_headers = settings_.framing.reduced_headers,
               .leaving = leaving}),
       spare);
}

void rist_session::send_payload(std::size_t index, bool again) {
  const octet_view rest = octet_view(settings_.content).subspan(index % payloads_per_pass() * rist_payload_size);
  const octet_view payload = rest.first(std::min(rest.size(), rist_payload_size));
  const octets packet = rtp_packet({.sequence = static_cast<std::uint16_t>(settings_.first_sequence + index),
                                    .timestamp = timestamps_[index],
                                    .ssrc = stream_ssrc + (again ? 1 : 0)},
                                   payload, settings_.framing.delete_nulls);
  ++(again ? context_.record.resends : context_.record.payloads);
  // The RTP header and extension take 12 or 20 bytes, less than a packet, and vanish in the
  // division: seven packets with two nulls leave 960 bytes, which counts as five.
  context_.record.deleted_nulls += payload.size() / rist_packet_size - packet.size() / rist_packet_size;
  // Of 200 payloads, index 0 and those from 150 on are spared, and so are their resends.
  send_tunnelled(packet, media_port, index == 0 || index + spared_tail >= payload_count());
}

void rist_session::send_tunnelled(octet_view packet, std::uint16_t port, bool spare) {
  send(encode({.form = settings_.framing.reduced_headers ? tunnel_form::reduced : tunnel_form::full,
               .gre_sequence = next_gre_sequence(),
               .source_port = port,
               .destination_port = port,
               .payload = packet}),
       spare);
}

// With sequences on, each call uses up a number, so a message must call this just once;
// keep-alives, reports and media share the count.
std::optional<std::uint32_t> rist_session::next_gre_sequence() {
  return settings_.framing.gre_sequence ? std::optional(gre_sequence_++) : std::nullopt;
}

std::size_t rist_session::payload_count() const { return payloads_per_pass() * settings_.passes; }

// Rounds up, so eight packets make two payloads, the second with one packet. Empty content gives
// 0, and then nothing calls send_payload, which divides by this.
std::size_t rist_session::payloads_per_pass() const {
  return (settings_.content.size() + rist_payload_size - 1) / rist_payload_size;
}

}  // namespace ulvo::testing::sending
