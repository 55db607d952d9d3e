// The UDP socket calls that differ between systems or that Asio lacks: batched non-blocking reads
// and a few socket options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/asio.h"

namespace ulvo::platform {

// The most datagrams that one `read_datagrams` call takes.
inline constexpr std::size_t max_read_batch = 16;

// Where one datagram is read to: `body` is filled first, then `tail`; the rest is cut off.
struct datagram_read {
  std::span<std::uint8_t> body;
  std::span<std::uint8_t> tail;
  std::size_t size = 0;            // Out: bytes stored in `body` and `tail` together.
  asio::ip::udp::endpoint sender;  // Out.
};

struct batch_result {
  std::size_t count = 0;
  // What ended the batch before it was full: `would_block` when the socket is empty.
  boost::system::error_code error;
};

// Fills `reads` in order of arrival from a non-blocking socket.
batch_result read_datagrams(asio::ip::udp::socket& socket, std::span<datagram_read> reads);

boost::system::error_code set_type_of_service(asio::ip::udp::socket& socket, std::uint8_t tos);
boost::system::error_code set_dont_fragment(asio::ip::udp::socket& socket, bool on);

// Keeps out the groups that other sockets have joined on the same port.
boost::system::error_code receive_joined_groups_only(asio::ip::udp::socket& socket, const asio::ip::udp& protocol);

// A source-specific membership (RFC 3678). Group and source are of one family.
struct source_multicast_request {
  asio::ip::address group;
  asio::ip::address source;
  asio::ip::address_v4 interface_address;  // IPv4 only.
  std::uint32_t interface_index = 0;       // IPv6 only.
};

enum class membership { join, leave };

boost::system::error_code change_source_membership(asio::ip::udp::socket& socket, membership change,
                                                   const source_multicast_request& request);

}  // namespace ulvo::platform
