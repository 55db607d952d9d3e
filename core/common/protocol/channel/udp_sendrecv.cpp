/*
 * Binds a request/reply channel to one endpoint of a UDP network. Starting registers it as that
 * endpoint's handler, after which handleReceive filters datagrams by SSRC and gives the rest to
 * handle_new_packet. Stopping ends the channel first and then removes the registration, which
 * deregistered_ limits to one removal per start or endpoint change. Negotiation results arrive
 * through dtls_report_status, which sets the DTLS state of a client and keeps the certificate for
 * the owner.
 */
#include "protocol/channel/udp_sendrecv.h"

#include <utility>

#include "foundation/log/log.h"
#include "network/udp/udp_network.h"

namespace ulvo {
namespace {

object_counter& channels_alive() {
  static object_counter counter("UDPSendRecv");
  return counter;
}

}  // namespace

// dtls_ begins true only for an accepted peer with autodtls. A client with autodtls begins false
// and waits for dtls_report_status.
UDPSendRecv::UDPSendRecv(asio::io_context& io, const std::shared_ptr<UDPNetwork>& network, const udp_endpoint& peer,
                         const udp_channel_settings& settings)
    : network_channel(io, {.network = network, .peer = peer, .socket_index = settings.socket_index},
                      settings.lock_receive),
      settings_(settings),
      dtls_(settings.accepted_peer && settings.autodtls),
      counted_(channels_alive()) {
  ULVO_LOG_INFO(log_module::general) << "UDPSendRecv::UDPSendRecv this=" << this << " ep=" << peer
                                     << " autodtls=" << settings.autodtls << " objects=" << counted_.count();
}

UDPSendRecv::~UDPSendRecv() {
  // counted_ is a member and still counts during the destructor body, hence the minus one: the
  // last channel logs 0.
  ULVO_LOG_INFO(log_module::general) << "UDPSendRecv::~UDPSendRecv this=" << this << " ep=" << endpoint()
                                     << " objects=" << counted_.count() - 1;
  if (!is_accepted_dtls_peer()) return;
  if (const auto net = network()) deregister(net);
}

bool UDPSendRecv::start(std::weak_ptr<sendrecv_handler> handler) {
  if (!start_without_registration(std::move(handler))) return false;
  // Registered only once the base is running, because handleReceive refuses datagrams before that.
  // A network that has gone does not make the start fail.
  if (const auto net = network()) net->addHandler(endpoint(), as_network_handler());
  return true;
}

bool UDPSendRecv::start_without_registration(std::weak_ptr<sendrecv_handler> handler) {
  if (!sendrecv_logic::start(std::move(handler))) return false;
  deregistered_ = false;
  return true;
}

bool UDPSendRecv::stop() {
  ULVO_LOG_INFO(log_module::general) << "UDPSendRecv::stop()  stopping this=" << this << " ep=" << endpoint()
                                     << " dtls=" << dtls_;
  const auto keep_alive = shared_from_this();  // The network may hold the last reference.
  sendrecv_logic::stop();
  const auto net = network();
  if (net) deregister(net);
  return net != nullptr;
}

void UDPSendRecv::deregister(const std::shared_ptr<UDPNetwork>& network) {
  // The exchange lets one caller through, so a destructor that follows stop() removes nothing
  // again.
  if (deregistered_.exchange(true)) return;
  if (is_accepted_dtls_peer()) {
    // Removal ends the peer's DTLS session, which may be delivering the very packet that led here. A peer that has
    // started its session over may have another channel by then.
    // Also from the destructor, so the handler is only compared with the peer's.
    const UDPNetworkHandler* const self = this;
    // The task holds the network and a copy of the endpoint, since the channel may be destroyed
    // before it runs.
    asio::post(network->get_io_service(),
               [network, peer = endpoint(), self] { network->remove_handler_if_current(peer, self); });
  } else {
    network->removeHandler(endpoint());
  }
}

void UDPSendRecv::set_endpoint(const udp_endpoint& peer) {
  const auto net = network();
  if (!net) return;
  // Taken before the removal, which may drop the network's reference to this channel. The old
  // endpoint must be removed before the base class replaces it, as endpoint() gives the new one
  // afterwards.
  auto self = as_network_handler();
  net->removeHandler(endpoint());
  network_channel::set_endpoint(peer);
  net->addHandler(peer, std::move(self));
  deregistered_ = false;
}

bool UDPSendRecv::is_dtls() const {
  const auto net = network();
  return net && (dtls_ || net->is_dtls());
}

certificate_report UDPSendRecv::peer_certificate() const {
  const auto stored = certificate_.load();
  return stored ? *stored : default_certificate_info();
}

bool UDPSendRecv::handleReceive(const received_datagram& datagram) {
  if (!is_running()) return false;
  if (!holds_packet(datagram, "UDPSendRecv")) {
    // A datagram without a packet counts as handled, and the owner hears of it only if it carries
    // an error.
    if (const auto owner = datagram.error ? handler() : nullptr) owner->on_recv_failed(channel_error::receive_failed);
    return true;
  }

  const byte_view packet = datagram.buffer.bytes();
  // The previous SSRC is accepted too, so packets sent before a change still get through.
  if (has_known_ssrc(packet)) return handle_new_packet(datagram.buffer);

  ULVO_LOG_INFO(log_module::general) << "UDPSendRecv::handleReceive - ssrc error; ssrc=" << packet_header::ssrc(packet)
                                     << " expected=" << ssrc() << " mmt=0 prev=" << previous_ssrc();
  return false;
}

void UDPSendRecv::on_receive_error() {
  if (const auto owner = handler()) owner->on_tick();
}

void UDPSendRecv::on_send_error() {
  if (const auto owner = handler()) owner->on_send_failed({}, channel_error::send_failed);
}

void UDPSendRecv::dtls_report_status(dtls_status status, const certificate_report& report) {
  const auto result = static_cast<int>(status);
  const std::string_view verification = tls_verification::status_text(report.status);
  ULVO_LOG_DEBUG(log_module::general) << "UDPSendRecv::dtls_report_status - negotiation result: " << result
                                      << " certificate verification result: " << verification;

  // Only a channel already on DTLS can lose it. A client whose first handshake fails has dtls_
  // false, so turned_off is false and it goes on in plain form.
  const bool turned_off = dtls_ && !dtls_status_is_success(status);
  if (turned_off) {
    ULVO_LOG_ERROR(log_module::general) << "UDPSendRecv::dtls_report_status - DTLS turned off. negotiation result: "
                                        << result << " certificate verification result: " << verification;
  } else {
    if (!settings_.accepted_peer) dtls_ = protects(status);
    // Stored before the owner is told, so that peer_certificate() already answers with it inside
    // the callback.
    if (dtls_) certificate_.store(std::make_shared<const certificate_report>(report));
  }
  if (const auto owner = handler()) owner->on_dtls_report_status(status, turned_off);
}

// A rejected certificate is reported with the same status as a tolerated one, but leaves no session. The network
// refuses to send to such a peer.
bool UDPSendRecv::protects(dtls_status status) const {
  if (status != dtls_status::not_verified) return dtls_status_is_success(status);
  const auto net = network();
  return net && net->is_dtls();
}

}  // namespace ulvo
