// Hands Asio a socket option for which it has no type of its own.
#pragma once

#include <cstddef>

#include "platform/asio.h"

namespace ulvo::platform {

// Asio takes any object with these four members as an option and passes their results to the
// system call. `Value` must have exactly the layout that the system expects, since its size is
// sent along: an int goes out as its own 4 bytes.
template <typename Value>
class socket_option {
 public:
  socket_option(int level, int name, const Value& value) : level_(level), name_(name), value_(value) {}

  int level(const asio::ip::udp&) const { return level_; }
  int name(const asio::ip::udp&) const { return name_; }
  // Points into this object, which must therefore outlive the call.
  const Value* data(const asio::ip::udp&) const { return &value_; }
  std::size_t size(const asio::ip::udp&) const { return sizeof value_; }

 private:
  int level_;
  int name_;
  Value value_;
};

template <typename Value>
boost::system::error_code set_socket_option(asio::ip::udp::socket& socket, int level, int name, const Value& value) {
  boost::system::error_code error;
  // With an error argument Asio reports a refusal there instead of throwing.
  socket.set_option(socket_option<Value>(level, name, value), error);
  return error;
}

}  // namespace ulvo::platform
