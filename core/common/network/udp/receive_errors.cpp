#include "network/udp/receive_errors.h"

#include "platform/asio.h"

namespace ulvo {
namespace {

constexpr int winsock_not_initialised = 10093;

}  // namespace

bool is_peer_unreachable(int error_number) {
  return error_number == asio::error::connection_reset || error_number == asio::error::connection_refused;
}

std::string_view receive_error_text(int error_number) {
  switch (error_number) {
    case asio::error::connection_reset:
    case asio::error::connection_refused:
      return "The virtual circuit was reset by the remote side executing a hard or abortive close. The application "
             "should close the socket because it is no longer usable.";
    case asio::error::interrupted: return "The socket was closed.";
    case asio::error::fault:
      return "The buf or from parameters are not part of the user address space, or the fromlen parameter is too "
             "small to accommodate the peer address.";
    case asio::error::invalid_argument:
      return "The socket has not been bound with bind (Windows Sockets), an unknown flag was specified, MSG_OOB was "
             "specified for a socket with SO_OOBINLINE enabled, or (for byte stream-style sockets only) len was zero "
             "or negative.";
    case asio::error::in_progress:
      return "A blocking Winsock call is in progress, or the service provider is still processing a callback "
             "function.";
    case asio::error::not_socket: return "The descriptor is not a socket.";
    case asio::error::message_size:
      return "The message was too large to fit into the specified buffer and was truncated.";
    case asio::error::operation_not_supported:
      return "MSG_OOB was specified, but the socket is not stream style such as type SOCK_STREAM, out of band (OOB) "
             "data is not supported in the communication domain associated with this socket, or the socket is "
             "unidirectional and supports only send operations.";
    case asio::error::network_down: return "The network subsystem has failed.";
    case asio::error::network_reset:
      return "The connection has been broken due to the keep-alive activity detecting a failure while the operation "
             "was in progress.";
    case asio::error::already_connected:
      return "The socket is connected. The recvfrom function is not permitted with a connected socket, whether the "
             "socket is connection-oriented or connectionless.";
    case asio::error::shut_down:
      return "The socket has been shut down. It is not possible to call recvfrom on a socket after shutdown has been "
             "invoked with how set to SD_RECEIVE or SD_BOTH.";
    case asio::error::timed_out:
      return "The connection has been dropped because of a network failure or because the system on the other end "
             "went down without notice.";
    case winsock_not_initialised: return "A successful WSAStartup call must occur before using this function.";
    default: return "unkown";
  }
}

}  // namespace ulvo
