// The channel to a server, or to a peer that a listener accepted: the network's handler for that one endpoint. It can
// run over DTLS. It does not keep the network alive, but the network keeps it until it is stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/buffer/object_counter.h"
#include "protocol/channel/network_channel.h"

namespace ulvo {

struct udp_channel_settings {
  std::uint32_t socket_index = 0;
  bool lock_receive = false;  // See sendrecv_logic.
  bool accepted_peer = false;
  // For a client: try a DTLS handshake, and stay plain if the server does. For an accepted peer: it uses DTLS.
  bool autodtls = false;
};

class UDPSendRecv final : public network_channel {
 public:
  UDPSendRecv(asio::io_context& io, const std::shared_ptr<UDPNetwork>& network, const udp_endpoint& peer,
              const udp_channel_settings& settings = {});
  ~UDPSendRecv() override;

  bool start(std::weak_ptr<sendrecv_handler> handler) override;
  // For an owner that hands the channel its datagrams, or registers it, itself.
  bool start_without_registration(std::weak_ptr<sendrecv_handler> handler);
  // False when the network has gone; the channel is stopped all the same.
  bool stop() override;

  // Registers for the new endpoint in place of the old one.
  void set_endpoint(const udp_endpoint& peer) override;

  bool is_dtls() const override;
  certificate_report peer_certificate() const override;

  // UDPNetworkHandler
  bool handleReceive(const received_datagram& datagram) override;
  void on_receive_error() override;
  void on_send_error() override;
  void dtls_report_status(dtls_status status, const certificate_report& report) override;
  bool wants_dtls() override { return settings_.autodtls; }

 private:
  bool is_accepted_dtls_peer() const { return settings_.accepted_peer && dtls_; }
  bool protects(dtls_status status) const;
  void deregister(const std::shared_ptr<UDPNetwork>& network);

  const udp_channel_settings settings_;
  std::atomic<bool> dtls_;
  // A second removal could hit the channel that has taken this one's place.
  std::atomic<bool> deregistered_ = false;
  shared_slot<const certificate_report> certificate_;
  counted_object counted_;
};

}  // namespace ulvo
