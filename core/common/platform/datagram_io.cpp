// The options whose names and records are the same on every system.
#include "platform/datagram_io.h"

#include <cstring>

#include "platform/socket_option.h"

namespace ulvo::platform {
namespace {

// Asio gives the bytes in network order, which is also what in_addr holds, so they are copied
// without a swap.
in_addr to_native(const asio::ip::address_v4& address) {
  in_addr native{};
  std::memcpy(&native, address.to_bytes().data(), sizeof native);
  return native;
}

// Asio builds the socket address here, so the family is set as the kernel needs it. Rebuilding the
// address from its bytes drops any scope id, which leaves the interface to gsr_interface alone.
sockaddr_storage to_native(const asio::ip::address_v6& address) {
  const asio::ip::udp::endpoint endpoint(asio::ip::address_v6(address.to_bytes()), 0);
  sockaddr_storage native{};
  // The endpoint is smaller than sockaddr_storage; the rest stays zero.
  std::memcpy(&native, endpoint.data(), endpoint.size());
  return native;
}

}  // namespace

// The value is widened to int because set_socket_option passes the size of its argument to the
// system.
boost::system::error_code set_type_of_service(asio::ip::udp::socket& socket, std::uint8_t tos) {
  return set_socket_option(socket, IPPROTO_IP, IP_TOS, int{tos});
}

boost::system::error_code change_source_membership(asio::ip::udp::socket& socket, membership change,
                                                   const source_multicast_request& request) {
  // This must come first: to_v4 and to_v6 below throw when an address is of the other family.
  if (request.group.is_v4() != request.source.is_v4()) {
    return asio::error::address_family_not_supported;
  }
  const bool join = change == membership::join;
  if (request.group.is_v4()) {
    ip_mreq_source record{};  // Filled by name: the order of its fields differs between systems.
    record.imr_multiaddr = to_native(request.group.to_v4());
    record.imr_sourceaddr = to_native(request.source.to_v4());
    record.imr_interface = to_native(request.interface_address);
    return set_socket_option(socket, IPPROTO_IP, join ? IP_ADD_SOURCE_MEMBERSHIP : IP_DROP_SOURCE_MEMBERSHIP, record);
  }
  // Unlike the IPv4 record, this one names the interface by index and carries whole socket
  // addresses, family included.
  group_source_req record{};
  record.gsr_interface = request.interface_index;
  record.gsr_group = to_native(request.group.to_v6());
  record.gsr_source = to_native(request.source.to_v6());
  return set_socket_option(socket, IPPROTO_IPV6, join ? MCAST_JOIN_SOURCE_GROUP : MCAST_LEAVE_SOURCE_GROUP, record);
}

}  // namespace ulvo::platform
