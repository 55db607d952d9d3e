#include "platform/datagram_io.h"

#include <algorithm>
#include <array>

#include "platform/socket_option.h"

namespace ulvo::platform {
namespace {

WSABUF to_native(std::span<std::uint8_t> area) {
  return {static_cast<ULONG>(area.size()), reinterpret_cast<char*>(area.data())};
}

boost::system::error_code read_one(SOCKET socket, datagram_read& read) {
  std::array areas{to_native(read.body), to_native(read.tail)};
  DWORD size = 0;
  DWORD flags = 0;
  int sender_size = static_cast<int>(read.sender.capacity());
  if (::WSARecvFrom(socket, areas.data(), static_cast<DWORD>(areas.size()), &size, &flags, read.sender.data(),
                    &sender_size, nullptr, nullptr) == 0) {
    read.size = size;
    return {};
  }
  const int error = ::WSAGetLastError();
  if (error != WSAEMSGSIZE) return {error, asio::error::get_system_category()};
  read.size = read.body.size() + read.tail.size();
  return {};
}

}  // namespace

batch_result read_datagrams(asio::ip::udp::socket& socket, std::span<datagram_read> reads) {
  batch_result result;
  for (datagram_read& read : reads.first(std::min(reads.size(), max_read_batch))) {
    result.error = read_one(socket.native_handle(), read);
    if (result.error) break;
    ++result.count;
  }
  return result;
}

boost::system::error_code set_dont_fragment(asio::ip::udp::socket& socket, bool on) {
  return set_socket_option(socket, IPPROTO_IP, IP_DONTFRAGMENT, DWORD{on});
}

// Windows delivers a group only to the sockets that joined it.
boost::system::error_code receive_joined_groups_only(asio::ip::udp::socket&, const asio::ip::udp&) { return {}; }

}  // namespace ulvo::platform
