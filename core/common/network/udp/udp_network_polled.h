// A network that serves its peers as UDPNetwork does, DTLS servers and clients included, but keeps no reads pending: a
// loop job of the owner's worker drains each socket on each pass, in batches and in the order of arrival.
#pragma once

#include <vector>

#include "network/udp/polled_reader.h"
#include "network/udp/udp_network.h"

namespace ulvo {

class UDPNetworkPolled final : public UDPNetwork, private polled_read_handler {
 public:
  // The worker must outlive the network. Its I/O context runs the network's timers and sends, and its thread calls
  // the handlers.
  UDPNetworkPolled(worker_thread& worker, const udp_network_settings& settings);

  // Opens the sockets as UDPNetwork does, with no read pending whatever `options` says.
  std::vector<bool> start(const std::vector<udp_socket_config>& configs, const start_options& options = {}) override;
  void register_receive_poll() override;

  // One pass of the loop job: handles up to 100 waiting datagrams of each socket and returns how many.
  int receive();

 private:
  bool is_polling() const override { return is_running(); }
  bool expects_ciphertext() const override { return is_dtls(); }
  void dispatch_receive(received_datagram& datagram) override { deliver(datagram); }
  void on_poll_error(const received_datagram& failure) override;

  worker_thread& worker_;
  const receive_buffers buffers_;
  polled_reader reader_;
};

}  // namespace ulvo
