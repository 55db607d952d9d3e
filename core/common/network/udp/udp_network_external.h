// A network that opens no socket: it polls the application's read function on the worker thread and sends through
// its send function. It has one handler for all senders, and no DTLS.
#pragma once

#include <memory>

#include "network/udp/custom_io.h"
#include "network/udp/udp_network.h"

namespace ulvo {

class UDPNetworkExternal final : public UDPNetwork {
 public:
  // `io` must hold both functions. The worker must outlive the network. Nothing is read without a pool.
  UDPNetworkExternal(worker_thread& worker, std::shared_ptr<chunked_buffer_pool> pool, const custom_io_params& io);
  ~UDPNetworkExternal() override;

  std::vector<bool> start(const std::vector<udp_socket_config>& configs, const start_options& options = {}) override;
  // Throws away what is waiting first.
  void register_receive_poll() override;
  // The handler stays.
  void stop() override;

  // Without a handler, datagrams go to the accept handler.
  void set_handler(std::shared_ptr<UDPNetworkHandler> handler) { handler_.store(std::move(handler)); }
  void addHandler(const udp_endpoint& peer, std::shared_ptr<UDPNetworkHandler> handler,
                  const srp_user& login = {}) override;
  void removeHandler(const udp_endpoint& peer) override;

  // Every send is synchronous, and is refused when DTLS is required.
  using UDPNetwork::simple_async_send;
  bool simple_async_send(const udp_endpoint& to, std::uint32_t socket_index, const buffer_ptr& buffer,
                         std::uint32_t skip = 0) override;
  bool send_buffers(const udp_endpoint& to, const buffer_ptr& first, const buffer_ptr& second, const buffer_ptr& third);

  std::uint16_t getPort(int) const override { return 0; }
  std::string get_local_device(int) const override { return {}; }
  std::string get_local_interface(int) const override { return {}; }
  std::uint16_t get_local_port(int) const override { return 0; }
  bool uses_custom_io() const override { return true; }

  // One pass of the loop job: handles up to 100 waiting datagrams and returns how many.
  int simple_receive();

 private:
  bool transmit(const udp_endpoint& to, outgoing_datagram datagram, const send_options& options) override;
  bool call_send(const udp_endpoint& to, outgoing_datagram datagram) const;
  int call_read(std::span<std::uint8_t> area, sockaddr_in& sender) const;
  void discard_waiting() const;
  bool read_one();

  worker_thread& worker_;
  const custom_io_params functions_;
  shared_slot<UDPNetworkHandler> handler_;
  buffer_ptr held_;  // The next read goes into it. Only the worker thread touches it.
};

}  // namespace ulvo
