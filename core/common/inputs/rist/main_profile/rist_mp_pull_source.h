// Calls a RIST main-profile sender and receives its stream, if wished as a DTLS client. The first datagram that comes
// through the tunnel announces the stream to the data handler.
//
//   auto source = std::make_shared<rist_mp_pull_source>(io, rist_settings{...});
//   source->config({.host = host, .port = 5000}) && source->start({.dtls_host_name = host});
#pragma once

#include <string>
#include <string_view>

#include "inputs/rist/main_profile/rist_mp_source.h"

namespace ulvo {

class rist_mp_pull_source final : public rist_mp_source {
 public:
  rist_mp_pull_source(asio::io_context& io, const rist_settings& settings);
  ~rist_mp_pull_source() override;

  // Before start. It blocks while the host is resolved; false when that fails or an inner address is malformed.
  bool config(const rist_mp_config& config);
  // The port is our own, and may be 0.
  bool start(const ts_udp_start_options& options) override;

  source_type get_source_type() const override { return source_type::rist_mp_pull; }
  bool is_dtls() const override { return config_.dtls; }
  certificate_report get_certificate_info() const override { return certificate_.load(); }

  bool wants_dtls() override { return config_.dtls; }
  void dtls_report_status(dtls_status status, const certificate_report& report) override;

 private:
  bool check_inner_address(std::string_view role, const std::string& address) const;
  void prepare_network(UDPNetwork& network) override;
  bool handlePacket(const input_datagram& datagram) override;
  void announce_stream();
  static data_error error_of(dtls_status status);
  bool send_rtcp_to(const buffer_ptr& packet, const udp_endpoint& to, bool fixed) override;

  const counted_object counted_;
  rist_mp_config config_;
  guarded<certificate_report> certificate_;
};

}  // namespace ulvo
