// The steps from socket_settings to a bound socket, common to both socket providers.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "network/udp/socket_provider.h"

namespace ulvo {

enum class socket_sharing { exclusive, shared };

// Used once: `choose_endpoint`, then `open`. Every failure is logged.
class socket_setup {
 public:
  socket_setup(asio::io_context& io, const socket_settings& settings, socket_sharing sharing);

  // False when an address does not parse.
  bool choose_endpoint();
  // Null when the socket cannot be bound.
  std::shared_ptr<udp_socket> open();

  // What is asked of the system; `open` changes it to IPv4 where there is no IPv6.
  const asio::ip::udp::endpoint& endpoint() const { return endpoint_; }

 private:
  std::optional<asio::ip::address> local_address() const;
  void open_socket();
  void log_open(const boost::system::error_code& error) const;
  void set_buffer_sizes();
  void set_options();
  void set_ttl();
  template <typename Option>
  boost::system::error_code set(const Option& option);
  template <typename Option>
  void log_size(std::string_view asked_label, std::uint32_t asked, std::string_view granted_label) const;
  void warn_if(const boost::system::error_code& error, std::string_view step) const;

  const socket_settings& settings_;
  const bool exclusive_;  // Only an exclusive socket logs the steps that succeed.
  const std::string_view log_prefix_;
  asio::ip::address remote_;
  asio::ip::udp::endpoint endpoint_;
  udp_socket::asio_socket socket_;
};

}  // namespace ulvo
