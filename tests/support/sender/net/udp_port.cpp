#include "support/sender/net/udp_port.h"

#include <array>
#include <boost/asio/ip/multicast.hpp>

namespace ulvo::testing::sending {
namespace {

namespace ip = boost::asio::ip;

constexpr int socket_buffer_size = 4 << 20;
constexpr std::size_t largest_datagram = 65'536;
// Enough for every request of a round, few enough that a flood still leaves the loop its ticks.
constexpr int most_datagrams_per_round = 256;

}  // namespace

struct udp_port::inbox {
  std::array<std::uint8_t, largest_datagram> bytes;
  endpoint from;
};

endpoint make_endpoint(const std::string& host, std::uint16_t port) { return {ip::make_address(host), port}; }

endpoint loopback_towards(const endpoint& peer) {
  return make_endpoint(peer.address().is_v6() ? "::1" : "127.0.0.1", 0);
}

udp_port::udp_port(event_loop& loop, const endpoint& local, receiver on_datagram)
    : loop_(loop),
      socket_(loop.context(), local),
      number_(socket_.local_endpoint().port()),
      on_datagram_(std::move(on_datagram)),
      inbox_(std::make_shared<inbox>()) {
  socket_.set_option(ip::udp::socket::receive_buffer_size(socket_buffer_size));
  socket_.set_option(ip::udp::socket::send_buffer_size(socket_buffer_size));
  if (local.address().is_v4()) socket_.set_option(ip::multicast::outbound_interface(ip::address_v4::loopback()));
  await_datagram();
}

void udp_port::send(octet_view datagram, const endpoint& to) {
  boost::system::error_code ignored;
  socket_.send_to(boost::asio::buffer(datagram.data(), datagram.size()), to, 0, ignored);
}

// Other errors tell of a peer that has gone, and concern only one read.
void udp_port::await_datagram() {
  socket_.async_receive_from(boost::asio::buffer(inbox_->bytes), inbox_->from,
                             [this, arrived = inbox_](const boost::system::error_code& error, std::size_t size) {
                               if (error == boost::asio::error::operation_aborted) return;
                               const auto held = loop_.lock();
                               if (!error) on_datagram_({arrived->bytes.data(), size}, arrived->from);
                               take_waiting();
                               await_datagram();
                             });
}

// A completed read brings one datagram, and a tick that sends much can take longer than the peer needs for several.
// Read one a round, and a request would wait behind the older ones until the media has ended.
void udp_port::take_waiting() {
  for (int taken = 0; taken < most_datagrams_per_round; ++taken) {
    boost::system::error_code error;
    if (socket_.available(error) == 0 || error) return;
    const std::size_t size = socket_.receive_from(boost::asio::buffer(inbox_->bytes), inbox_->from, 0, error);
    if (!error) on_datagram_({inbox_->bytes.data(), size}, inbox_->from);
  }
}

}  // namespace ulvo::testing::sending
