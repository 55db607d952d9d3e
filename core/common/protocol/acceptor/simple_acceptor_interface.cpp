#include "protocol/acceptor/simple_acceptor_interface.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/log/log.h"
#include "network/udp/udp_network_external.h"
#include "network/udp/udp_network_simple.h"
#include "protocol/encoding/message_io.h"
#include "protocol/messages/message_header.h"

namespace ulvo {
namespace {

constexpr std::uint32_t pending_reads_per_socket = 200;

acceptor_reply status_answer(buffer_ptr buffer, message_id id, protocol_status status) {
  if (!write_packet(buffer, reply_header{.id = id, .status = status})) return {};
  return {.buffer = std::move(buffer)};
}

}  // namespace

simple_acceptor_interface::simple_acceptor_interface(worker_thread& worker, std::shared_ptr<chunked_buffer_pool> pool)
    : worker_(worker), pool_(std::move(pool)) {
  ULVO_LOG_DEBUG(log_module::general) << "simple_acceptor_interface::simple_acceptor_interface()";
}

simple_acceptor_interface::~simple_acceptor_interface() {
  ULVO_LOG_DEBUG(log_module::general) << "simple_acceptor_interface::~simple_acceptor_interface()";
  stop();
}

bool simple_acceptor_interface::set_message_handler(acceptors_interface_handler* handler) {
  if (running_ || message_handler_ != nullptr) return false;
  message_handler_ = handler;
  return true;
}

bool simple_acceptor_interface::clear_message_handler() {
  if (running_) return false;
  message_handler_ = nullptr;
  return true;
}

bool simple_acceptor_interface::start(std::span<const port_binding> ports, const custom_io_params& custom_io) {
  close_network();  // The worker would keep an earlier one alive, and its ports bound.
  running_ = true;
  if (ports.empty()) return true;

  network_ = make_network(custom_io);
  acceptor_ = std::make_shared<UDPAcceptor>(weak_from_this(), network_);
  acceptor_->start();

  const auto opened = network_->start_ports({}, ports, {.pending_reads = pending_reads_per_socket});
  running_ = std::ranges::all_of(opened, std::identity{});
  if (running_) network_->register_receive_poll();
  return running_;
}

std::shared_ptr<UDPNetwork> simple_acceptor_interface::make_network(const custom_io_params& custom_io) const {
  if (custom_io.is_complete()) return std::make_shared<UDPNetworkExternal>(worker_, pool_, custom_io);
  return std::make_shared<UDPNetworkSimple>(worker_, pool_, UDPNetworkSimple::dtls_client_mode::off);
}

bool simple_acceptor_interface::stop() {
  message_handler_ = nullptr;
  close_network();
  running_ = false;
  return true;
}

void simple_acceptor_interface::close_network() {
  if (const auto acceptor = std::exchange(acceptor_, nullptr)) acceptor->stop();
  if (const auto network = std::exchange(network_, nullptr)) network->stop();
}

std::optional<udp_socket::native_handle_type> simple_acceptor_interface::native_socket() const {
  const auto socket = network_ ? network_->get_socket() : nullptr;
  if (!socket) return std::nullopt;
  return socket->native_handle();
}

acceptor_reply simple_acceptor_interface::on_udp_acceptor_message(const acceptor_request& request) {
  acceptor_reply reply{.buffer = pool_ ? pool_->single_threaded_get_buffer() : make_buffer(default_datagram_capacity)};
  if (!reply.buffer) {
    ULVO_LOG_ERROR(log_module::general) << "simple_acceptor_interface::on_udp_acceptor_message no reply buffer";
    return {};
  }

  // Not as a message_header: the length field means nothing until the magic is known to be right.
  byte_reader in = reader_at(request.packet.bytes(), packet_header::size);
  const std::uint32_t magic = in.u32();
  in.skip(sizeof(std::uint32_t));
  const auto id = static_cast<message_id>(in.u32());

  if (magic != protocol_magic && magic != alternative_protocol_magic) {
    ULVO_LOG_WARNING(log_module::general)
        << "simple_acceptor_interface::on_udp_acceptor_message - protocol id error 0x" << std::hex << magic;
    return status_answer(reply.buffer, id, protocol_status::PROTOCOL_PID_ERROR);
  }

  const auto network = network_;  // The handler may stop the listener.
  if (message_handler_ != nullptr && message_handler_->on_udp_message(request, network, reply)) return reply;

  ULVO_LOG_WARNING(log_module::general) << "simple_acceptor_interface::on_udp_acceptor_message - unknown message id "
                                        << static_cast<std::uint32_t>(id);
  return status_answer(reply.buffer, id, protocol_status::PROTOCOL_NOT_SUPPORTED_ERROR);
}

}  // namespace ulvo
