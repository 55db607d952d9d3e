/*
 * Turns one push request into a running source or a refusal. The datagram is parsed, the owner is
 * asked for a verdict and terms, and for an accepted peer the keys, FEC and SSRC are agreed and
 * the acceptance is written before anything is built. Source and channel are then made from the
 * same request, terms and agreement, the source is started, and the owner receives it last. If the
 * start or the handover fails, the source is stopped and a refusal is written to the reply.
 */
#include "sources/push/push_acceptor.h"

#include "foundation/log/log.h"
#include "network/udp/udp_network.h"
#include "protocol/channel/udp_sendrecv.h"
#include "sources/native/qos_plan.h"
#include "sources/push/bonded_link.h"
#include "sources/push/bonded_source.h"
#include "sources/push/push_answer.h"
#include "sources/push/push_request.h"

namespace ulvo {
namespace {

push_source_settings source_settings_for(const push_request& request, const push_accept_record& terms,
                                         const push_agreement& agreement) {
  const push_source_msg& message = request.message;
  // Zero means that the listening socket sets no size of its own, and the default capacity
  // applies.
  const std::uint32_t mtu = request.socket.custom_mtu;
  // High bitrate needs both the peer's flag and a version from first_with_high_bitrate on; the
  // flag of an older peer has no effect. The status handler, the PID statistics and the QoS switch
  // are filled in by accept(), which has the acceptor's own settings.
  return {.source = {.name = terms.name,
                     .source_index = terms.max_out,
                     .max_datagram = mtu != 0 ? mtu : default_datagram_capacity,
                     .counters = terms.counters,
                     .pmt_fix_enabled = terms.pmt_fix_enabled},
          .options = {.stop_on_drop = message.stop_on_drop,
                      .allow_high = message.high_bitrate && message.version >= first_with_high_bitrate,
                      .remote_version = message.version},
          .description = request.description,
          .label = message.brand,
          .content_key = agreement.key.content_key,
          .record = request.record,
          .local = request.socket.local,
          .p2p_connected = message.p2p_connected};
}

// The kind of source follows from the message id alone. A bonded link is returned as a source of
// its own, like the others; attaching it to its stream is not done here.
std::shared_ptr<push_source> make_source(message_id id, asio::io_context& io, const push_source_settings& settings) {
  switch (id) {
    case message_id::V2_MSG_217: return std::make_shared<push_source_bonded>(io, settings);
    case message_id::V2_MSG_218: return std::make_shared<push_source_bonded_link>(io, settings);
    default: return std::make_shared<push_source>(io, settings);
  }
}

// From its start on the channel gets all that the peer sends, so it must be able to answer a repeated request.
std::shared_ptr<network_channel> make_channel(asio::io_context& io, const push_request& request,
                                              const buffer_ptr& reply) {
  const acceptor_request& datagram = request.datagram;
  const listening_socket& socket = request.socket;
  auto channel = std::make_shared<UDPSendRecv>(
      io, socket.network, datagram.sender,
      udp_channel_settings{.socket_index = datagram.socket_index,
                           .lock_receive = request.message.header.id == message_id::V2_MSG_217,
                           .accepted_peer = true,
                           .autodtls = socket.dtls});
  channel->set_key(datagram.control_key);
  channel->send_reply(datagram.packet, reply);

  // The channel is told the state of the peer's certificate before the source is started on it.
  // Each status other than `verified` is passed on as not_verified, together with the full report.
  // A peer without DTLS gets plain_peer and the default certificate information.
  if (socket.dtls) {
    const certificate_report report = socket.network->get_peer_dtls_status(datagram.sender);
    const bool verified = report.status == certificate_status::verified;
    channel->dtls_report_status(verified ? dtls_status::verified : dtls_status::not_verified, report);
  } else {
    channel->dtls_report_status(dtls_status::plain_peer, default_certificate_info());
  }
  return channel;
}

push_connection connection_for(const push_request& request, const push_accept_record& terms,
                               const push_agreement& agreement, std::shared_ptr<network_channel> channel) {
  const push_source_msg& message = request.message;
  // The latency is the one the owner granted, not the one the peer asked for, and it is passed as
  // a fixed maximum; the owner's wish for adaptation travels separately in qos_option. An absent
  // multiplex count stays empty, so that it differs from a count of zero that was sent.
  return {.remote = message.node_id,
          .session = message.session,
          .channel = std::move(channel),
          .ssrc = agreement.ssrc,
          .params = {.interval = static_cast<std::int32_t>(message.params.interval_ms),
                     .max_latency = terms.latency,
                     .latency_mode = latency_mode::fixed,
                     .qos_option = terms.adaptive_latency},
          .max_packet_rate = bounded_packet_rate(request.description.info.max_packet_rate),
          .fec = agreement.fec,
          .skip_fec_wait = message.start_option,
          .fec_pool = request.socket.network->get_buffer_pool(),
          .arq = !message.arq_off,
          .multiplex_count = message.has_multiplex_count ? std::optional(message.multiplex_count) : std::nullopt,
          .request_value = message.start_value};
}

}  // namespace

bool push_acceptor_2::on_udp_message(const acceptor_request& request, const std::shared_ptr<UDPNetwork>& network,
                                     acceptor_reply& reply) {
  const std::optional<push_request> push = read_push_request(request, network);
  // False here means that the datagram could not be read as a push request, and the owner is not
  // asked.
  if (!push) return false;
  push_accept_record terms;
  const data_error verdict = ask_owner(*push, terms);
  // The refusal needs the terms as well, because the local node and any redirect target are in
  // them.
  return verdict == data_error::none ? accept(*push, terms, reply.buffer)
                                     : write_refusal(reply.buffer, *push, terms, verdict);
}

data_error push_acceptor_2::ask_owner(const push_request& request, push_accept_record& terms) {
  const push_offer offer{.local_interface = request.socket.local.nic,
                         .local_port = request.socket.local.port,
                         .sender = request.datagram.sender,
                         .request = request.message,
                         .max_bitrate = saturated<std::uint32_t>(request.description.info.max_bitrate),
                         .record = request.record,
                         .brand = request.message.brand,
                         .dtls = request.socket.dtls};
  // The offer refers to the request's message instead of copying it, so it must not outlive this
  // call.
  const data_error verdict = handler_.on_push_can_accept(offer, terms);
  ULVO_LOG_INFO(log_module::general) << "push_acceptor_2::on_udp_message - accepting new source - "
                                     << request.message.stream_name << " accept_error=" << error_code_name(verdict);
  if (!request.is_bonded()) return verdict;

  // A bonded push has no peer-to-peer path.
  terms.p2p = false;
  // An offered p2p is silently dropped for a bonded push, but p2p_secondary turns the verdict into
  // not_supported, whatever the owner answered.
  return terms.p2p_secondary ? data_error::not_supported : verdict;
}

bool push_acceptor_2::accept(const push_request& request, const push_accept_record& terms, const buffer_ptr& reply) {
  const push_source_msg& message = request.message;
  const push_agreement agreement = negotiate_push(request, terms, fec_limits_);
  // If the acceptance does not fit, this returns before a source or channel exists, so there is
  // nothing to undo.
  if (!write_acceptance(reply, request, terms, agreement)) return false;
  ULVO_LOG_WARNING(log_module::general) << "push_acceptor_2::on_udp_message - accepting new source - "
                                        << message.stream_name << " from - " << request.datagram.sender
                                        << " p2p_connected=" << message.p2p_connected
                                        << " version=" << message.version.to_string();

  push_source_settings settings = source_settings_for(request, terms, agreement);
  // Covers the time until the owner sets its own handler, so that a failure during or just after
  // the start still reaches someone.
  settings.source.status_handler = this;
  settings.source.pid_stats_enabled = settings_.pid_stats_enabled;
  settings.skip_qos_service = settings_.skip_qos_service;
  const auto source = make_source(message.header.id, io_, settings);
  // A peer that is already connected peer-to-peer sets both flags. With terms of true and false
  // the source gets (true, false) for an unconnected peer and (true, true) for a connected one.
  // The bonded kinds ignore the call.
  source->set_p2p_flags(terms.p2p || message.p2p_connected, terms.p2p_secondary || message.p2p_connected);

  // The channel is given the finished reply, so the acceptance must have been written by now.
  const push_connection connection = connection_for(request, terms, agreement, make_channel(io_, request, reply));
  // The order matters: the owner is only handed a source whose start succeeded. After true,
  // accept() does nothing more with it.
  if (source->start(connection) && handler_.on_push_accepted(source)) return true;
  // Reached when either step failed, so the source may or may not have been started.
  source->stop();
  return write_push_status(reply, terms, protocol_status::PROTOCOL_NOT_SUPPORTED_ERROR);
}

// Serves sources whose owner has set no handler of its own. The acceptor keeps no list of them, so
// stopping the source is all there is to do.
void push_acceptor_2::on_network_source_fatal_error(std::shared_ptr<data_source> source) { source->stop(); }

}  // namespace ulvo
