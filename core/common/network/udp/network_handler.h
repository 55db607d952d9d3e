// The interface through which a network hands datagrams and DTLS results to its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/buffer/buffer_ptr.h"
#include "network/dtls/dtls_status.h"
#include "platform/asio.h"

namespace ulvo {

class DTLSHolder;
struct certificate_report;

using udp_endpoint = asio::ip::udp::endpoint;

struct received_datagram {
  // When set, the read failed and there may be no buffer.
  boost::system::error_code error;
  // As the socket counted them: under DTLS that is the ciphertext, so measure the payload by `buffer`.
  std::size_t wire_bytes = 0;
  buffer_ptr buffer;
  std::uint32_t socket_index = 0;
  udp_endpoint sender;
  // The networks leave it empty.
  std::optional<std::uint32_t> arrival_90khz;
  // Only for the accept handler of a network that runs DTLS servers. The peer stays known while someone holds it.
  std::shared_ptr<DTLSHolder> holder;
};

// Called on the network's I/O thread with no lock held. A handler may send, stop the network or remove itself.
class UDPNetworkHandler {
 public:
  virtual ~UDPNetworkHandler() = default;

  // Whether the handler took the datagram. To keep the bytes, copy the buffer handle.
  virtual bool handleReceive(const received_datagram& datagram) = 0;

  // No network calls it: failed reads arrive through handleReceive.
  virtual void on_receive_error() {}

  // An asynchronous send to this handler's peer failed (multi-peer mode only).
  virtual void on_send_error() {}

  virtual void dtls_report_status(dtls_status /*status*/, const certificate_report& /*report*/) {}

  // Whether a single-peer UDPNetwork is to run a DTLS client towards this handler's peer.
  virtual bool wants_dtls() { return true; }
};

}  // namespace ulvo
