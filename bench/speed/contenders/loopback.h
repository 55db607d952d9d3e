// The address that all the benchmark's traffic goes to.
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace ulvo::bench {

class loopback_address {
 public:
  explicit loopback_address(std::uint16_t port)
      : address_{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}} {}

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  static constexpr socklen_t size = sizeof(sockaddr_in);

 private:
  sockaddr_in address_;
};

}  // namespace ulvo::bench
