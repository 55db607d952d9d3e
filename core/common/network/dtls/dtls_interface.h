// What a DTLS client or server needs from the network it runs on.
#pragma once

#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"
#include "foundation/time/clock.h"
#include "network/dtls/dtls_status.h"
#include "network/tls/certificate_report.h"
#include "platform/asio.h"

namespace ulvo {

// Comes in with every datagram and goes back out with the datagrams that answer it.
struct dtls_packet_info {
  std::uint32_t socket_index = 0;
  asio::ip::udp::endpoint endpoint;
  bool synchronous = true;
  std::int64_t start_ms = now_ms();  // an answer is resent for a limited time from here
};

// A handler holds none of its locks during these calls, so the owner may send through it or drop
// it from inside any of them.
class DTLS_interface {
 public:
  virtual ~DTLS_interface() = default;

  virtual void dtls_handshake_complete(const dtls_packet_info& peer, const certificate_report& report) = 0;
  virtual void dtls_handshake_failed(dtls_status error, const certificate_report& report) = 0;
  // The peer has not answered in time.
  virtual void dtls_state_unknown_expired(const asio::ip::udp::endpoint& peer) = 0;

  virtual bool dtls_send_packet(buffer_ptr datagram, const dtls_packet_info& peer) = 0;
  // For an outgoing record. A handler allocates its own when this one is too small.
  virtual buffer_ptr get_buffer() = 0;
  // Runs the handlers' timers, and must outlive the handlers.
  virtual asio::io_context& get_io_service() = 0;
};

}  // namespace ulvo
