#include "protocol/acceptor/udp_acceptor.h"

#include <boost/container_hash/hash.hpp>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/thread/io_service_pool.h"
#include "foundation/time/clock.h"
#include "network/udp/udp_network.h"

namespace ulvo {
namespace {

// A packet header, then a message's magic, length and identifier.
constexpr std::size_t shortest_request = packet_header::size + 3 * sizeof(std::uint32_t);
constexpr std::size_t spare_waiting_nodes = 256;
constexpr int requests_per_drain = 2;

std::size_t hash_of(const udp_endpoint& peer) {
  const asio::ip::address address = peer.address();
  std::size_t hash = address.is_v4() ? address.to_v4().to_uint() : boost::hash_value(address.to_v6().to_bytes());
  boost::hash_combine(hash, peer.port());
  return hash;
}

// Prints where a request came from, for the log.
struct origin_of {
  const received_datagram& datagram;

  friend std::ostream& operator<<(std::ostream& out, const origin_of& origin) {
    const received_datagram& datagram = origin.datagram;
    return out << datagram.sender << " via=" << datagram.socket_index
               << " ssrc=" << packet_header::ssrc(datagram.buffer.bytes()) << " size=" << datagram.wire_bytes;
  }
};

// Ends a request's turn however its handler returns.
class handling_turn {
 public:
  handling_turn(std::mutex& mutex, acceptor_reply_cache& cache, const acceptor_reply_key& key)
      : mutex_(mutex), cache_(cache), key_(key) {}

  ~handling_turn() {
    const std::lock_guard lock(mutex_);
    cache_.end_handling(key_);
  }

  handling_turn(const handling_turn&) = delete;
  handling_turn& operator=(const handling_turn&) = delete;

 private:
  std::mutex& mutex_;
  acceptor_reply_cache& cache_;
  const acceptor_reply_key& key_;
};

}  // namespace

UDPAcceptor::UDPAcceptor(std::weak_ptr<UDPAcceptorHandler> handler, std::weak_ptr<UDPNetwork> network,
                         acceptor_settings settings)
    : handler_(std::move(handler)),
      network_(std::move(network)),
      settings_(std::move(settings)),
      waiting_(2 * std::size_t{settings_.limit} + spare_waiting_nodes) {}

void UDPAcceptor::start() {
  if (started_.exchange(true)) return;
  if (const auto network = network_.lock()) network->set_accept_handler(shared_from_this());
}

void UDPAcceptor::stop() {
  const std::lock_guard lock(cache_mutex_);
  started_ = false;
  cache_.clear_replies();
  cipher_.set_key({});
}

bool UDPAcceptor::handleReceive(const received_datagram& datagram) {
  if (!started_) return false;
  if (datagram.error) {
    log_receive_error(datagram);
    return false;
  }
  if (!is_request(datagram)) return false;

  ++pending_;
  dispatch(datagram);
  return true;
}

void UDPAcceptor::log_receive_error(const received_datagram& datagram) const {
  if (datagram.error == asio::error::connection_refused) {
    ULVO_LOG_DEBUG(log_module::general) << "UDPAcceptor::handleReceive - ERROR - 10061 from=" << datagram.sender
                                        << " this=" << this;
  } else {
    ULVO_LOG_WARNING(log_module::general)
        << "UDPAcceptor::handleReceive - ERROR - value=" << datagram.error.value()
        << " message=" << datagram.error.message() << " from=" << datagram.sender << " this=" << this;
  }
}

bool UDPAcceptor::is_request(const received_datagram& datagram) const {
  const byte_view packet = datagram.buffer.bytes();
  if (packet.size() < shortest_request) {
    ULVO_LOG_INFO(log_module::general) << "UDPAcceptor::handleReceive - error = packet too small, size= "
                                       << packet.size() << " from=" << datagram.sender;
    return false;
  }
  if (datagram.wire_bytes > datagram.buffer.capacity()) {
    ULVO_LOG_WARNING(log_module::general)
        << "UDPAcceptor::handleReceive - error = packet too big, size= " << datagram.wire_bytes
        << ", buffer=" << datagram.buffer.capacity() << " from=" << datagram.sender;
    return false;
  }
  if (!is_control_packet(packet)) {
    const auto network = network_.lock();
    ULVO_LOG_DEBUG(log_module::packets) << "UDPAcceptor::handleReceive - INCORRECT PAYLOAD TYPE - port "
                                        << (network ? network->get_local_port(static_cast<int>(datagram.socket_index))
                                                    : 0)
                                        << " from=" << datagram.sender << " size=" << datagram.wire_bytes
                                        << " pt=" << static_cast<unsigned>(packet_header::payload_type(packet));
    return false;
  }

  ULVO_LOG_DEBUG(log_module::general) << "UDPAcceptor::handleReceive - from=" << origin_of{datagram}
                                      << " pending=" << pending_;
  const control_type type = control_header::read(packet).type;
  if (type > control_type::single_request) {
    ULVO_LOG_INFO(log_module::general) << "UDPAcceptor::handleReceive - UNEXPECTED MSG TYPE "
                                       << static_cast<unsigned>(type) << " from=" << datagram.sender;
    return false;
  }
  return true;
}

void UDPAcceptor::dispatch(const received_datagram& datagram) {
  const auto executor = settings_.executors ? settings_.executors->get_io_service(hash_of(datagram.sender)) : nullptr;
  if (!executor) {
    handleReceiveImpl(datagram);
    return;
  }

  // The jobs must not own the acceptor: it owns the pool in whose queues they wait.
  if (settings_.post_each) {
    asio::post(*executor, [link = weak_from_this(), datagram] {
      if (const auto self = link.lock()) self->handleReceiveImpl(datagram);
    });
    return;
  }

  if (!waiting_.bounded_push(datagram)) {
    --pending_;
    ++dropped_;
    ULVO_LOG_WARNING(log_module::general)
        << "UDPAcceptor::handleReceive - lifo full, dropping. from=" << origin_of{datagram} << " dropped=" << dropped_
        << " pending=" << pending_;
  }
  asio::post(*executor, [link = weak_from_this()] {
    if (const auto self = link.lock()) self->drain_waiting();
  });
}

void UDPAcceptor::drain_waiting() {
  received_datagram datagram;
  for (int taken = 0; taken < requests_per_drain && waiting_.pop(datagram); ++taken) handleReceiveImpl(datagram);
}

void UDPAcceptor::handleReceiveImpl(const received_datagram& datagram) {
  const std::uint64_t others = --pending_;
  if (!started_) return;
  if (others > settings_.limit) {
    ++dropped_;
    ULVO_LOG_WARNING(log_module::general) << "UDPAcceptor::handleReceiveImpl - busy, dropping. from=" << datagram.sender
                                          << " via=" << datagram.socket_index << " size=" << datagram.wire_bytes
                                          << " dropped=" << dropped_ << " pending=" << others;
    return;
  }

  ULVO_LOG_DEBUG(log_module::general) << "UDPAcceptor::handleReceiveImpl - " << origin_of{datagram}
                                      << " dropped=" << dropped_;
  answer(datagram);
}

void UDPAcceptor::answer(const received_datagram& datagram) {
  const auto keep_alive = shared_from_this();  // The handler may stop the listener.
  const auto handler = handler_.lock();
  if (!handler) return;

  const auto header = control_header::read(datagram.buffer.bytes());
  const acceptor_reply_key key{.ssrc = header.ssrc,
                               .socket_index = datagram.socket_index,
                               .request_id = header.request_id,
                               .peer = datagram.sender};
  const std::int64_t now = now_ms();

  std::unique_lock lock(cache_mutex_);
  buffer_ptr reply = cache_.find(key, now);
  const bool first_copy = !reply && cache_.begin_handling(key);
  lock.unlock();

  if (first_copy) {
    const handling_turn turn(cache_mutex_, cache_, key);
    reply = ask_handler(*handler, datagram, key, now);
  }
  if (reply) send(reply, key);
}

// Returns the packet to send, and caches it.
buffer_ptr UDPAcceptor::ask_handler(UDPAcceptorHandler& handler, const received_datagram& datagram,
                                    const acceptor_reply_key& key, std::int64_t received_ms) {
  control_header header = control_header::read(datagram.buffer.bytes());
  acceptor_request request{.packet = datagram.buffer,
                           .sender = datagram.sender,
                           .socket_index = datagram.socket_index,
                           .encrypted = header.encrypted};
  if (!decrypt(request.packet)) return {};

  const acceptor_reply reply = handler.on_udp_acceptor_message(request);
  if (header.type == control_type::notification) return {};

  header.type = control_type::reliable_reply;  // Peers expect it for both kinds of request.
  const std::int64_t expiry_ms = received_ms + (reply.short_cache ? short_reply_lifetime_ms : reply_lifetime_ms);

  const std::lock_guard lock(cache_mutex_);
  if (!started_) return {};  // The key has gone, and an encrypted request must not be answered in the clear.
  buffer_ptr packet = cipher_.frame(reply.buffer, header);
  if (packet && !cache_.save(key, packet, expiry_ms)) {
    ULVO_LOG_WARNING(log_module::general) << "UDPAcceptor::handleReceive - saveReply failed";
  }
  return packet;
}

bool UDPAcceptor::decrypt(buffer_ptr& packet) {
  using enum control_cipher::open_result;
  switch (cipher_.open(packet)) {
    case opened: return true;
    case no_key:
      ULVO_LOG_INFO(log_module::general) << "UDPAcceptor::handleReceive - error encrypted packet, no encryption";
      break;
    case too_short:
      ULVO_LOG_WARNING(log_module::general)
          << "UDPAcceptor::handleReceive - insufficient size of encrypted packet. size=" << packet.size();
      break;
    case wrong_key: ULVO_LOG_WARNING(log_module::general) << "UDPAcceptor::handleReceive - crypto magic error"; break;
  }
  return false;
}

void UDPAcceptor::send(const buffer_ptr& packet, const acceptor_reply_key& key) const {
  const auto network = network_.lock();
  if (!network) return;
  network->send_scattered(key.peer, packet, {}, {},
                          {.socket_index = key.socket_index, .synchronous = true, .use_dtls = settings_.use_dtls});
}

}  // namespace ulvo
