// The socket layer: keeps reads pending on one or more UDP sockets and hands each datagram, decrypted where the peer
// speaks DTLS, to a handler.
//
// With an accept handler the network is in multi-peer mode: each peer may have a handler and a DTLS server of its own,
// and the accept handler gets the rest. Without one it serves a single peer, as a DTLS client if the handler wishes.
//
// Hold it by a shared pointer, configure it before `start`, and stop it before letting go. Handlers are called on the
// I/O context's thread; `stop`, the handler operations, the queries and the sends may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "foundation/buffer/buffer_slice.h"
#include "foundation/buffer/object_counter.h"
#include "network/dtls/dtls_interface.h"
#include "network/dtls/dtls_settings.h"
#include "network/udp/async_reader.h"
#include "network/udp/datagram_sender.h"
#include "network/udp/multi_peer.h"
#include "network/udp/network_handler.h"
#include "network/udp/network_settings.h"
#include "network/udp/outgoing_datagram.h"
#include "network/udp/receive_buffers.h"
#include "network/udp/single_peer.h"
#include "network/udp/socket_set.h"

namespace ulvo {

class worker_thread;

class UDPNetwork : public std::enable_shared_from_this<UDPNetwork>, public DTLS_interface, private async_read_handler {
 public:
  UDPNetwork(asio::io_context& io, udp_network_settings settings);
  ~UDPNetwork() override;

  // For the sockets of the next start.
  void set_receive_buffer_size(std::uint32_t bytes) { receive_buffer_bytes_ = bytes; }
  void set_socket_options(const socket_options& options) { socket_options_ = options; }

  // One result per configuration. The sockets that opened are numbered from 0, without gaps.
  virtual std::vector<bool> start(const std::vector<udp_socket_config>& configs, const start_options& options = {});
  bool start_single(const udp_socket_config& config, const start_options& options = {});
  // One socket per entry, each otherwise like `common`.
  std::vector<bool> start_ports(const udp_socket_config& common, std::span<const port_binding> bindings,
                                const start_options& options = {});
  std::vector<bool> start_ports_remote(const udp_socket_config& common, std::span<const std::uint16_t> ports,
                                       const start_options& options = {});
  // The polled networks begin to receive with this call, once after `start`. This one has no need of it.
  virtual void register_receive_poll() {}
  // Closes the sockets and drops all handlers and DTLS sessions. The network may be started again.
  virtual void stop();

  // In single-peer mode `login` is what the DTLS client presents; an empty user name means no SRP.
  virtual void addHandler(const udp_endpoint& peer, std::shared_ptr<UDPNetworkHandler> handler,
                          const srp_user& login = {});
  // In single-peer mode it removes the one handler, whichever peer is named.
  virtual void removeHandler(const udp_endpoint& peer);
  // As removeHandler, but in multi-peer mode not while another handler is the peer's: a peer that has started its
  // DTLS session over is a new peer, which the handler of its old session must not end. The handler is only compared,
  // so it may have gone.
  void remove_handler_if_current(const udp_endpoint& peer, const UDPNetworkHandler* handler);
  // Forgets a peer of multi-peer mode even if its DTLSHolder is still held.
  void eraseHandler(const udp_endpoint& peer);
  void set_accept_handler(std::shared_ptr<UDPNetworkHandler> handler) { peers_.set_accept_handler(std::move(handler)); }
  // Stay in single-peer mode even with an accept handler.
  void set_single_peer_mode() { single_peer_mode_ = true; }
  bool is_multi_peer() const { return !single_peer_mode_ && accept_handler() != nullptr; }

  // Each call sends one datagram. False when it was refused or failed; true also when there is no socket to send on,
  // as on a stopped network.
  bool send(const udp_endpoint& to, std::span<const buffer_slice> slices, const send_options& options = {});
  bool send(const udp_endpoint& to, std::span<const buffer_ptr> parts, const send_options& options = {});
  bool send_scattered(const udp_endpoint& to, const buffer_ptr& first, const buffer_ptr& second,
                      const buffer_ptr& third, const send_options& options = {});
  // Sends the buffer without its first `skip` bytes, never through DTLS: it is refused where clear text is forbidden.
  virtual bool simple_async_send(const udp_endpoint& to, std::uint32_t socket_index, const buffer_ptr& buffer,
                                 std::uint32_t skip = 0);
  bool simple_async_send(const udp_endpoint& to, std::uint32_t socket_index, std::span<const buffer_slice> slices);

  // These two apply from the next `addHandler` on, and belong to the thread that calls it.
  // When DTLS is required, nothing is sent or delivered in the clear. `ciphers` is for the DTLS client.
  void set_dtls_required(bool required, std::string ciphers = {});
  // An empty host waives the test of the certificate's names.
  void set_dtls_verification(bool verify_certificate, std::string expected_host);
  // Gives each new peer of multi-peer mode a DTLS server. After `start`, call `set_dtls_owner` too.
  void enable_dtls_server(const dtls_server_settings& settings) { peers_.servers().set_dtls_server(settings); }
  void set_srp_users(std::vector<srp_user> users) { peers_.servers().set_srp_users(std::move(users)); }
  void set_dtls_owner() { peers_.servers().set_owner(weak_from_this()); }

  bool runs_dtls_servers() const { return peers_.servers().is_enabled(); }
  std::size_t dtls_handshakes_in_progress() const { return peers_.servers().handshakes_in_progress(); }
  // Datagrams that came in the clear where only DTLS may pass, and were dropped: from a peer whose handshake has
  // finished, where DTLS is required, and on a network of DTLS servers. Anyone can forge them, so none ends a
  // connection.
  std::uint64_t plain_datagrams_dropped() const {
    return peer_.plain_datagrams_dropped() + peers_.plain_datagrams_dropped();
  }
  bool is_dtls() const { return runs_dtls_servers() || peer_.runs_dtls(); }
  // The DTLS client in single-peer mode, else the peer's server; may be null.
  std::shared_ptr<DTLSHandler> get_dtls_handler(const udp_endpoint& peer) const;
  // The report of the peer's DTLS server, or the default one.
  certificate_report get_peer_dtls_status(const udp_endpoint& peer) const;

  // The port that a socket is bound to. Like the queries of a configuration below it, it gives 0 or an empty text
  // for an index out of range and on a stopped network.
  virtual std::uint16_t getPort(int socket_index) const;
  virtual std::string get_local_device(int config_index) const;
  virtual std::string get_local_interface(int config_index) const;
  virtual std::uint16_t get_local_port(int config_index) const;
  std::uint32_t get_custom_mtu(int config_index) const;
  std::uint32_t get_custom_mtu_filling_time(int config_index) const;

  // The first socket; null when there is none.
  std::shared_ptr<udp_socket> get_socket() const { return sockets_.socket(0); }
  const std::shared_ptr<chunked_buffer_pool>& get_buffer_pool() const { return buffers_.pool(); }
  bool is_running() const { return running_; }
  virtual bool uses_custom_io() const { return false; }

  // DTLS_interface
  void dtls_handshake_complete(const dtls_packet_info& info, const certificate_report& report) override;
  buffer_ptr get_buffer() override { return buffers_.get_or_allocate(); }
  void dtls_handshake_failed(dtls_status status, const certificate_report& report) override;
  bool dtls_send_packet(buffer_ptr packet, const dtls_packet_info& info) override;
  void dtls_state_unknown_expired(const udp_endpoint& peer) override;
  asio::io_context& get_io_service() override { return io_; }

 protected:
  // Every send but simple_async_send ends here.
  virtual bool transmit(const udp_endpoint& to, outgoing_datagram datagram, const send_options& options);

  // Null when the socket cannot be opened.
  std::shared_ptr<UDPSocketProvider> open_socket(const socket_settings& settings);
  socket_settings settings_for(const udp_socket_config& config) const;
  void set_running(socket_set::provider_list providers, std::vector<udp_socket_config> configs);
  // Runs `read` in every pass of the worker, and keeps the network alive until it is stopped and no one else holds it.
  void poll_from(worker_thread& worker, std::function<int()> read);
  // Hands a datagram that a socket gave, or its failure, to the handler that it is for, through DTLS where the peer
  // speaks it.
  void deliver(received_datagram& datagram);

  dtls_client_settings client_settings(const srp_user& login) const;
  void setup_dtls_client_handler(const udp_endpoint& server, const dtls_client_settings& settings);
  bool dtls_required() const { return dtls_required_; }
  bool forbids_clear_text(const udp_endpoint& to) const;
  static dtls_status status_of(const certificate_report& report);

  const socket_set& sockets() const { return sockets_; }
  single_peer& peer() { return peer_; }
  const single_peer& peer() const { return peer_; }
  std::shared_ptr<UDPNetworkHandler> accept_handler() const { return peers_.accept_handler(); }

 private:
  bool may_arm(const read_slot& slot) const override;
  void on_read_stalled(read_stall reason) override;
  bool should_rearm(const read_slot& slot, const boost::system::error_code& error) override;
  void on_read_complete(received_datagram& datagram, std::size_t capacity) override;
  bool accepts_large_records() const override { return is_dtls(); }

  void arm_reads(std::uint32_t per_socket);
  std::shared_ptr<udp_socket> socket_for_clear_text(const udp_endpoint& to, std::uint32_t socket_index) const;
  bool in_range(std::string_view query, int index, std::size_t size) const;
  udp_socket_config config_at(std::string_view query, int index) const;

  const counted_object counted_;
  asio::io_context& io_;
  const receive_buffers buffers_;
  const std::uint32_t receive_headroom_;
  const bool shared_sockets_;
  const bool close_on_io_context_;
  std::uint32_t receive_buffer_bytes_ = socket_settings{}.receive_buffer_bytes;
  socket_options socket_options_;
  dtls_client_settings client_settings_;

  std::atomic<bool> running_ = false;
  std::atomic<bool> single_peer_mode_ = false;
  std::atomic<bool> dtls_required_ = false;
  socket_set sockets_;
  single_peer peer_;
  multi_peer peers_;
  const datagram_sender sender_{*this, peers_};
};

}  // namespace ulvo
