/*
 * Carries one link of a push: it makes the request, then sends media and control packets to the
 * target. Incoming packets are sorted by type, with resend requests and wrapped packets going to
 * the owner and the others to the link's own control channel. The owner calls ask() first and
 * sends once the state is accepted, because the ssrc used in wrapping comes with the reply.
 */
#include "support/sender/roles/push_link.h"

#include <utility>

#include "support/sender/codec/setup_messages.h"

namespace ulvo::testing::sending {

// The settings must hold a push, which is read here without a check. The callbacks capture this
// object, so it must not be moved.
push_link::push_link(sender_context& context, event_loop& loop, owner& stream, const sender_path& conditions,
                     const dtls_context* dtls)
    : context_(context),
      stream_(stream),
      bonded_(context.settings.push->bonding != sender_bonding::none),
      target_(make_endpoint(context.settings.push->target.host, context.settings.push->target.port)),
      port_(loop, loopback_towards(target_), [this](octet_view datagram, const endpoint&) { path_.receive(datagram); }),
      path_(context, {port_, target_, dtls}, conditions, [this](octet_view packet) { on_packet(packet); }),
      channel_(
          context, [this](octet_view packet, bool starts_stream) { path_.send(packet, starts_stream); },
          [this](const seen_message& request, bool) { return stream_.answer(request, path_.round_trip()); }) {}

void push_link::ask(const octets& request, std::function<void(const seen_push_reply&)> on_accepted) {
  state_ = state::asking;
  channel_.send(request, reply_wanted::insist,
                [this, accepted = std::move(on_accepted)](const std::optional<seen_message>& message) {
                  // Failed until proven otherwise: a missing reply and a refusal both return early
                  // and leave this state. A refusal is still recorded.
                  state_ = state::failed;
                  if (!message) return;
                  const seen_push_reply reply = read_push_reply(*message);
                  note(context_.record.push_replies, reply);
                  if (reply.status != sender_status::ok) return;
                  state_ = state::accepted;
                  ssrc_ = reply.ssrc;
                  // The state and the ssrc are in place before the callback runs, so a stream
                  // started there can already send on this link.
                  channel_.set_ssrc(ssrc_);
                  accepted(reply);
                });
}

// Only first transmissions count in the link's own sequence.
void push_link::send_media(const media_packet& packet) {
  if (!bonded_) return path_.send_media(packet);
  // A first transmission at sequence 7 goes out as link data 7. Its resend goes as "other" with
  // sequence 0, and the next new payload gets 8.
  const bool counted = packet.payload_index && packet.attempt == 0;
  const octets wrapped = counted ? wrap(packet_type::link_data, next_sequence_++, packet.bytes)
                                 : wrap(packet_type::link_other, 0, packet.bytes);
  // Index and attempt stay those of the stream's packet, so the path can still tell a resend from
  // a first transmission.
  path_.send_media({.bytes = wrapped, .payload_index = packet.payload_index, .attempt = packet.attempt});
}

// Control packets take no number from the link's sequence.
void push_link::send_wrapped(octet_view packet) { path_.send(wrap(packet_type::link_other, 0, packet)); }

void push_link::advance(steady_clock::time_point now) {
  path_.advance(now);
  channel_.advance(now);
}

void push_link::on_packet(octet_view packet) {
  const std::optional<packet_header> header = read_header(packet);
  if (!header) {
    ++context_.record.unreadable_datagrams;
  } else if (asks_for_resend(header->type)) {
    // The resent packets leave on the link that brought the request, and pass through send_media()
    // to be wrapped if the push is bonded.
    stream_.on_resend_request(packet, [this](const media_packet& resent) { send_media(resent); });
  } else if (header->type == packet_type::link_other) {
    // Takes off the link's header, so the owner sees the stream's own packet.
    stream_.on_wrapped_packet(packet.subspan(packet_header_size));
  } else {
    channel_.receive(*header, packet);
  }
}

// The receiver sets the link's clock by the counted packets only, and those bring the present time.
octets push_link::wrap(packet_type type, std::uint32_t sequence, octet_view packet) const {
  // The packet must begin with a readable header, as value() throws without one. The outer header
  // repeats its timestamp.
  const std::uint32_t timestamp = read_header(packet).value().timestamp;
  return with_header({.type = type, .sequence = sequence, .timestamp = timestamp, .ssrc = ssrc_}, packet);
}

}  // namespace ulvo::testing::sending
