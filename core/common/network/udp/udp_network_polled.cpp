#include "network/udp/udp_network_polled.h"

#include "foundation/thread/worker_thread.h"

namespace ulvo {

UDPNetworkPolled::UDPNetworkPolled(worker_thread& worker, const udp_network_settings& settings)
    : UDPNetwork(worker.io_context(), settings),
      worker_(worker),
      buffers_(settings.pool, receive_buffers::pool_scan::short_scan, settings.fallback_buffer_bytes),
      reader_("UDPNetworkPolled", *this, settings.receive_headroom) {}

std::vector<bool> UDPNetworkPolled::start(const std::vector<udp_socket_config>& configs, const start_options& options) {
  start_options without_reads = options;
  without_reads.pending_reads = 0;
  return UDPNetwork::start(configs, without_reads);
}

void UDPNetworkPolled::register_receive_poll() {
  poll_from(worker_, [this] { return receive(); });
}

int UDPNetworkPolled::receive() {
  int delivered = 0;
  const auto open = sockets().current();
  for (std::uint32_t index = 0; index < open->sockets.size() && is_running(); ++index) {
    delivered += reader_.read_pass(*open->sockets[index], index, buffers_);
  }
  // Not in `stop`, which may run on another thread or in the middle of a pass.
  if (!is_running()) reader_.release_buffers();
  return delivered;
}

// A pending read's failure would reach the accept handler too, and a single peer would not hear of it.
void UDPNetworkPolled::on_poll_error(const received_datagram& failure) {
  if (const auto handler = is_multi_peer() ? accept_handler() : nullptr) handler->handleReceive(failure);
}

}  // namespace ulvo
