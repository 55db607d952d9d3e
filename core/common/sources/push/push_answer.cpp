/*
 * Works out the terms for a push request and writes the answer to it. negotiate_push picks the
 * SSRC, the key and the FEC settings without writing anything, and write_acceptance then puts that
 * agreement into the reply, so the sender is told the same values that the caller holds. A push
 * that is not taken gets write_refusal, which either names another target or maps the reason to a
 * status. write_push_status writes a bare status and nothing more. No state is kept between calls.
 */
#include "sources/push/push_answer.h"

#include <algorithm>
#include <string_view>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "network/crypto/dh_key_pair.h"
#include "protocol/encoding/message_io.h"
#include "protocol/messages/address_blocks.h"

namespace ulvo {
namespace {

constexpr version_info first_with_16bit_fec{.major = 1, .minor = 7, .patch = 1, .build = 14600};

// The real target of a peer-to-peer path comes later, with V2_P2P_TARGET.
constexpr std::string_view placeholder_p2p_host = "127.0.0.1";
constexpr std::uint16_t placeholder_p2p_port = 55555;

// A request over a peer-to-peer connection keeps the SSRC that its own packet carries. Any other
// gets one from the millisecond clock.
std::uint32_t choose_ssrc(const push_request& request) {
  if (request.message.p2p_connected) return packet_header::ssrc(request.datagram.packet.bytes());
  // The packets of these two kinds have room for 16 bits only.
  const bool narrow = request.message.has_multiplex_count || request.is_bonded();
  // The cast keeps the low 16 bits: a tick count of 70000 becomes 4464.
  return narrow ? static_cast<std::uint16_t>(tick_count_ms()) : tick_count_ms();
}

// Both halves stay empty when the socket runs DTLS, when the sender offers no key, or when no
// shared key can be calculated from its offer. None of these stops the negotiation.
agreed_key agree_key(const push_request& request) {
  const std::vector<std::uint8_t>& offered = request.message.public_key;
  agreed_key key;
  if (!request.socket.dtls && !offered.empty()) {
    openssl_dh_key_pair pair(dh_group::bits_256);
    // The key is filled in only after the calculation has succeeded, so our public key is not sent
    // without a content key to match it.
    if (pair.calculate_shared_key(offered))
      key = {.our_public_key = pair.public_key(), .content_key = pair.shared_key()};
  }
  // Only sizes are logged, which keeps the secret itself out of the log.
  ULVO_LOG_INFO(log_module::general) << "push_acceptor_2::on_udp_message AUTO ENC; source - "
                                     << request.message.stream_name << " msg=" << offered.size()
                                     << " reply=" << key.our_public_key.size() << " secret=" << key.content_key.size();
  return key;
}

// Starts from what the sender asked for and only reduces it. With a latency of 500 ms, a block of
// 400 ms is first cut to 250; a limit of 200 then makes it 200. A negative latency counts as 0,
// because it would otherwise turn into a huge unsigned number.
fec_settings grant_fec(const push_source_msg& message, std::int32_t latency_ms,
                       const std::optional<fec_settings>& limits) {
  const fec_settings& asked = message.fec;
  ULVO_LOG_INFO(log_module::general) << "push_acceptor_2::on_udp_message FEC request; source - " << message.stream_name
                                     << " qos.fec=" << int{message.params.fec_request} << " enable=" << asked.enable
                                     << " overhead=" << asked.overhead_percent << " block=" << asked.block_ms;
  // A sender that asks for no FEC gets default settings, whatever the rest of its FEC block says.
  if (message.params.fec_request == 0) return {};

  fec_settings granted = asked;
  // What a block cannot repair must still have time to be sent again.
  granted.block_ms = std::min(asked.block_ms, static_cast<std::uint32_t>(std::max(latency_ms, 0) / 2));
  // Without limits, the sender's own enable flag and overhead stand as they are.
  if (limits) {
    granted.enable = asked.enable && limits->enable;
    // A limit can narrow the type to 8 bits but not widen it: any other limit leaves the type that
    // was asked for.
    if (limits->type == fec_type_8bit) granted.type = fec_type_8bit;
    granted.overhead_percent = std::min(granted.overhead_percent, limits->overhead_percent);
    granted.block_ms = std::min(granted.block_ms, limits->block_ms);
  }
  // This stands outside the limits, since an older sender must get the 8-bit type even where none
  // are set.
  if (message.version < first_with_16bit_fec) granted.type = fec_type_8bit;

  ULVO_LOG_INFO(log_module::general) << "push_acceptor_2::on_udp_message FEC reply: enable=" << granted.enable
                                     << " overhead=" << granted.overhead_percent << " block=" << granted.block_ms
                                     << " type=" << granted.type << " request: overhead=" << asked.overhead_percent
                                     << " block=" << asked.block_ms << " type=" << asked.type;
  return granted;
}

// The status goes to the sender; the text goes only to the log.
struct refusal {
  protocol_status status;
  std::string_view text;
};

// A full server and a reached limit share one status, so only the logged text tells them apart. A
// redirection is dealt with in write_refusal and does not get this far.
refusal refusal_for(data_error reason) {
  switch (reason) {
    using enum protocol_status;
    case data_error::full: return {PROTOCOL_SERVER_FULL_ERROR, "server full"};
    case data_error::rejected: return {PROTOCOL_ALREADY_CONNECTED, "already connected"};
    case data_error::authentication: return {PROTOCOL_AUTHENTICATION_ERROR, "auth error"};
    case data_error::limit: return {PROTOCOL_SERVER_FULL_ERROR, "limit"};
    default: return {PROTOCOL_ERROR, "unknown"};
  }
}

// Fills in just the status and the node; the other fields keep their defaults.
push_source_reply reply_with(protocol_status status, const push_accept_record& terms) {
  push_source_reply reply{.node_id = terms.local_node};
  reply.header.status = status;
  return reply;
}

}  // namespace

// Call this once for a request and keep the result. The clock and a new key pair go into it, so a
// second call can give another SSRC and another key than the reply has announced.
push_agreement negotiate_push(const push_request& request, const push_accept_record& terms,
                              const std::optional<fec_settings>& fec_limits) {
  return {.ssrc = choose_ssrc(request),
          .key = agree_key(request),
          .fec = grant_fec(request.message, terms.latency, fec_limits)};
}

bool write_acceptance(const buffer_ptr& reply, const push_request& request, const push_accept_record& terms,
                      const push_agreement& agreement) {
  // The sender's parameters go back as they came, except for the latency, which is the one in the
  // terms.
  param_block params = request.message.params;
  params.latency_ms = static_cast<std::uint32_t>(terms.latency);
  const push_source_reply accepted{.node_id = terms.local_node,
                                   .ssrc = agreement.ssrc,
                                   .has_accept_info = terms.p2p,
                                   .public_key = agreement.key.our_public_key,
                                   .has_extra = !terms.extra.empty(),
                                   .fec = agreement.fec,
                                   .params = params,
                                   .mtu = saturated<std::uint16_t>(request.socket.custom_mtu)};
  // The path names the same SSRC as the main block, so the two cannot disagree.
  const accept_info path{
      .port = placeholder_p2p_port, .host = std::string(placeholder_p2p_host), .ssrc = agreement.ssrc};
  // This and has_accept_info above both follow terms.p2p, so the block is present exactly when the
  // reply announces it.
  const auto offered_path = terms.p2p ? std::optional(basic_form{path}) : std::nullopt;

  // Only senders from this build on get the full reply. Older ones get its basic form, while the
  // path block is in basic form for both.
  if (request.message.header.sender_build >= first_build_with_extended_replies) {
    return write_packet(reply, accepted, offered_path);
  }
  return write_packet(reply, basic_form{accepted}, offered_path);
}

// A redirection carries the new host and port as a second block and is not logged here. The other
// reasons are logged with the sender's details and end in a bare status.
bool write_refusal(const buffer_ptr& reply, const push_request& request, const push_accept_record& terms,
                   data_error reason) {
  if (reason == data_error::redirected) {
    return write_packet(reply, basic_form{reply_with(protocol_status::PROTOCOL_REDIRECT_ERROR, terms)},
                        endpoint_info{.host = terms.redirect_host, .port = terms.redirect_port});
  }
  const auto [status, text] = refusal_for(reason);
  const push_source_msg& message = request.message;
  ULVO_LOG_INFO(log_module::general) << "push_acceptor_2::on_udp_message - source rejected; " << text
                                     << ". stream=" << message.stream_name << " from=" << request.datagram.sender
                                     << " brand=" << message.brand << " ver=" << message.version.to_string()
                                     << " type=" << message.application;
  return write_push_status(reply, terms, status);
}

// The sender's build is not known here, so the basic form is used for everyone.
bool write_push_status(const buffer_ptr& reply, const push_accept_record& terms, protocol_status status) {
  return write_packet(reply, basic_form{reply_with(status, terms)});
}

}  // namespace ulvo
