/*
 * Exchanges control messages with one receiver. Outgoing requests wait in pending_ until a reply,
 * a withdrawal or the timeout removes them, and advance, which must be called regularly, repeats
 * the insistent ones. Incoming requests are kept in answered_ with the reply they got, so that a
 * repetition gets the same bytes again. In control packets the header's sequence field carries the
 * control type and its timestamp the request id, which ties a reply to its request.
 */
#include "support/sender/net/control_channel.h"

#include <algorithm>
#include <utility>

#include "support/sender/codec/message_framing.h"
#include "support/sender/control_messages.h"

namespace ulvo::testing::sending {
namespace {

constexpr std::chrono::milliseconds repeat_interval{150};
constexpr std::chrono::seconds reply_timeout{10};
// Added to a request's control type to make that of its reply, which is_reply must then recognise
// as one.
constexpr std::uint32_t reply_type_offset = 2;
constexpr std::size_t remembered_requests = 256;
constexpr int disconnect_copies = 5;

bool is_reply(std::uint32_t control_type) { return control_type > static_cast<std::uint32_t>(reply_wanted::once); }

bool starts_stream(std::uint32_t message_id) {
  return message_id == sender_message::pull || message_id == sender_message::change_stream ||
         message_id == sender_message::seek;
}

}  // namespace

control_channel::control_channel(sender_context& context, transmitter transmit, request_handler on_request)
    : context_(context), transmit_(std::move(transmit)), on_request_(std::move(on_request)) {}

void control_channel::send(const octets& message, reply_wanted reply, reply_handler on_reply) {
  const octets packet = encode({.type = cipher_ ? packet_type::encrypted_control : packet_type::control,
                                .sequence = static_cast<std::uint32_t>(reply),
                                .timestamp = ++last_request_id_,
                                .ssrc = ssrc_},
                               message);
  if (reply != reply_wanted::no) {
    const time_point now = std::chrono::steady_clock::now();
    // Keeps the encoded packet, so a repetition has the same bytes and, if encrypted, the same
    // counter. A request that does not insist waits here too, for its reply handler and the
    // timeout, but is not sent again.
    pending_.emplace(last_request_id_, pending_request{id_of_message(message), packet, reply == reply_wanted::insist,
                                                       now, now, std::move(on_reply)});
  }
  transmit_(packet, false);
}

void control_channel::send_disconnect(std::uint32_t reason) {
  // Each copy goes through send and so has a request id of its own.
  for (int copy = 0; copy < disconnect_copies; ++copy) send(disconnect_request(reason), reply_wanted::no);
}

void control_channel::withdraw(std::uint32_t message_id) {
  std::erase_if(pending_, [&](const auto& entry) { return entry.second.message_id == message_id; });
}

void control_channel::receive(const packet_header& header, octet_view packet) {
  const std::optional<seen_message> message = decode(header, packet);
  if (!message) {
    ++context_.record.unreadable_datagrams;
  } else if (is_reply(header.sequence)) {
    take_reply(header.timestamp, *message);
  } else {
    take_request(header, packet, *message);
  }
}

void control_channel::advance(time_point now) {
  // Ids count up as requests are sent, so the first entry of the map is the oldest and the loop
  // can stop at the first one still in time.
  while (!pending_.empty() && now - pending_.begin()->second.first_sent > reply_timeout) {
    // Taken out of the map before its handler runs, so the handler may itself send or withdraw
    // requests.
    const auto expired = pending_.extract(pending_.begin());
    ++context_.record.unanswered_requests;
    if (expired.mapped().on_reply) expired.mapped().on_reply(std::nullopt);
  }
  for (auto& [id, request] : pending_) {
    if (!request.insist || now - request.last_sent < repeat_interval) continue;
    request.last_sent = now;
    transmit_(request.packet, false);
  }
}

std::optional<seen_message> control_channel::decode(const packet_header& header, octet_view packet) {
  const bool encrypted = header.type == packet_type::encrypted_control;
  // An encrypted message that comes before set_key is unreadable, and receive counts it as such.
  if (!is_control(header.type) || (encrypted && !cipher_)) return std::nullopt;
  const octet_view payload = packet.subspan(packet_header_size);
  const std::optional<octets> plain = encrypted ? cipher_->open(payload) : octets(payload.begin(), payload.end());
  if (!plain) return std::nullopt;

  auto message = read_message(is_reply(header.sequence) ? message_kind::reply : message_kind::request, *plain);
  if (!message) return std::nullopt;
  message->ssrc = header.ssrc;
  message->control_type = static_cast<std::uint16_t>(header.sequence);
  message->encrypted = encrypted;
  return message;
}

void control_channel::take_reply(std::uint32_t request_id, const seen_message& reply) {
  const auto request = pending_.extract(request_id);
  // A second reply, or one to a request that was withdrawn or has expired, finds no entry and is
  // neither recorded nor handled.
  if (request.empty()) return;
  note(context_.record.replies, reply);
  if (request.mapped().on_reply) request.mapped().on_reply(reply);
}

// A receiver that reconnects from the same port numbers from 1 again, so only equal bytes make a repetition.
void control_channel::take_request(const packet_header& header, octet_view packet, const seen_message& request) {
  // Makes room before the lookup, so the entry that known refers to cannot be the one erased. The
  // lowest id goes first.
  if (answered_.size() > remembered_requests) answered_.erase(answered_.begin());
  exchange& known = answered_[header.timestamp];
  // A new entry has an empty request, which equals no packet, so an unknown id counts as not
  // repeated.
  const bool repeated = std::ranges::equal(known.request, packet);
  const bool wants_reply = header.sequence != static_cast<std::uint32_t>(reply_wanted::no);
  if (repeated && !wants_reply) return;
  if (!repeated) {
    known = {octets(packet.begin(), packet.end()), {}};
    if (request.id != sender_message::keep_alive) note(context_.record.requests, request);
  }
  // Without a stored reply the handler is asked again, with repeated set. That lets a request left
  // unanswered at first be answered on a later repetition.
  if (known.reply.empty()) {
    const octets reply = answer(request, repeated);
    if (reply.empty() || !wants_reply) return;
    // The copied header keeps the packet type and request id, so an encrypted request gets an
    // encrypted reply.
    packet_header reply_header = header;
    reply_header.sequence += reply_type_offset;
    known.reply = encode(reply_header, reply);
  }
  transmit_(known.reply, starts_stream(request.id));
}

octets control_channel::answer(const seen_message& request, bool repeated) {
  if (const request_interceptor& intercept = context_.settings.intercept) {
    // A reply from the interceptor keeps the request from the ordinary handler, even when it is
    // empty and so leaves the request unanswered.
    if (std::optional<octets> reply = intercept(request)) return *std::move(reply);
  }
  return on_request_(request, repeated);
}

octets control_channel::encode(packet_header header, const octets& message) {
  return with_header(header, header.type == packet_type::encrypted_control ? cipher_->seal(message) : message);
}

}  // namespace ulvo::testing::sending
