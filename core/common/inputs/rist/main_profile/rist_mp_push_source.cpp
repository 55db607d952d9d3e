/*
 * Receives from whichever sender reaches the local port, and feeds its packets to the
 * simple-profile receiver. The tunnel starts with a placeholder as its peer, and handlePacket lets
 * arriving datagrams replace it until the receiver settles on a sender. Each change of peer seen
 * there is copied to dtls_peer_, from which get_certificate_info answers without source_lock. As
 * config fills the settings that prepare_network reads, it has to come before start.
 */
#include "inputs/rist/main_profile/rist_mp_push_source.h"

#include <mutex>
#include <utility>

#include "foundation/log/log.h"
#include "inputs/rist/rtcp/rtcp_records.h"
#include "network/udp/udp_network.h"

namespace ulvo {
namespace {

// Keep-alives go to this local port until a sender has shown itself.
constexpr std::uint16_t placeholder_port = 4321;

object_counter& live_sources() {
  static object_counter counter("rist_mp_push_source");
  return counter;
}

}  // namespace

rist_mp_push_source::rist_mp_push_source(asio::io_context& io, const rist_settings& settings)
    : rist_mp_source(io, settings), counted_(live_sources()) {
  ULVO_LOG_INFO(log_module::general) << "rist_mp_push_source::rist_mp_push_source objcount=" << counted_.count()
                                     << " this=" << this;
}

rist_mp_push_source::~rist_mp_push_source() {
  ULVO_LOG_INFO(log_module::general) << "rist_mp_push_source::~rist_mp_push_source objcount=" << counted_.count() - 1
                                     << " this=" << this;
}

bool rist_mp_push_source::config(const rist_mp_config& config, const rist_server_identity& identity) {
  // The tunnel sends keep-alives from its start and needs some destination. Loopback keeps them on
  // this machine until the first accepted datagram names a real peer.
  const udp_endpoint placeholder(asio::ip::address_v4::loopback(), placeholder_port);
  tunnel().configure(tunnel_settings_for(config, placeholder, /*caller_mode=*/false));
  config_ = config;
  identity_ = identity;
  return true;
}

bool rist_mp_push_source::start(const ts_udp_start_options& options) {
  const std::lock_guard lock(source_lock());
  if (!rist_source::start(options)) return false;
  // The base has already started at this point, so after this refusal it is the owner's stop that
  // ends it.
  if (multicast_network() && config_.dtls) {
    ULVO_LOG_DEBUG(log_module::general) << "rist_mp_push_source::start - multicast & dtls is on. Wrong combination. "
                                           "Can't work together. start is canceled. id="
                                        << get_id() << " this=" << this;
    return false;
  }
  start_tunnel();
  return true;
}

void rist_mp_push_source::prepare_network(UDPNetwork& network) {
  if (!config_.dtls) return;
  network.enable_dtls_server({.key_file = identity_.private_key_file,
                              .certificate_file = identity_.certificate_file,
                              .pass_phrase = identity_.pass_phrase,
                              .ciphers = config_.ciphers});
  network.set_dtls_required(true, config_.ciphers);
  // Without a user name no login is registered, and the server works with its certificate alone.
  if (!config_.srp_user.empty()) network.set_srp_users({{config_.srp_user, config_.srp_password}});
}

certificate_report rist_mp_push_source::get_certificate_info() const {
  // One load takes the network and the endpoint together, so they belong to the same peer. The
  // lock then keeps the network alive during the query, or yields null when it has gone, and the
  // default report is returned.
  const dtls_peer peer = dtls_peer_.load();
  const auto network = peer.network.lock();
  return network ? network->get_peer_dtls_status(peer.endpoint) : default_certificate_info();
}

bool rist_mp_push_source::handlePacket(const input_datagram& datagram) {
  if (!tunnel().is_running()) return false;
  // Taken before the call below, which may overwrite the tunnel's peer.
  const udp_endpoint earlier_peer = tunnel().peer();
  std::optional<tunnel_packet> packet = tunnel().rist_mp_handleReceive(datagram.buffer, datagram.sender);
  if (tunnel().peer() != earlier_peer) dtls_peer_.store({network(), tunnel().peer()});
  // A farewell has already raised the disconnect through on_peer_leaving. Going on would set the
  // status back to connected.
  if (!packet || packet->leaving) return false;
  // Too short for an RTCP header, so it must not mark the source as connected; the log below also
  // reads the payload's second byte. A keep-alive has no payload and passes.
  if (packet->payload && packet->payload.size() < RTCP_header::size_of) return false;

  set_status(connection_state::connected);
  // Over DTLS, what the source takes keeps the peer known to the network: a keep-alive, and whatever may be of the
  // stream. Once there is a stream, others' packets are dropped, and do not count.
  if (!packet->payload) return true;
  ULVO_LOG_DEBUG(log_module::packets) << "rist_mp_push_source::handlePacket - "
                                      << (is_group_rtcp(*packet) ? "multicast." : "onicast or rtp.")
                                      << " size=" << packet->payload.size()
                                      << " internal_to=" << packet->inner_destination
                                      << " internal_from=" << packet->inner_source
                                      << " pt=" << int{reader_at(packet->payload.bytes(), 1).u8()} << " id=" << get_id()
                                      << " this=" << this;
  // The payload goes first, because handling it may make the tunnel follow this very sender, and
  // the answer below depends on whom it follows.
  const bool handled = handle_payload(datagram, *std::move(packet));
  return handled && tunnel().may_carry_stream(datagram.sender);
}

bool rist_mp_push_source::send_rtcp_to(const buffer_ptr& packet, const udp_endpoint& to, bool /*fixed*/) {
  // The packet leaves for the tunnel's peer; `to` only goes into the inner header. If no RTCP
  // sender is known yet, the unspecified address is replaced by the configured inner source.
  return tunnel().send_packet(packet, to, last_rtcp_from());
}

}  // namespace ulvo
