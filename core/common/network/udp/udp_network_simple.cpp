#include "network/udp/udp_network_simple.h"

#include "foundation/log/log.h"
#include "foundation/thread/worker_thread.h"

namespace ulvo {
namespace {

constexpr std::uint32_t send_buffer_bytes = 256 * 1024;

}  // namespace

UDPNetworkSimple::UDPNetworkSimple(worker_thread& worker, std::shared_ptr<chunked_buffer_pool> pool,
                                   dtls_client_mode dtls)
    : UDPNetwork(worker.io_context(), {.pool = pool}),
      worker_(worker),
      dtls_mode_(dtls),
      buffers_(std::move(pool), receive_buffers::pool_scan::short_scan) {
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetworkSimple::UDPNetworkSimple";
}

UDPNetworkSimple::~UDPNetworkSimple() { ULVO_LOG_DEBUG(log_module::general) << "UDPNetworkSimple::~UDPNetworkSimple"; }

std::vector<bool> UDPNetworkSimple::start(const std::vector<udp_socket_config>& configs, const start_options&) {
  std::vector<bool> opened(configs.size(), false);
  if (is_running()) return opened;

  socket_set::provider_list providers;
  for (const udp_socket_config& config : configs) {
    socket_settings settings = settings_for(config);
    settings.send_buffer_bytes = send_buffer_bytes;
    auto provider = open_socket(settings);
    if (!provider) return opened;
    opened[providers.size()] = true;
    providers.push_back(std::move(provider));
  }
  set_running(std::move(providers), configs);
  return opened;
}

void UDPNetworkSimple::register_receive_poll() {
  poll_from(worker_, [this] {
    // A listener has one socket for each of its ports.
    int delivered = receive(0);
    for (std::uint32_t index = 1; index < sockets().size(); ++index) delivered += receive(index);
    return delivered;
  });
}

void UDPNetworkSimple::addHandler(const udp_endpoint& endpoint, std::shared_ptr<UDPNetworkHandler> handler,
                                  const srp_user& login) {
  ULVO_LOG_INFO(log_module::general) << "UDPNetworkSimple::addHandler - " << endpoint;
  peer().set_handler(endpoint, std::move(handler));
  if (dtls_mode_ == dtls_client_mode::on) setup_dtls_client_handler(endpoint, client_settings(login));
}

void UDPNetworkSimple::removeHandler(const udp_endpoint& endpoint) {
  ULVO_LOG_INFO(log_module::general) << "UDPNetworkSimple::removeHandler - " << endpoint;
  peer().remove_handler();
}

bool UDPNetworkSimple::simple_async_send(const udp_endpoint& to, std::uint32_t socket_index, const buffer_ptr& buffer,
                                         std::uint32_t skip) {
  if (!buffer.valid()) {
    ULVO_LOG_ERROR(log_module::general)
        << "UDPNetworkSimple::simple_async_send - failed due to NULL buffer in parameter.";
    return false;
  }
  const auto socket = sockets().socket(socket_index);
  if (!socket || skip > buffer.size() || forbids_clear_text(to)) return false;
  const auto error = socket->send_to(outgoing_datagram(buffer, skip).view(), to);
  if (error) {
    ULVO_LOG_ERROR(log_module::general) << "UDPNetworkSimple::simple_async_send - failed. code=" << error.value()
                                        << " error=" << error.message();
  }
  return !error;
}

void UDPNetworkSimple::dtls_handshake_complete(const dtls_packet_info&, const certificate_report& report) {
  ULVO_LOG_DEBUG(log_module::general) << "void UDPNetworkSimple::dtls_handshake_complete - turned dtls state to on";
  peer().report(status_of(report), report);
}

int UDPNetworkSimple::receive(std::uint32_t socket_index) {
  const auto socket = is_running() ? sockets().socket(socket_index) : nullptr;
  const int delivered = socket ? reader_.read_pass(*socket, socket_index, buffers_) : 0;
  // Not in `stop`, which may run on another thread or in the middle of a pass.
  if (!is_running()) reader_.release_buffers();
  return delivered;
}

void UDPNetworkSimple::dispatch_receive(received_datagram& datagram) {
  if (peer().deliver(datagram, dtls_required()) || dtls_required()) return;
  if (const auto acceptor = accept_handler()) acceptor->handleReceive(datagram);
}

void UDPNetworkSimple::on_poll_error(const received_datagram& failure) {
  if (const auto handler = peer().handler()) handler->handleReceive(failure);
}

}  // namespace ulvo
