// The client end of a DTLS connection. It resends its flights until the server answers, judges the
// server's certificate, and notices a server that speaks plain UDP.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "network/dtls/dtls_handler.h"
#include "network/dtls/dtls_settings.h"

namespace ulvo {

// Where DTLS is required and only plain datagrams have come, the handshake is given up this early: the server most
// likely speaks no DTLS.
inline constexpr std::chrono::milliseconds dtls_plain_answer_wait{3000};

class dtls_client final : public DTLSHandler {
 public:
  explicit dtls_client(const std::shared_ptr<DTLS_interface>& owner);
  ~dtls_client() override;

  // Call once, before any datagram arrives. After a failure the client drops every DTLS record.
  bool init_client_CTX(const dtls_client_settings& settings);
  bool initiate_dtls_handshake(const dtls_packet_info& server);

  // While the handshake runs, the first plain datagram is reported through dtls_handshake_failed: the
  // server may speak no DTLS. Plain datagrams are handed back then, for the owner to deliver if it
  // allows plain UDP. Anyone can forge one, so once the handshake has finished they are dropped
  // without a report, and the connection carries on. Where DTLS is required they are dropped too,
  // and reported only once the handshake has been given up: a forger cannot end a handshake that
  // the server answers.
  [[nodiscard]] buffer_ptr handle_receive(buffer_ptr packet, const dtls_packet_info& info) override;

 private:
  void log_resend(resend_event event, std::size_t datagrams, const dtls_packet_info& info) const override;
  void give_up(DTLS_interface& network, const dtls_packet_info& info) override;
  [[nodiscard]] std::chrono::milliseconds give_up_after() const override;
  [[nodiscard]] buffer_ptr receive_plain(buffer_ptr packet);
  void report_plain_peer();
  void continue_handshake(std::span<const std::uint8_t> datagram, const dtls_packet_info& info);
  void judge_server(const dtls_packet_info& info);
  [[nodiscard]] bool accepts(certificate_status status) const;
  void report_failure(dtls_status error, const certificate_report& report) const;

  bool verify_certificate_ = false;
  bool required_ = false;
  std::string expected_host_;
  std::atomic<bool> dtls_record_received_ = false;
  std::atomic<bool> plain_reported_ = false;
  std::atomic<bool> plain_held_back_ = false;  // dropped because DTLS is required
  std::atomic<bool> gave_up_ = false;
  std::atomic<bool> srp_refused_ = false;  // raised inside a handshake step, reported after it
  std::atomic<bool> failure_reported_ = false;
};

}  // namespace ulvo
