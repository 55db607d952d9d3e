/*
 * Pushes one stream over one or more links. advance() drives the links and asks on them as they
 * become ready; the first link's accepted reply gives the flow plan and starts the session, which
 * begins to advance when the links have answered. Media is then spread over the accepted links or
 * copied to them. On a bonded push the stream's control packets travel wrapped on those links
 * through a channel of their own, otherwise on the first link's channel.
 */
#include "support/sender/roles/push_sender.h"

#include <algorithm>
#include <string>

#include "support/sender/codec/setup_messages.h"

namespace ulvo::testing::sending {
namespace {

// The receiver does not say whether it counts in 20 bits; it follows from the size of its window.
bool needs_wide_window(std::uint32_t packet_rate, std::uint32_t latency_ms) {
  // The window is the packets sent within the latency, plus one, with at least 1000 ms and at most
  // this rate. At the full rate 1250 ms gives 40961, which is wide, and 1249 ms gives 40928, which
  // is not.
  constexpr std::uint64_t highest_packet_rate = 32'768;
  constexpr std::uint64_t largest_narrow_window = 40'960;
  const std::uint64_t rate = std::min<std::uint64_t>(packet_rate, highest_packet_rate);
  return rate * std::max<std::uint32_t>(latency_ms, 1000) / 1000 + 1 > largest_narrow_window;
}

}  // namespace

// Needs push settings and at least one stream. The links must exist before the session, since
// stream_channel() may hand it the first link's channel.
push_sender::push_sender(sender_context& context, event_loop& loop)
    : context_(context),
      push_(*context.settings.push),
      content_(context.streams.front()),
      links_(open_links(loop)),
      bonded_channel_(
          context, [this](octet_view packet, bool) { send_on_all_links(packet); },
          [this](const seen_message& request, bool) { return answer(request, links_.front().path().round_trip()); }),
      session_(context, stream_channel(), [this](const media_packet& packet) { send_media(packet); }) {}

void push_sender::advance(steady_clock::time_point now) {
  for (push_link& link : links_) link.advance(now);
  bonded_channel_.advance(now);
  ask_where_ready();
  // Idle and asking links hold the session back. If the first of several links fails, the others
  // are never asked and stay idle, so the session is not advanced.
  const bool all_answered = std::ranges::all_of(links_, [](const push_link& link) {
    return link.current_state() == push_link::state::accepted || link.current_state() == push_link::state::failed;
  });
  if (all_answered) session_.advance();
}

std::vector<link_handle> push_sender::links() {
  std::vector<link_handle> all;
  // On a bonded push no single link owns the session, so the handles carry none.
  for (push_link& link : links_) all.push_back({link.path(), link.channel(), bonded() ? nullptr : &session_});
  return all;
}

std::vector<session_handle> push_sender::sessions() { return {{session_, stream_channel()}}; }

octets push_sender::answer(const seen_message& request, std::chrono::microseconds round_trip) {
  return session_.answer(request, round_trip);
}

void push_sender::on_resend_request(octet_view request, const media_sink& send) {
  session_.answer_resend_request(request, send);
}

// The packet comes without the link's header, so its own header is read here before the stream's
// channel gets it.
void push_sender::on_wrapped_packet(octet_view packet) {
  if (const auto header = read_header(packet)) {
    bonded_channel_.receive(*header, packet);
  } else {
    ++context_.record.unreadable_datagrams;
  }
}

std::deque<push_link> push_sender::open_links(event_loop& loop) {
  // Made before the links, which keep a pointer to it.
  if (context_.settings.dtls) dtls_.emplace(dtls_role::client, *context_.settings.dtls);
  std::deque<push_link> opened;
  push_link::owner& self = *this;
  // With no links listed there is one, under the general path conditions. The deque leaves its
  // elements in place as it grows, which the links' callbacks depend on.
  for (const sender_path& path : push_.links.empty() ? std::vector{context_.settings.path} : push_.links) {
    opened.emplace_back(context_, loop, self, path, dtls_ ? &*dtls_ : nullptr);
  }
  return opened;
}

void push_sender::ask_where_ready() {
  for (std::size_t index = 0; index < links_.size(); ++index) {
    push_link& link = links_[index];
    // The first link sets up the push, and the others may ask only after it was accepted. A link
    // is asked once, since ask() takes it out of idle and nothing puts it back.
    const bool its_turn = index == 0 || links_.front().current_state() == push_link::state::accepted;
    if (!its_turn || link.current_state() != push_link::state::idle || !link.path().ready()) continue;
    link.ask(push_message(index), [this, index](const seen_push_reply& reply) {
      // Later links only join the push, so their replies start nothing.
      if (index == 0) session_.start(plan(reply));
    });
  }
}

// A configured message id replaces that of the first link alone; later links use the one for
// joining. On a bonded push the link's index is added to the node id, so "cam" becomes "cam.0" and
// "cam.1". The public key goes with the first request only, whose reply plan() uses.
octets push_sender::push_message(std::size_t link) const {
  const sender_settings& settings = context_.settings;
  const sender_stream& stream = content_.settings();
  const std::uint32_t first_id =
      push_.message_id.value_or(bonded() ? sender_message::bonded_push : sender_message::push);
  const push_request request{.id = link == 0 ? first_id : sender_message::bonded_link,
                             .node_id = bonded() ? push_.node_id + '.' + std::to_string(link) : push_.node_id,
                             .stream = stream.name.empty() ? "stream" : stream.name,
                             .public_key = link == 0 && context_.agrees_key() ? keys_.public_key() : octets{},
                             .fec = announced_fec(settings.media.fec, content_.bitrate(), stream.payload_size),
                             .wide_sequences = settings.media.wide_sequences,
                             .description = description_blocks(describe())};
  return write_push(push_, request, settings.version);
}

// Old builds get a short reply, without latency and FEC; a receiver gives them the 8-bit code.
flow_plan push_sender::plan(const seen_push_reply& reply) const {
  const sender_media& media = context_.settings.media;
  const std::uint32_t latency_ms = reply.latency_ms != 0 ? reply.latency_ms : push_.latency_ms;
  // The receiver's latency wins unless it is 0. Bonded and multiplexed pushes have wide headers
  // even without wide sequences, but wide requests are kept to pushes that are not bonded.
  flow_plan plan{
      .content = &content_,
      .ssrc = reply.ssrc,
      .latency_ms = latency_ms,
      .payload_size = content_.settings().payload_size,
      .key = context_.configured_key,
      .wide_headers = media.wide_sequences || bonded() || push_.multiplex_count.has_value(),
      .wide_requests = media.wide_sequences && !bonded() && needs_wide_window(describe().packet_rate, latency_ms)};
  plan.fec = media.fec;
  // The sender's own FEC settings stand unless the reply enables a code. A code of 0 is handled
  // after this, so it ends as the 8-bit code whenever the sender has FEC on.
  if (reply.fec.enabled) plan.fec.code = static_cast<sender_fec_code>(reply.fec.code);
  if (reply.fec.code == 0 && media.fec.code != sender_fec_code::none) plan.fec.code = sender_fec_code::gf8;
  // The agreed secret itself becomes the media key. If the reply's public key yields none, the
  // configured key stays.
  if (const auto secret = keys_.secret(reply.public_key)) plan.key = {sender_cipher::aes256, *secret};
  return plan;
}

// The first payload takes every link, so that no later one can overtake it on a faster link.
void push_sender::send_media(const media_packet& packet) {
  // A packet without a payload index differs from 0 as well, so it too takes a single link when
  // alternating.
  const bool one_link = push_.bonding == sender_bonding::alternate && packet.payload_index != 0u;
  for (std::size_t tried = 0; tried < links_.size(); ++tried) {
    // The counter runs on between calls. With two accepted links payload 0 takes both, payload 1
    // the first and payload 2 the second. Links that were not accepted are skipped, and with none
    // accepted the packet is dropped after one round.
    push_link& link = links_[next_link_++ % links_.size()];
    if (link.current_state() != push_link::state::accepted) continue;
    link.send_media(packet);
    if (one_link) return;
  }
}

// Control packets are copied to the accepted links, so one lost on a link can still arrive by
// another.
void push_sender::send_on_all_links(octet_view packet) {
  for (push_link& link : links_) {
    if (link.current_state() == push_link::state::accepted) link.send_wrapped(packet);
  }
}

// The session and its handle must use the same channel, so both get it from here.
control_channel& push_sender::stream_channel() { return bonded() ? bonded_channel_ : links_.front().channel(); }

stream_description push_sender::describe() const {
  const sender_media& media = context_.settings.media;
  stream_description description = content_.describe(content_.settings().payload_size, media.wide_sequences);
  // Tells the receiver which sequence number to expect first.
  description.next_sequence = media.first_sequence;
  return description;
}

}  // namespace ulvo::testing::sending
