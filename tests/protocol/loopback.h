// A worker that the test drives itself, and a bare UDP socket as the peer.
#pragma once

#include <memory>

#include "foundation/thread/worker_thread.h"
#include "network/udp/network_handler.h"
#include "support/bytes.h"
#include "support/wait.h"

namespace ulvo::testing {

inline udp_endpoint loopback_port(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

// Built with no_thread set, so its handlers run on the test's own thread, inside run_until, and a
// condition can read what they recorded without a lock.
class driven_worker {
 public:
  driven_worker() { worker_->resume(); }
  ~driven_worker() { worker_->stop(); }

  worker_thread& thread() const { return *worker_; }
  asio::io_context& io() const { return worker_->io_context(); }

  [[nodiscard]] bool run_until(auto condition) const {
    return wait_until([&] {
      worker_->request_poll();
      worker_->run_one();
      return condition();
    });
  }

 private:
  std::shared_ptr<worker_thread> worker_ = std::make_shared<worker_thread>(worker_settings{.no_thread = true});
};

// Port 0 lets the system pick a free port, so several peers can exist at once. The socket is used
// through blocking calls alone, so its io_context never has to run. The worker is held by
// reference and must outlive the peer.
class raw_peer {
 public:
  explicit raw_peer(const driven_worker& worker) : worker_(worker), socket_(io_, loopback_port(0)) {}

  udp_endpoint endpoint() const { return socket_.local_endpoint(); }
  udp_endpoint last_sender() const { return last_sender_; }

  void send(std::uint16_t port, byte_view datagram) {
    socket_.send_to(asio::buffer(datagram.data(), datagram.size()), loopback_port(port));
  }

  // Drives the worker until a datagram comes; empty if none does.
  byte_vector receive() {
    // A blocking receive would also hold up the worker that is to send the datagram, so the socket
    // is read only once something waits in it.
    if (!worker_.run_until([&] { return socket_.available() > 0; })) return {};
    byte_vector datagram(2000);
    datagram.resize(socket_.receive_from(asio::buffer(datagram), last_sender_));
    return datagram;
  }

 private:
  const driven_worker& worker_;
  asio::io_context io_;
  // Built on io_, so it has to be declared after it.
  asio::ip::udp::socket socket_;
  udp_endpoint last_sender_;
};

}  // namespace ulvo::testing
