// Socket providers open, configure, bind and finally close one UDP socket. Reading and sending is their owner's work.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "network/udp/udp_socket.h"
#include "platform/asio.h"

namespace ulvo {

struct socket_settings {
  // Address literals. The remote address only decides the family. A local address of "Localhost" is the loopback
  // address and an empty one is "::"; with none, the socket binds to the wildcard address of the remote's family, or
  // to "::" (which serves both families) when there is no remote either.
  std::optional<std::string> remote_ip;
  std::uint16_t local_port = 0;
  std::optional<std::string> local_ip;
  bool ttl_is_multicast = false;
  std::uint16_t ttl = 0;  // 0 leaves the system's default.
  std::uint32_t receive_buffer_bytes = 1024 * 1024;
  bool dont_fragment = false;
  std::uint32_t send_buffer_bytes = 512 * 1024;
  std::string device;  // Only logged.
  std::uint8_t tos = 0;
};

// The owner serialises its calls on a provider.
class UDPSocketProvider {
 public:
  virtual ~UDPSocketProvider() = default;

  // False for an address that does not parse or a port that cannot be bound; a refused option is only logged.
  virtual bool Create(const socket_settings& settings) = 0;
  virtual void close() = 0;

  // Null unless a socket is open.
  const std::shared_ptr<udp_socket>& get_socket() const { return socket_; }
  // The port that the socket is bound to; 0 unless one is open.
  std::uint16_t local_port() const { return socket_ ? socket_->local_endpoint().port() : 0; }

 protected:
  std::shared_ptr<udp_socket> socket_;
};

// Owns a socket of its own.
class UDPSingleSocketProvider final : public UDPSocketProvider {
 public:
  explicit UDPSingleSocketProvider(asio::io_context& io);
  ~UDPSingleSocketProvider() override;

  bool Create(const socket_settings& settings) override;
  void close() override;

  // As it was asked for: the port is 0 when the system chose it.
  const asio::ip::udp::endpoint& get_bind_endpoint() const { return bind_endpoint_; }

 private:
  asio::io_context& io_;
  asio::ip::udp::endpoint bind_endpoint_;
};

// Shares one socket per local endpoint across the process; the last provider to let go closes it.
class UDPSharedSocketProvider final : public UDPSocketProvider {
 public:
  explicit UDPSharedSocketProvider(asio::io_context& io) : io_(io) {}
  ~UDPSharedSocketProvider() override;

  bool Create(const socket_settings& settings) override;
  void close() override;

 private:
  asio::io_context& io_;
};

}  // namespace ulvo
