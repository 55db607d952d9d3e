// A listening network's handler for unknown peers. It lets only control requests through, sheds load, decrypts, hands
// each request to its handler once however often the peer repeats it, and sends the reply.
#pragma once

#include <atomic>
#include <boost/lockfree/stack.hpp>
#include <cstdint>
#include <memory>
#include <mutex>

#include "network/udp/network_handler.h"
#include "protocol/acceptor/acceptor_reply_cache.h"
#include "protocol/acceptor/acceptors_interface_handler.h"
#include "protocol/control_cipher.h"

namespace ulvo {

class io_service_pool;

class UDPAcceptorHandler {
 public:
  virtual ~UDPAcceptorHandler() = default;

  // An empty buffer means no reply. Called with no lock held; with an executor pool, on several threads at once.
  virtual acceptor_reply on_udp_acceptor_message(const acceptor_request& request) = 0;
};

struct acceptor_settings {
  // Without a pool, requests are handled at once on the receiving thread. With one, each peer keeps to one thread.
  std::shared_ptr<io_service_pool> executors{};
  // A request is dropped when more than this many others are waiting.
  std::uint32_t limit = 20;
  // When not set, requests wait on a bounded stack and the newest is handled first.
  bool post_each = true;
  bool use_dtls = false;
};

// Hold it by a shared pointer.
class UDPAcceptor final : public UDPNetworkHandler, public std::enable_shared_from_this<UDPAcceptor> {
 public:
  static constexpr std::int64_t reply_lifetime_ms = 3000;
  static constexpr std::int64_t short_reply_lifetime_ms = 150;

  UDPAcceptor(std::weak_ptr<UDPAcceptorHandler> handler, std::weak_ptr<UDPNetwork> network,
              acceptor_settings settings = {});

  // Becomes the network's accept handler.
  void start();
  // Drops the cached replies, the key, and every request from now on, the waiting ones too.
  void stop();

  // See control_cipher::set_key.
  void set_key(byte_view key) { cipher_.set_key(key); }

  bool handleReceive(const received_datagram& datagram) override;

  // Requests dropped for load.
  std::uint64_t dropped() const { return dropped_; }

 private:
  bool is_request(const received_datagram& datagram) const;
  void log_receive_error(const received_datagram& datagram) const;
  void dispatch(const received_datagram& datagram);
  void drain_waiting();

  void handleReceiveImpl(const received_datagram& datagram);
  void answer(const received_datagram& datagram);
  buffer_ptr ask_handler(UDPAcceptorHandler& handler, const received_datagram& datagram, const acceptor_reply_key& key,
                         std::int64_t received_ms);
  bool decrypt(buffer_ptr& packet);
  void send(const buffer_ptr& packet, const acceptor_reply_key& key) const;

  const std::weak_ptr<UDPAcceptorHandler> handler_;
  const std::weak_ptr<UDPNetwork> network_;
  const acceptor_settings settings_;

  std::atomic<bool> started_ = false;
  std::atomic<std::uint64_t> pending_ = 0;  // Accepted and not yet taken up.
  std::atomic<std::uint64_t> dropped_ = 0;
  boost::lockfree::stack<received_datagram> waiting_;

  control_cipher cipher_;
  std::mutex cache_mutex_;
  acceptor_reply_cache cache_;
};

}  // namespace ulvo
