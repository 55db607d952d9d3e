// A listener for pushed streams. It owns the listening network and its acceptor, checks each request's magic, passes
// the request to the message handler, and answers with a status what that handler does not know.
//
// Hold it by a shared pointer. Requests arrive on the worker thread; start and stop it there, or while the worker is
// not running.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "network/udp/custom_io.h"
#include "network/udp/network_settings.h"
#include "network/udp/udp_socket.h"
#include "protocol/acceptor/udp_acceptor.h"

namespace ulvo {

class chunked_buffer_pool;
class worker_thread;

class simple_acceptor_interface final : public UDPAcceptorHandler,
                                        public std::enable_shared_from_this<simple_acceptor_interface> {
 public:
  // The worker must outlive the listener. The pool, which may be null, serves datagrams and replies.
  simple_acceptor_interface(worker_thread& worker, std::shared_ptr<chunked_buffer_pool> pool);
  ~simple_acceptor_interface() override;

  // Both are refused while the listener runs, and the first also while a handler is set. The handler must live until
  // it is cleared, which stop does too.
  bool set_message_handler(acceptors_interface_handler* handler);
  bool clear_message_handler();

  // Listens through `custom_io` when that is complete, else on sockets of its own. False when a port cannot be opened.
  bool start(std::span<const port_binding> ports, const custom_io_params& custom_io = {});
  bool stop();
  bool is_running() const { return running_; }

  // Null before start and after stop.
  const std::shared_ptr<UDPNetwork>& network() const { return network_; }
  // The first listening socket; nothing with custom I/O.
  std::optional<udp_socket::native_handle_type> native_socket() const;

  acceptor_reply on_udp_acceptor_message(const acceptor_request& request) override;

 private:
  std::shared_ptr<UDPNetwork> make_network(const custom_io_params& custom_io) const;
  void close_network();

  worker_thread& worker_;
  const std::shared_ptr<chunked_buffer_pool> pool_;
  acceptors_interface_handler* message_handler_ = nullptr;
  bool running_ = false;
  std::shared_ptr<UDPNetwork> network_;
  std::shared_ptr<UDPAcceptor> acceptor_;
};

}  // namespace ulvo
