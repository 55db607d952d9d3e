/*
 * Reads UDP datagrams in batches with one recvmmsg call, and sets the socket options that have
 * Linux names. The kernel writes straight into the caller's buffers and sender endpoints; only the
 * sizes are copied over afterwards.
 */
#include "platform/datagram_io.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/socket_option.h"

namespace ulvo::platform {

batch_result read_datagrams(asio::ip::udp::socket& socket, std::span<datagram_read> reads) {
  // The arrays below have max_read_batch places, so of 20 reads only the first 16 are used and the
  // others stay as they were.
  const std::size_t wanted = std::min(reads.size(), max_read_batch);
  std::array<std::array<iovec, 2>, max_read_batch> areas;
  std::array<mmsghdr, max_read_batch> messages;
  for (std::size_t i = 0; i < wanted; ++i) {
    datagram_read& read = reads[i];
    // The kernel fills the areas in this order, so `tail` gets bytes only once `body` is full.
    areas[i] = {{{read.body.data(), read.body.size()}, {read.tail.data(), read.tail.size()}}};
    messages[i] = {};
    messages[i].msg_hdr.msg_name = read.sender.data();
    // The full capacity is offered because the sender may be of either family.
    messages[i].msg_hdr.msg_namelen = static_cast<socklen_t>(read.sender.capacity());
    messages[i].msg_hdr.msg_iov = areas[i].data();
    messages[i].msg_hdr.msg_iovlen = areas[i].size();
  }

  int received = 0;
  // A signal can interrupt the call before anything has arrived; that is no result for the caller,
  // so it is repeated.
  do {
    received =
        ::recvmmsg(socket.native_handle(), messages.data(), static_cast<unsigned>(wanted), MSG_DONTWAIT, nullptr);
  } while (received < 0 && errno == EINTR);
  // An empty socket ends up here too, with EAGAIN, which on Linux is the same number as
  // would_block.
  if (received < 0) return {.count = 0, .error = {errno, asio::error::get_system_category()}};

  batch_result result{.count = static_cast<std::size_t>(received), .error = {}};
  for (std::size_t i = 0; i < result.count; ++i) reads[i].size = messages[i].msg_len;
  // If it was an error that cut the batch short, the kernel keeps it for the next call.
  if (result.count < wanted) result.error = asio::error::would_block;
  return result;
}

boost::system::error_code set_dont_fragment(asio::ip::udp::socket& socket, bool on) {
  return set_socket_option(socket, IPPROTO_IP, IP_MTU_DISCOVER, int{on ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT});
}

boost::system::error_code receive_joined_groups_only(asio::ip::udp::socket& socket, const asio::ip::udp& protocol) {
  // An IPv6 socket serves IPv4 too, so it takes both options.
  const auto error = set_socket_option(socket, IPPROTO_IP, IP_MULTICAST_ALL, 0);
  // An IPv4 socket would refuse the IPv6 option, so it stops after the first.
  if (error || protocol == asio::ip::udp::v4()) return error;
  return set_socket_option(socket, IPPROTO_IPV6, IPV6_MULTICAST_ALL, 0);
}

}  // namespace ulvo::platform
