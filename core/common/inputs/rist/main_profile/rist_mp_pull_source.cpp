/*
 * Pulls a stream from one configured peer through the tunnel and feeds it to the simple-profile
 * receiver. A call of config fills in the tunnel and must come before start, which opens the
 * network, registers for the peer's datagrams and sends the first keep-alives. Datagrams then go
 * through the tunnel in handlePacket, while the outcome of a DTLS handshake arrives separately in
 * dtls_report_status and may end the session. Both paths do nothing once the tunnel has stopped
 * running.
 */
#include "inputs/rist/main_profile/rist_mp_pull_source.h"

#include <mutex>
#include <utility>

#include "foundation/log/log.h"
#include "network/udp/resolver.h"
#include "network/udp/udp_network.h"

namespace ulvo {
namespace {

object_counter& live_sources() {
  static object_counter counter("rist_mp_pull_source");
  return counter;
}

}  // namespace

rist_mp_pull_source::rist_mp_pull_source(asio::io_context& io, const rist_settings& settings)
    : rist_mp_source(io, settings), counted_(live_sources()) {
  certificate_.store(default_certificate_info());
  ULVO_LOG_INFO(log_module::general) << "rist_mp_pull_source::rist_mp_pull_source objcount=" << counted_.count()
                                     << " this=" << this;
}

// counted_ is destroyed only after this body, so the object still counts itself here: with three
// alive, the log says 2.
rist_mp_pull_source::~rist_mp_pull_source() {
  ULVO_LOG_INFO(log_module::general) << "rist_mp_pull_source::~rist_mp_pull_source objcount=" << counted_.count() - 1
                                     << " this=" << this;
}

// All checks come before the first change, so a failed call leaves the earlier settings and the
// tunnel as they were.
bool rist_mp_pull_source::config(const rist_mp_config& config) {
  if (!check_inner_address("source", config.internal_source_ip)) return false;
  if (!check_inner_address("dest", config.internal_dest_ip)) return false;
  udp_endpoint peer;
  if (boost::system::error_code error; !udp_resolver::resolve(config.host, config.port, peer, error)) {
    ULVO_LOG_INFO(log_module::general) << "rist_mp_pull_source::config - illegal pull source address " << config.host
                                       << ":" << config.port;
    return false;
  }
  // In caller mode the tunnel takes this peer as the stream's sender from the start, and refuses
  // keep-alives from others.
  tunnel().configure(tunnel_settings_for(config, peer, /*caller_mode=*/true));
  config_ = config;
  return true;
}

bool rist_mp_pull_source::check_inner_address(std::string_view role, const std::string& address) const {
  boost::system::error_code error;
  // Parsed here only for the error, since tunnel_settings_for ignores it.
  asio::ip::make_address(address, error);
  if (!error) return true;
  ULVO_LOG_INFO(log_module::general) << "rist_mp_pull_source::config - illegal internal " << role << " ip " << address
                                     << " id=" << get_id() << " this=" << this;
  return false;
}

bool rist_mp_pull_source::start(const ts_udp_start_options& options) {
  ts_udp_start_options own = options;
  // The wildcard has to be of the peer's address family; the peer is known from config.
  if (own.local_interface.empty()) own.local_interface = tunnel().peer().address().is_v6() ? "::" : "0.0.0.0";

  const std::lock_guard lock(source_lock());
  // The calls below need a unicast network, so a start that yields none counts as failed.
  if (!rist_source::start(own) || !network()) return false;
  // handlePacket announces the stream only from this status, so it is set before the tunnel sends
  // anything that the peer could answer.
  set_status(connection_state::connecting);
  if (config_.dtls) network()->set_dtls_verification(!config_.no_certificate_check, options.dtls_host_name);
  network()->addHandler(tunnel().peer(), handler_reference(), {config_.srp_user, config_.srp_password});
  start_tunnel();
  return true;
}

void rist_mp_pull_source::prepare_network(UDPNetwork& network) {
  network.set_single_peer_mode();
  network.set_dtls_required(config_.dtls, config_.ciphers);
}

// Asked only about a status that was not accepted. A not_verified one, when the check is wanted,
// falls to the default and becomes certificate_error.
data_error rist_mp_pull_source::error_of(dtls_status status) {
  switch (status) {
    case dtls_status::srp_refused: return data_error::wrong_srp_login;
    // The handshake failed, whatever the certificate: not one of the server's ciphers is in our list, for one.
    case dtls_status::failed: return data_error::dtls_handshake_error;
    default: return data_error::certificate_error;
  }
}

void rist_mp_pull_source::dtls_report_status(dtls_status status, const certificate_report& report) {
  const std::lock_guard lock(source_lock());
  if (!tunnel().is_running()) return;
  // Stored before the verdict, so a query can also show the certificate that was turned down.
  certificate_.store(report);
  if (status == dtls_status::verified || (status == dtls_status::not_verified && config_.no_certificate_check)) return;

  disconnect(error_of(status));
  // This cancels the receive timeout, which could otherwise put its own error over the one just
  // set.
  tunnel().stop();
  ULVO_LOG_WARNING(log_module::general) << "rist_mp_pull_source::on_dtls_report_status - dtls negotiation error. err="
                                        << static_cast<int>(status) << " stream=" << get_id() << " this=" << this;
}

bool rist_mp_pull_source::handlePacket(const input_datagram& datagram) {
  if (!tunnel().is_running()) return false;
  std::optional<tunnel_packet> packet = tunnel().rist_mp_handleReceive(datagram.buffer, datagram.sender);
  if (!packet) return false;
  // A keep-alive is enough for this, so the stream may be announced before any media has come.
  if (get_status() == connection_state::connecting) announce_stream();
  // The handler may have stopped us.
  if (!packet->payload || !tunnel().is_running()) return true;
  return handle_payload(datagram, *std::move(packet));
}

void rist_mp_pull_source::announce_stream() {
  // The new status comes first: the handler sees a connected source, and later datagrams do not
  // announce again.
  set_status(connection_state::connected);
  if (auto* handler = data_handler()) handler->on_data_source_new_info(shared_from_this(), get_source_description());
}

bool rist_mp_pull_source::send_rtcp_to(const buffer_ptr& packet, const udp_endpoint& /*to*/, bool /*fixed*/) {
  // The outer destination is the tunnel's peer, whatever the caller names. The empty inner source
  // makes the tunnel fill in the configured one, address and port.
  return tunnel().send_packet(packet, last_rtcp_from(), {});
}

}  // namespace ulvo
