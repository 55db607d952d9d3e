// One path of a bonded push. Each of its datagrams is a link header and a whole packet of the bonded stream, which
// the link hands to its parent. Its own QoS chain only measures the path and sends the retransmission requests that
// the parent asks for.
//
// The parent calls a link with its own lock held, so a link never holds its lock while it hands a packet on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "sources/push/push_source.h"

namespace ulvo {

class push_source_bonded;

class push_source_bonded_link final : public push_source {
 public:
  // A link takes no key, peer record, source index or PID statistics from the settings: those belong to the stream.
  push_source_bonded_link(asio::io_context& io, const push_source_settings& settings);

  void set_parent(std::weak_ptr<push_source_bonded> parent);
  bool start(const push_connection& connection) override;

  // Sends a packet of the bonded stream on this path. True also when the link has no channel any more.
  bool send_link_packet(std::span<const buffer_ptr> parts, bool synchronous) const;

  // The parent's status check calls the first. The link's own timer calls the second, which does nothing.
  void check_path() { network_source::check_connection_status(); }
  void check_connection_status() override {}

  // The sequence numbers are the stream's, not the link's. False without a QoS chain.
  bool add_recovery_request(std::uint32_t sequence) override;
  bool remove_recovery_request(std::uint32_t sequence) override;

  source_type get_source_type() const override { return source_type::bonded_link; }
  bool set_p2p_flags(bool /*p2p*/, bool /*secondary*/) override { return false; }
  void on_message(const buffer_ptr& packet) override;
  buffer_ptr on_orva_message(const buffer_ptr& request) override;

 private:
  bool is_link_packet(byte_view packet) const;

  bool configure_qos(const qos_setup& setup) override;
  void handle_network_packet(const buffer_ptr& packet, const clock_reading& arrival) override;
  bool qos_packet_ready(const buffer_ptr&, std::uint32_t, std::uint32_t) override { return true; }
  void refresh_stats() override;
  bool send_keepalive() override;
  buffer_ptr take_keepalive_buffer();

  const counted_object counted_;
  std::weak_ptr<push_source_bonded> parent_;  // Under source_lock.
};

}  // namespace ulvo
