// The network under every native connection. It keeps no reads pending: a loop job of the owner's worker thread drains
// each socket on each pass. The one peer's datagrams go to its handler, all others to the accept handler.
#pragma once

#include <memory>

#include "network/udp/polled_reader.h"
#include "network/udp/udp_network.h"

namespace ulvo {

class UDPNetworkSimple final : public UDPNetwork, private polled_read_handler {
 public:
  // Whether `addHandler` starts a DTLS handshake with the peer. The handler's `wants_dtls` is not asked.
  enum class dtls_client_mode { on, off };

  // The worker must outlive the network. `pool` may be null.
  UDPNetworkSimple(worker_thread& worker, std::shared_ptr<chunked_buffer_pool> pool,
                   dtls_client_mode dtls = dtls_client_mode::on);
  ~UDPNetworkSimple() override;

  // All or nothing: after a configuration that fails, none is tried and the network stays stopped.
  std::vector<bool> start(const std::vector<udp_socket_config>& configs, const start_options& options = {}) override;
  void register_receive_poll() override;

  // Call it on the worker thread. DTLS is set up only if the network is running.
  void addHandler(const udp_endpoint& peer, std::shared_ptr<UDPNetworkHandler> handler,
                  const srp_user& login = {}) override;
  // The DTLS session stays.
  void removeHandler(const udp_endpoint& peer) override;

  using UDPNetwork::simple_async_send;
  // Sends at once, despite its name.
  bool simple_async_send(const udp_endpoint& to, std::uint32_t socket_index, const buffer_ptr& buffer,
                         std::uint32_t skip = 0) override;

  void dtls_handshake_complete(const dtls_packet_info& info, const certificate_report& report) override;

  // One pass of the loop job: handles up to 100 waiting datagrams and returns how many.
  int receive(std::uint32_t socket_index);

 private:
  bool is_polling() const override { return is_running(); }
  bool expects_ciphertext() const override { return peer().runs_dtls(); }
  void dispatch_receive(received_datagram& datagram) override;
  void on_poll_error(const received_datagram& failure) override;

  worker_thread& worker_;
  const dtls_client_mode dtls_mode_;
  const receive_buffers buffers_;
  polled_reader reader_{"UDPNetworkSimple", *this};
};

}  // namespace ulvo
