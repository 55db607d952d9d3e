/*
 * Runs the sockets of a network and routes datagrams between them and the handlers. start opens a
 * provider per configuration, publishes the sockets, sets running_ and arms the reads; each
 * completed read comes back through on_read_complete to deliver, which passes it to peers_ in
 * multi-peer mode and to peer_ otherwise. The send overloads meet in transmit, which chooses
 * between DTLS and clear text, while simple_async_send goes its own way in the clear. DTLS
 * sessions call back to send handshake packets and report their outcome. stop clears running_
 * first, then closes the sockets and drops the peers.
 */
#include "network/udp/udp_network.h"

#include <array>
#include <optional>

#include "foundation/log/log.h"
#include "foundation/thread/worker_thread.h"
#include "network/dtls/dtls_client.h"

namespace ulvo {
namespace {

// One counter for all networks of the process, created at first use.
object_counter& live_objects() {
  static object_counter counter("UDPNetwork");
  return counter;
}

void log_too_big(std::size_t size, const UDPNetwork& network) {
  constexpr std::string_view text = "UDPNetwork::handleReceive - packet too big; size=";
  if (network.is_multi_peer()) {
    ULVO_LOG_DEBUG(log_module::general) << text << size << "; this=" << &network;
  } else {
    ULVO_LOG_DEBUG(log_module::general) << text << size;
  }
}

// Absent and empty differ for a local address: socket_setup takes an empty text as ::, but without
// one it follows the remote's family. An empty local_ip with an IPv4 remote thus binds to 0.0.0.0.
std::optional<std::string> unless_empty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional(text);
}

}  // namespace

// The DTLS owner cannot be set here: weak_from_this is empty until a shared pointer owns the
// object. start does it instead.
UDPNetwork::UDPNetwork(asio::io_context& io, udp_network_settings settings)
    : counted_(live_objects()),
      io_(io),
      buffers_(std::move(settings.pool), receive_buffers::pool_scan::as_the_pool_prefers,
               settings.fallback_buffer_bytes),
      receive_headroom_(settings.receive_headroom),
      shared_sockets_(settings.shared_sockets),
      close_on_io_context_(settings.close_on_io_context),
      peers_(*this, settings.bucket_count) {
  set_accept_handler(std::move(settings.accept_handler));
  ULVO_LOG_INFO(log_module::general) << "UDPNetwork::UDPNetwork - this=" << this << " objects=" << counted_.count();
}

// With close_on_io_context_ set, nothing is stopped here, so the owner must have called stop
// before. The call is qualified because a derived class's part is already gone by now.
UDPNetwork::~UDPNetwork() {
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::~UDPNetwork - stopping - this=" << this;
  if (!close_on_io_context_) UDPNetwork::stop();
  // counted_ is destroyed after this body, so the network still counts itself; hence the minus
  // one.
  ULVO_LOG_INFO(log_module::general) << "UDPNetwork::~UDPNetwork done - this=" << this
                                     << " objects=" << counted_.count() - 1;
}

// Starting and stopping

std::vector<bool> UDPNetwork::start(const std::vector<udp_socket_config>& configs, const start_options& options) {
  std::vector<bool> opened(configs.size(), false);
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::start - this=" << this;
  // A second start leaves the running sockets alone and answers false for every configuration.
  if (running_) {
    ULVO_LOG_ERROR(log_module::general) << "UDPNetwork::start - already started this=" << this;
    return opened;
  }
  if (runs_dtls_servers()) set_dtls_owner();

  socket_set::provider_list providers;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    socket_settings settings = settings_for(configs[i]);
    settings.dont_fragment = options.dont_fragment;
    // A configuration's own tos wins, and 0 means the network's default: with a default of 46, a
    // tos of 0 becomes 46 and a tos of 8 stays 8.
    if (settings.tos == 0) settings.tos = socket_options_.default_tos;
    auto provider = open_socket(settings);
    if (!provider) {
      ULVO_LOG_ERROR(log_module::general)
          << "UDPNetwork::start - socket creation failed; port=" << settings.local_port << " this=" << this;
      // One failure does not stop the rest. If the second of three fails, the result is true,
      // false, true, and the third configuration gets socket 1.
      continue;
    }
    ULVO_LOG_INFO(log_module::general) << "UDPNetwork::start - socket created. pending " << options.pending_reads
                                       << " reads; this=" << this;
    opened[i] = true;
    providers.push_back(std::move(provider));
  }
  // The network then stays not running, so start may be tried again.
  if (providers.empty()) return opened;
  // Has to precede arm_reads, since may_arm refuses while running_ is false. The configurations
  // are published in full, with those that failed, so a configuration index and a socket index can
  // differ.
  set_running(std::move(providers), configs);
  if (options.pending_reads > 0) arm_reads(options.pending_reads);
  return opened;
}

bool UDPNetwork::start_single(const udp_socket_config& config, const start_options& options) {
  // One configuration gives exactly one result, so front() has an element to return.
  return start({config}, options).front();
}

std::vector<bool> UDPNetwork::start_ports(const udp_socket_config& common, std::span<const port_binding> bindings,
                                          const start_options& options) {
  // Each copy keeps everything of the common configuration but the port and the local address,
  // which the binding replaces even when its address is empty.
  std::vector<udp_socket_config> configs(bindings.size(), common);
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    configs[i].local_port = bindings[i].port;
    configs[i].local_ip = bindings[i].local_ip;
  }
  return start(configs, options);
}

std::vector<bool> UDPNetwork::start_ports_remote(const udp_socket_config& common, std::span<const std::uint16_t> ports,
                                                 const start_options& options) {
  std::vector<port_binding> bindings;
  // Repeats the common address in each binding, because start_ports would otherwise overwrite it
  // with an empty one.
  for (const std::uint16_t port : ports) bindings.push_back({port, common.local_ip});
  return start_ports(common, bindings, options);
}

// Fields not named here keep the defaults of socket_settings. start fills in dont_fragment and the
// default tos afterwards.
socket_settings UDPNetwork::settings_for(const udp_socket_config& config) const {
  return {.remote_ip = unless_empty(config.remote_ip),
          .local_port = config.local_port,
          .local_ip = unless_empty(config.local_ip),
          .ttl_is_multicast = socket_options_.ttl_is_multicast,
          .ttl = socket_options_.ttl,
          .receive_buffer_bytes = receive_buffer_bytes_,
          .device = config.device,
          .tos = config.tos};
}

std::shared_ptr<UDPSocketProvider> UDPNetwork::open_socket(const socket_settings& settings) {
  std::shared_ptr<UDPSocketProvider> provider;
  if (shared_sockets_) {
    provider = std::make_shared<UDPSharedSocketProvider>(io_);
  } else {
    provider = std::make_shared<UDPSingleSocketProvider>(io_);
  }
  // A provider whose Create fails is let go here, so callers never see one without a socket.
  return provider->Create(settings) ? provider : nullptr;
}

// The sockets are published before running_ turns true, so a thread that sees a running network
// also finds its sockets.
void UDPNetwork::set_running(socket_set::provider_list providers, std::vector<udp_socket_config> configs) {
  sockets_.publish(std::move(providers), std::move(configs));
  running_ = true;
}

void UDPNetwork::stop() {
  // The handlers dropped below may hold the last references to this network. Null in the destructor.
  const auto keep_alive = weak_from_this().lock();
  ULVO_LOG_INFO(log_module::general) << "UDPNetwork::stop - this=" << this;
  // Goes first, so that a read completing during the close is not armed again and new sends and
  // handlers are turned away.
  running_ = false;
  // Taking the providers empties the set in one step. When two threads stop at once, one gets them
  // and the other finds an empty list, so no provider is closed twice.
  for (const auto& provider : sockets_.take_providers()) {
    if (close_on_io_context_) {
      // The job holds the provider, not the network, so the close still works if the network has
      // gone by the time it runs.
      asio::post(io_, [provider] { provider->close(); });
    } else {
      provider->close();
    }
  }
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::stop - socket closed - this=" << this;
  peers_.clear();
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::stop - acceptHandlers reset - this=" << this;
  peer_.reset();
}

// Handlers

void UDPNetwork::addHandler(const udp_endpoint& peer, std::shared_ptr<UDPNetworkHandler> handler,
                            const srp_user& login) {
  // A handler given before start or after stop is dropped without a word to the caller.
  if (!running_) return;
  if (is_multi_peer()) {
    ULVO_LOG_INFO(log_module::general) << "UDPNetwork::addHandler from=" << peer << " this=" << this;
    peers_.add(peer, std::move(handler));
    return;
  }
  ULVO_LOG_INFO(log_module::general) << "UDPNetwork::addHandler from=" << peer << "  this=" << this;
  peer_.set_handler(peer, handler);
  if (!handler || !handler->wants_dtls()) return;
  // The client is set up on the I/O context. The settings are copied now, on the caller's thread,
  // so a later set_dtls_required does not reach this handshake; self keeps the network alive until
  // the job runs.
  asio::post(io_, [self = shared_from_this(), peer, settings = client_settings(login)] {
    self->setup_dtls_client_handler(peer, settings);
  });
}

void UDPNetwork::removeHandler(const udp_endpoint& peer) {
  ULVO_LOG_INFO(log_module::general) << "UDPNetwork::removeHandler - from=" << peer << " this=" << this;
  if (!is_multi_peer()) {
    ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::removeHandler - client this=" << this;
    peer_.end_dtls();
    peer_.remove_handler();
  } else if (!peers_.release(peer)) {
    ULVO_LOG_WARNING(log_module::general)
        << "UDPNetwork::removeHandler - cant find handler from=" << peer << " this=" << this;
  }
}

void UDPNetwork::remove_handler_if_current(const udp_endpoint& peer, const UDPNetworkHandler* handler) {
  // In single-peer mode this stays null, so the removal goes ahead whatever handler is passed. It
  // also does for a peer that has no handler in multi-peer mode. If handler A asks while B holds
  // the peer, nothing is removed.
  const auto current = is_multi_peer() ? peers_.handler(peer) : nullptr;
  if (current && current.get() != handler) {
    ULVO_LOG_INFO(log_module::general) << "UDPNetwork::removeHandler - another handler has the peer now, kept. from="
                                       << peer << " this=" << this;
    return;
  }
  removeHandler(peer);
}

void UDPNetwork::eraseHandler(const udp_endpoint& peer) {
  ULVO_LOG_INFO(log_module::general) << "UDPNetwork::eraseHandler from=" << peer << " - this=" << this;
  // In single-peer mode nothing is erased; the call merely logs.
  if (is_multi_peer() && !peers_.erase(peer)) {
    ULVO_LOG_WARNING(log_module::general)
        << "UDPNetwork::eraseHandler - cant find handler from=" << peer << " this=" << this;
  }
}

// Receiving

void UDPNetwork::arm_reads(std::uint32_t per_socket) {
  // Shares ownership with the network but points at its private base, so whoever holds a copy
  // keeps the whole network alive. shared_from_this throws if no shared pointer owns the network.
  const std::shared_ptr<async_read_handler> self(shared_from_this(), static_cast<async_read_handler*>(this));
  // One snapshot serves the whole loop, so a stop on another thread cannot shorten the list under
  // it. With two sockets and four reads per socket, eight slots are asked for.
  const auto open = sockets_.current();
  for (std::uint32_t index = 0; index < open->sockets.size(); ++index) {
    start_async_reads(io_, self,
                      {.socket = open->sockets[index],
                       .socket_index = index,
                       .slots = per_socket,
                       .buffers = buffers_,
                       .headroom = receive_headroom_});
  }
}

void UDPNetwork::poll_from(worker_thread& worker, std::function<int()> read) {
  // Each reconnect makes a new network, so jobs that never ended would pile up on a long-lived worker.
  worker.add_loop_job([self = shared_from_this(), read = std::move(read)] {
    // A count of 1 means that the job's own reference is the last. After stop, read is still
    // called for as long as someone else holds the network, so it must cope with closed sockets.
    return !self->running_ && self.use_count() == 1 ? loop_job_finished : read();
  });
}

bool UDPNetwork::may_arm(const read_slot& slot) const {
  if (running_) return true;
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork:receive finished. sock=" << slot.socket_index
                                      << " pend=" << slot.index << " this=" << this;
  return false;
}

void UDPNetwork::on_read_stalled(read_stall reason) {
  ULVO_LOG_ERROR(log_module::general) << "UDPNetwork::receive - "
                                      << (reason == read_stall::no_buffer ? "No buffers available;"
                                                                          : "ERROR (socket closed);")
                                      << " this=" << this;
}

// Closing a socket ends its reads with operation_aborted, which is the normal end and logged as
// info. Other errors leave the read going: a UDP socket can report that an earlier datagram was
// refused by its destination and still be usable.
bool UDPNetwork::should_rearm(const read_slot& slot, const boost::system::error_code& error) {
  const bool aborted = error == asio::error::operation_aborted;
  if (error) {
    ULVO_LOG(aborted ? log_level::info : log_level::error, log_module::packets)
        << "UDPNetwork::handleReceive - ERROR=" << error.value() << " msg=" << error.message() << " pend=" << slot.index
        << " this=" << this;
  }
  return !aborted && running_;
}

void UDPNetwork::on_read_complete(received_datagram& datagram, std::size_t /*capacity*/) { deliver(datagram); }

// An invalid buffer marks a datagram that was too big. In multi-peer mode a failure is passed on
// even with no bytes, while an empty datagram without an error is dropped. In single-peer mode
// anything without bytes is dropped, failure or not.
void UDPNetwork::deliver(received_datagram& datagram) {
  if (!datagram.buffer.valid()) {
    log_too_big(datagram.wire_bytes, *this);
  } else if (is_multi_peer()) {
    if (datagram.wire_bytes != 0 || datagram.error) peers_.deliver(datagram, dtls_required_);
  } else if (datagram.wire_bytes != 0) {
    // The single peer's handler gets the bytes without the error that came with them.
    datagram.error.clear();
    if (peer_.deliver(datagram, dtls_required_)) return;
    ULVO_LOG_WARNING(log_module::general)
        << "UDPNetwork::handleReceive - (client) can't find handler for " << datagram.sender << "; this=" << this;
  }
}

// Sending

bool UDPNetwork::send(const udp_endpoint& to, std::span<const buffer_slice> slices, const send_options& options) {
  return transmit(to, outgoing_datagram(slices), options);
}

bool UDPNetwork::send(const udp_endpoint& to, std::span<const buffer_ptr> parts, const send_options& options) {
  return transmit(to, outgoing_datagram(parts), options);
}

bool UDPNetwork::send_scattered(const udp_endpoint& to, const buffer_ptr& first, const buffer_ptr& second,
                                const buffer_ptr& third, const send_options& options) {
  return send(to, std::array{first, second, third}, options);
}

bool UDPNetwork::simple_async_send(const udp_endpoint& to, std::uint32_t socket_index, const buffer_ptr& buffer,
                                   std::uint32_t skip) {
  // A stopped network counts as success, before the arguments are even looked at.
  if (!running_) return true;
  if (!buffer.valid()) {
    ULVO_LOG_ERROR(log_module::general)
        << "UDPNetwork::simple_async_send - failed due to NULL buffer in parameter. this=" << this;
    return false;
  }
  const auto socket = socket_for_clear_text(to, socket_index);
  // A skip equal to the size passes: for a buffer of 100 bytes, 100 is accepted and 101 refused.
  if (!socket || skip > buffer.size()) return false;
  sender_.send_later(*socket, to, outgoing_datagram(buffer, skip), send_kind::simple);
  return true;
}

bool UDPNetwork::simple_async_send(const udp_endpoint& to, std::uint32_t socket_index,
                                   std::span<const buffer_slice> slices) {
  if (!running_) return true;
  const auto socket = socket_for_clear_text(to, socket_index);
  if (!socket) return false;
  // Slices that hold no bytes send nothing, yet the call returns true; only a bad socket index or
  // forbidden clear text makes it fail.
  if (outgoing_datagram datagram(slices); !datagram.empty()) {
    sender_.send_later(*socket, to, std::move(datagram), send_kind::scattered);
  } else {
    ULVO_LOG_DEBUG(log_module::socket_send)
        << "UDPNetwork::simple_async_send - send with blank buffer ignored. this=" << this;
  }
  return true;
}

// Null has two meanings, a bad index or a destination that must not get clear text. The first is
// logged here, the second is not.
std::shared_ptr<udp_socket> UDPNetwork::socket_for_clear_text(const udp_endpoint& to,
                                                              std::uint32_t socket_index) const {
  auto socket = sockets_.socket(socket_index);
  if (!socket) {
    ULVO_LOG_ERROR(log_module::general) << "UDPNetwork::simple_async_send - failed, unexpected socket index: "
                                        << socket_index << " sockets so far: " << sockets_.size() << " this=" << this;
  }
  return forbids_clear_text(to) ? nullptr : socket;
}

bool UDPNetwork::transmit(const udp_endpoint& to, outgoing_datagram datagram, const send_options& options) {
  const auto socket = sockets_.socket(options.socket_index);
  if (!running_ || !socket || !socket->is_open()) return true;

  // Held for the whole call, so the state test and the encryption concern the same session even if
  // another thread drops it in between.
  const auto session = get_dtls_handler(to);
  const bool clear_forbidden = forbids_clear_text(to);
  // An established session encrypts. Otherwise the datagram is refused if clear text is forbidden,
  // if the network runs DTLS servers, or if a multi-peer session is still unfinished. What remains
  // goes out in the clear despite use_dtls: a single peer during its handshake, or one without any
  // session.
  if (options.use_dtls || clear_forbidden) {
    if (session && session->get_state() == dtls_state::established) {
      return sender_.send_encrypted(*socket, to, *session, datagram, options);
    }
    if (!session && runs_dtls_servers()) {
      ULVO_LOG_ERROR(log_module::packets) << "UDPNetwork::send - dtls is set, but handler not found for destination "
                                          << to.address() << " this=" << this;
      return false;
    }
    // A client may speak in the clear while its handshake runs: the server may know no DTLS.
    if (clear_forbidden || (session && is_multi_peer())) return false;
  }
  return sender_.send(*socket, to, std::move(datagram), options);
}

// DTLS

void UDPNetwork::set_dtls_required(bool required, std::string ciphers) {
  dtls_required_ = required;
  client_settings_.ciphers = std::move(ciphers);
}

void UDPNetwork::set_dtls_verification(bool verify_certificate, std::string expected_host) {
  client_settings_.verify_certificate = verify_certificate;
  client_settings_.expected_host = std::move(expected_host);
}

// Joins what was configured for the network with the login of one handler and the current DTLS
// requirement.
dtls_client_settings UDPNetwork::client_settings(const srp_user& login) const {
  dtls_client_settings settings = client_settings_;
  settings.login = login;
  settings.required = dtls_required_;
  return settings;
}

void UDPNetwork::setup_dtls_client_handler(const udp_endpoint& server, const dtls_client_settings& settings) {
  // The network may have stopped between addHandler and this job.
  if (!running_) return;
  ULVO_LOG_DEBUG(log_module::general)
      << "UDPNetwork::setup_dtls_client_handler  - setting dtls state to dtls_unknown; this=" << this;
  const auto client = std::make_shared<dtls_client>(shared_from_this());
  // A client that failed here sends nothing, but still tells the handler of a plain answer.
  client->init_client_CTX(settings);
  // The session is registered before the handshake starts, so an answer from the server finds it.
  // If peer_ does not take it, the client is dropped and no handshake begins.
  if (!peer_.begin_dtls(server, client)) return;
  client->initiate_dtls_handshake({.endpoint = server});
  ULVO_LOG_INFO(log_module::general)
      << "UDPNetwork::setup_dtls_client_handler DTLS HS has been initiated by client from=" << server.address() << ":"
      << server.port() << " this=" << this;
  if (peer_.dtls() != client) client->clear_handshake_timer();  // Another thread dropped it meanwhile.
}

std::shared_ptr<DTLSHandler> UDPNetwork::get_dtls_handler(const udp_endpoint& peer) const {
  // In single-peer mode the client is the answer for any address, even when null. In multi-peer
  // mode it counts just for its own peer, and other addresses are looked up among the servers.
  if (auto client = peer_.dtls(); !is_multi_peer() || (client && peer_.is(peer))) return client;
  return peers_.dtls(peer);
}

// Asks the servers of peers_ and not the client session in peer_.
certificate_report UDPNetwork::get_peer_dtls_status(const udp_endpoint& peer) const {
  const auto server = peers_.dtls(peer);
  return server ? server->get_verification_result() : default_certificate_info();
}

// One reason is enough: the requirement of the whole network, the single peer's state or that of a
// peer in multi-peer mode.
bool UDPNetwork::forbids_clear_text(const udp_endpoint& to) const {
  return dtls_required_ || peer_.forbids_clear_text(to) || peers_.forbids_clear_text(to);
}

dtls_status UDPNetwork::status_of(const certificate_report& report) {
  return report.status == certificate_status::verified ? dtls_status::verified : dtls_status::not_verified;
}

void UDPNetwork::dtls_handshake_complete(const dtls_packet_info& info, const certificate_report& report) {
  const bool is_server = is_multi_peer();
  ULVO_LOG_DEBUG(log_module::general) << "void UDPNetwork::dtls_handshake_complete ("
                                      << (is_server ? "server" : "client")
                                      << ")- turned dtls state to on this=" << this;
  if (is_server) peers_.servers().bound_unclaimed_peers();
  // The shared pointer keeps the handler alive during its callback, even if the callback removes
  // it. With no handler for the peer, the result is reported to nobody.
  if (const auto handler = is_server ? peers_.handler(info.endpoint) : peer_.handler()) {
    handler->dtls_report_status(status_of(report), report);
  }
}

void UDPNetwork::dtls_handshake_failed(dtls_status status, const certificate_report& report) {
  const auto client = peer_.dtls();
  // A server-side failure ends here with a log line; no handler is told.
  if (!client && is_multi_peer()) {
    ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::dtls_handshake_failed (server) error="
                                        << static_cast<int>(status) << " this=" << this;
    return;
  }
  // Anyone can forge a plain datagram, so one must not end an established session.
  if (!client || client->get_state() != dtls_state::established) {
    ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::dtls_handshake_failed (client)- turned dtls state to off this="
                                        << this;
    peer_.end_dtls();
  }
  // Reached for an established session too: the session stays, but the handler still hears of the
  // event.
  peer_.report(status, report);
}

// Handshake packets do not go through transmit, which would refuse them where clear text is
// forbidden, as no session is established yet.
bool UDPNetwork::dtls_send_packet(buffer_ptr packet, const dtls_packet_info& info) {
  return sender_.send_handshake(sockets_, packet, info);
}

void UDPNetwork::dtls_state_unknown_expired(const udp_endpoint& peer) {
  // A peer that has already gone is no error here, so the result is not looked at.
  peers_.release(peer);
  ULVO_LOG_INFO(log_module::general) << "void UDPNetwork::dtls_state_unknown_expired - removed ep=" << peer
                                     << " this=" << this;
}

// Queries

bool UDPNetwork::in_range(std::string_view query, int index, std::size_t size) const {
  // The configurations outlive stop, so it is the test of running_ that makes a stopped network
  // answer with defaults. With a size of 2, the indexes 0 and 1 pass.
  if (running_ && index >= 0 && static_cast<std::size_t>(index) < size) return true;
  ULVO_LOG_WARNING(log_module::packets) << "UDPNetwork::" << query << " index out of range. finished=" << !running_
                                        << " index=" << index << " size=" << size << " this=" << this;
  return false;
}

udp_socket_config UDPNetwork::config_at(std::string_view query, int index) const {
  // The size tested and the element read come from one snapshot, so a stop or start in between
  // cannot invalidate the index.
  const auto now = sockets_.current();
  return in_range(query, index, now->configs.size()) ? now->configs[index] : udp_socket_config{};
}

// Takes a socket index and asks the socket itself, so it gives the real port when the system chose
// one.
std::uint16_t UDPNetwork::getPort(int socket_index) const {
  const auto now = sockets_.current();
  return in_range("getPort", socket_index, now->sockets.size()) ? now->sockets[socket_index]->local_endpoint().port()
                                                                : 0;
}

std::string UDPNetwork::get_local_device(int config_index) const {
  return config_at("get_local_device -", config_index).device;
}

std::string UDPNetwork::get_local_interface(int config_index) const {
  return config_at("get_local_interface -", config_index).local_ip;
}

// The port as configured: 0 if the choice was left to the system, where getPort tells the one in
// use.
std::uint16_t UDPNetwork::get_local_port(int config_index) const {
  return config_at("get_local_port -", config_index).local_port;
}

std::uint32_t UDPNetwork::get_custom_mtu(int config_index) const {
  return config_at("get_custom_mtu -", config_index).custom_mtu;
}

std::uint32_t UDPNetwork::get_custom_mtu_filling_time(int config_index) const {
  return config_at("get_custom_mtu_filling_time -", config_index).custom_mtu_filling_time;
}

}  // namespace ulvo
