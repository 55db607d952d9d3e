// Which server a pull source talks to, and how many more redirects it will follow. Any thread may ask for the
// address; the rest runs under the source's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "protocol/messages/address_blocks.h"
#include "sources/data_source.h"

namespace ulvo {

class server_route {
 public:
  explicit server_route(int max_redirects) : max_redirects_(max_redirects) {}

  host_and_port server() const { return server_.load(); }
  void set_server(host_and_port server) { server_.store(std::move(server)); }

  // An empty host or a port of 0 keeps the one in use. A change of stream counts another port as another server.
  void follow_redirect(const endpoint_info& target, bool port_matters) {
    ++redirects_;
    const std::uint16_t old_port = server().port;
    move_to(target.host, target.port);
    if (port_matters && server().port != old_port) same_server_ = false;
  }

  // The same for a repull, which costs no redirect.
  void move_to(const std::string& host, std::uint16_t port = 0) {
    server_.edit([&](host_and_port& server) {
      same_server_ = host.empty() || host == server.host;
      if (!same_server_) server.host = host;
      if (port != 0) server.port = port;
    });
  }

  int redirects() const { return redirects_; }
  bool is_exhausted() const { return redirects_ > max_redirects_; }
  std::uint8_t attempt_to_send() const { return same_server_ ? 0 : static_cast<std::uint8_t>(redirects_); }

 private:
  const int max_redirects_;
  guarded<host_and_port> server_;
  std::atomic<int> redirects_ = 0;
  bool same_server_ = false;
};

}  // namespace ulvo
