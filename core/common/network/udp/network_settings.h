// What a UDPNetwork is built and started with, and how it sends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ulvo {

class chunked_buffer_pool;
class UDPNetworkHandler;

inline constexpr std::uint32_t default_datagram_capacity = 1500;

struct udp_network_settings {
  // Without a pool every datagram gets a buffer of its own, of `fallback_buffer_bytes`.
  std::shared_ptr<chunked_buffer_pool> pool;
  std::shared_ptr<UDPNetworkHandler> accept_handler;
  bool shared_sockets = false;         // See UDPSharedSocketProvider.
  std::uint32_t receive_headroom = 0;  // Bytes left free in front of each datagram.
  std::uint32_t bucket_count = 1;      // Of the peer table, 1 to 255.
  bool close_on_io_context = false;    // `stop` leaves closing the sockets to the I/O thread.
  std::uint32_t fallback_buffer_bytes = default_datagram_capacity;
};

// One socket. The addresses are literals and may be empty; see socket_settings for what they choose.
struct udp_socket_config {
  std::string remote_ip;
  std::uint16_t local_port = 0;
  std::string local_ip;
  std::string device;
  std::uint8_t tos = 0;  // 0 takes the network's default.
  // The network only keeps these two for its callers.
  std::uint32_t custom_mtu = 0;
  std::uint32_t custom_mtu_filling_time = 0;
};

struct port_binding {
  std::uint16_t port = 0;
  std::string local_ip;
};

// The polled networks ignore these.
struct start_options {
  std::uint32_t pending_reads = 20;  // Per socket.
  bool dont_fragment = false;
};

struct socket_options {
  std::uint16_t ttl = 0;  // 0 leaves the system's default.
  bool ttl_is_multicast = false;
  std::uint8_t default_tos = 0;
};

struct send_options {
  std::uint32_t socket_index = 0;
  // Send before returning and report the outcome. Otherwise the network holds the buffers until they are sent.
  bool synchronous = false;
  // Send through the peer's DTLS session. An established session is used either way.
  bool use_dtls = false;
};

}  // namespace ulvo
