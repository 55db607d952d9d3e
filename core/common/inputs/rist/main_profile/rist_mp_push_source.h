// Waits on a local port for a RIST main-profile sender, if wished as a DTLS server.
//
//   auto source = std::make_shared<rist_mp_push_source>(io, rist_settings{...});
//   source->config({.dtls = true, .srp_user = "studio", .srp_password = password}, identity);
//   source->start({.port = 5000});
#pragma once

#include <memory>

#include "inputs/rist/main_profile/rist_mp_source.h"

namespace ulvo {

class rist_mp_push_source final : public rist_mp_source {
 public:
  rist_mp_push_source(asio::io_context& io, const rist_settings& settings);
  ~rist_mp_push_source() override;

  // Before start. The identity and the login count only with DTLS.
  bool config(const rist_mp_config& config, const rist_server_identity& identity = {});
  // DTLS cannot be had on a multicast group. Stop the source after a failure too.
  bool start(const ts_udp_start_options& options) override;

  source_type get_source_type() const override { return source_type::rist_mp_push; }
  bool is_dtls() const override { return config_.dtls; }
  certificate_report get_certificate_info() const override;

 private:
  struct dtls_peer {
    std::weak_ptr<UDPNetwork> network;
    udp_endpoint endpoint;
  };

  void prepare_network(UDPNetwork& network) override;
  bool handlePacket(const input_datagram& datagram) override;
  bool send_rtcp_to(const buffer_ptr& packet, const udp_endpoint& to, bool fixed) override;

  const counted_object counted_;
  rist_mp_config config_;
  rist_server_identity identity_;
  guarded<dtls_peer> dtls_peer_;  // The tunnel's peer, for queries, which do not take source_lock.
};

}  // namespace ulvo
