/*
 * Puts the tunnel in front of the simple-profile receiver, which then sees the inner addresses as
 * if the packets had come straight from them. A derived start opens the networks through
 * rist_source and then calls start_tunnel; stop goes the other way round. Received payloads pass
 * through handle_payload on their way to the base.
 */
#include "inputs/rist/main_profile/rist_mp_source.h"

#include <mutex>
#include <utility>

#include "inputs/rist/rtcp/rtcp_records.h"
#include "network/udp/addresses.h"

namespace ulvo {
namespace {

udp_endpoint inner_endpoint_of(const std::string& address, std::uint16_t port) {
  boost::system::error_code ignored;
  return {asio::ip::make_address(address, ignored), port};
}

}  // namespace

tunnel_settings rist_mp_source::tunnel_settings_for(const rist_mp_config& config, const udp_endpoint& peer,
                                                    bool caller_mode) {
  return {.caller_mode = caller_mode,
          .capabilities = {.null_deletion = config.null_deletion, .reduced_headers = config.reduced_headers},
          .inner_source = inner_endpoint_of(config.internal_source_ip, config.internal_source_port),
          .inner_destination = inner_endpoint_of(config.internal_dest_ip, config.internal_dest_port),
          .peer = peer,
          .mac = config.mac,
          .dtls_send = config.dtls};
}

void rist_mp_source::start_tunnel() {
  // The tunnel refuses to start without a network, so this comes first.
  tunnel_.set_network(network(), multicast_network());
  tunnel_.start(*this);
}

bool rist_mp_source::stop() {
  {
    const std::lock_guard lock(source_lock());
    // The farewell needs the open network, so the tunnel stops before the base does. The lock is
    // released in between.
    tunnel_.stop();
  }
  return rist_source::stop();
}

std::string rist_mp_source::get_remote_address() const {
  const media_sender from = sender();
  return with_local_interface(from.known ? sender_address() + ':' + std::to_string(from.endpoint.port())
                                         : std::to_string(get_local_port()));
}

std::uint64_t rist_mp_source::get_stray_packets() const {
  const std::lock_guard lock(source_lock());
  return rist_source::get_stray_packets() + tunnel_.refused();
}

bool rist_mp_source::is_followed_origin(const udp_endpoint& origin) const {
  const std::optional<udp_endpoint>& followed = followed_sender();
  return followed && same_peer(*followed, origin);
}

bool rist_mp_source::is_group_rtcp(const tunnel_packet& packet) {
  // The size is checked before the type is read. A packet with a reduced header has no inner
  // destination and so never counts as group RTCP.
  return packet.inner_destination.address().is_multicast() && packet.payload.size() >= RTCP_header::size_of &&
         has_rtcp_type(packet.payload.bytes());
}

bool rist_mp_source::handle_payload(const input_datagram& datagram, tunnel_packet packet) {
  // The copy keeps the datagram's other fields; only the sender and the buffer change.
  input_datagram inner = datagram;
  inner.sender = is_group_rtcp(packet) ? packet.inner_destination : packet.inner_source;
  inner.buffer = std::move(packet.payload);
  return rist_source::handlePacket(inner);
}

}  // namespace ulvo
