// The functions through which an application carries a connection's datagrams in place of a socket.
#pragma once

namespace ulvo {

struct custom_io_params {
  // Places one datagram in `data` and its sender in `sender`, a sockaddr_in, and returns its length: 0 when nothing
  // is waiting, below 0 on an error. It must not block.
  using read_function = int (*)(void* handle, void* data, int capacity, void* sender, void* argument);
  // Sends one datagram to `destination`, a sockaddr_in or sockaddr_in6, and returns the number of bytes it took.
  using send_function = int (*)(void* handle, const void* data, int length, const void* destination, void* argument);

  read_function read = nullptr;
  send_function send = nullptr;
  void* read_argument = nullptr;
  void* send_argument = nullptr;
  void* handle = nullptr;

  bool is_complete() const { return read != nullptr && send != nullptr; }
};

}  // namespace ulvo
