#include "network/udp/udp_network_external.h"

#include <array>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/log/log.h"
#include "foundation/thread/worker_thread.h"
#include "network/udp/polled_reader.h"

namespace ulvo {
namespace {

// More than a socket buffer holds. Without a bound, a read function that always has data would hang the connect.
constexpr int max_discarded_datagrams = 8192;

constexpr int read_failed = 1;

// Only address and port are read: the application need not fill in the family.
udp_endpoint endpoint_of(const sockaddr_in& sender) {
  return {asio::ip::address_v4(ntohl(sender.sin_addr.s_addr)), ntohs(sender.sin_port)};
}

}  // namespace

UDPNetworkExternal::UDPNetworkExternal(worker_thread& worker, std::shared_ptr<chunked_buffer_pool> pool,
                                       const custom_io_params& io)
    : UDPNetwork(worker.io_context(), {.pool = std::move(pool)}), worker_(worker), functions_(io) {
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetworkExternal::UDPNetworkExternal";
}

UDPNetworkExternal::~UDPNetworkExternal() {
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetworkExternal::~UDPNetworkExternal";
}

std::vector<bool> UDPNetworkExternal::start(const std::vector<udp_socket_config>& configs, const start_options&) {
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetworkExternal::start";
  const bool was_stopped = !is_running();
  set_running({}, {});
  return std::vector<bool>(configs.size(), was_stopped);
}

void UDPNetworkExternal::register_receive_poll() {
  discard_waiting();
  poll_from(worker_, [this] { return simple_receive(); });
}

void UDPNetworkExternal::discard_waiting() const {
  std::array<std::uint8_t, default_datagram_capacity> scratch;
  sockaddr_in sender{};
  for (int discarded = 0; discarded < max_discarded_datagrams; ++discarded) {
    if (call_read(scratch, sender) <= 0) return;
  }
}

void UDPNetworkExternal::stop() {
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetworkExternal::stop";
  UDPNetwork::stop();
}

void UDPNetworkExternal::addHandler(const udp_endpoint&, std::shared_ptr<UDPNetworkHandler> handler, const srp_user&) {
  set_handler(std::move(handler));
}

void UDPNetworkExternal::removeHandler(const udp_endpoint&) { set_handler(nullptr); }

int UDPNetworkExternal::simple_receive() {
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetworkExternal::simple_receive";
  int count = 0;
  while (count < max_datagrams_per_pass && is_running() && read_one()) ++count;
  // Not in `stop`, which may be called while the read function writes to the buffer.
  if (!is_running()) held_.reset();
  return count;
}

bool UDPNetworkExternal::read_one() {
  if (!held_.valid() && get_buffer_pool()) held_ = get_buffer_pool()->GetBuffer();
  if (!held_.valid()) {
    ULVO_LOG_ERROR(log_module::general) << "UDPNetworkExternal::receive - NO BUFFERS";
    return false;
  }
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetworkExternal::simple_receive - calling read function";
  sockaddr_in sender{};
  const int result = call_read(held_.room(), sender);
  if (result == 0 || !is_running()) return false;

  auto handler = handler_.load();
  const auto size = static_cast<std::size_t>(result);
  if (result < 0 || size > held_.room().size()) {
    ULVO_LOG_ERROR(log_module::general) << "UDPNetworkExternal::receive - ERROR. receive returned " << result;
    const boost::system::error_code error(read_failed, asio::error::get_misc_category());
    if (handler) handler->handleReceive({.error = error, .sender = endpoint_of(sender)});
    return false;
  }

  ULVO_LOG_DEBUG(log_module::general) << "UDPNetworkExternal::simple_receive - got " << size << " bytes";
  held_.set_size(size);
  const received_datagram datagram{.wire_bytes = size, .buffer = std::move(held_), .sender = endpoint_of(sender)};
  if (!handler) handler = accept_handler();
  if (handler && !dtls_required()) handler->handleReceive(datagram);
  return true;
}

int UDPNetworkExternal::call_read(std::span<std::uint8_t> area, sockaddr_in& sender) const {
  return functions_.read(functions_.handle, area.data(), static_cast<int>(area.size()), &sender,
                         functions_.read_argument);
}

bool UDPNetworkExternal::simple_async_send(const udp_endpoint& to, std::uint32_t, const buffer_ptr& buffer,
                                           std::uint32_t skip) {
  if (!buffer.valid()) {
    ULVO_LOG_ERROR(log_module::general)
        << "UDPNetworkExternal::simple_async_send - failed due to NULL buffer in parameter.";
    return false;
  }
  return skip <= buffer.size() && call_send(to, outgoing_datagram(buffer, skip));
}

bool UDPNetworkExternal::send_buffers(const udp_endpoint& to, const buffer_ptr& first, const buffer_ptr& second,
                                      const buffer_ptr& third) {
  return call_send(to, outgoing_datagram(std::array{first, second, third}));
}

bool UDPNetworkExternal::transmit(const udp_endpoint& to, outgoing_datagram datagram, const send_options&) {
  return !is_running() || call_send(to, std::move(datagram));
}

bool UDPNetworkExternal::call_send(const udp_endpoint& to, outgoing_datagram datagram) const {
  if (!is_running() || dtls_required() || datagram.empty()) return false;
  datagram.join();
  const asio::const_buffer bytes = datagram.pieces().front();
  const int length = static_cast<int>(bytes.size());
  ULVO_LOG_DEBUG(log_module::general) << "UDPNetworkExternal::simple_async_send - calling send function, bytes="
                                      << length;
  const int result = functions_.send(functions_.handle, bytes.data(), length, to.data(), functions_.send_argument);
  if (result != length) {
    ULVO_LOG_DEBUG(log_module::general) << "UDPNetworkExternal::simple_async_send - send function failed. retrun="
                                        << result;
  }
  return result == length;
}

}  // namespace ulvo
