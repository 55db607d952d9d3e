// A push that comes over several paths at once. The links (bonded_link.h) feed one QoS chain here, which orders the
// packets by the stream's own sequence numbers and has the links ask for what no path brought:
//
//   link -> inject_packet -> bonded_source_sendrecv -> on_message -> the chain -> the owner
//
// The stream lasts as long as any link does. This source's lock is taken before a link's, never after.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/push/bonded_link_set.h"
#include "sources/push/push_source.h"

namespace ulvo {

class push_source_bonded final : public push_source, private network_source_status_handler {
 public:
  push_source_bonded(asio::io_context& io, const push_source_settings& settings);
  ~push_source_bonded() override;

  // The connection becomes the first link.
  bool start(const push_connection& connection) override;
  bool stop() override;
  bool disconnect(data_error reason) override;

  // Takes a running link, in place of any earlier one with the same `remote`. False for another kind of source, and
  // when this one is stopped.
  bool add_link(std::shared_ptr<data_source> source) override;
  std::shared_ptr<data_source> find_link(const std::string& remote) const override;
  std::vector<std::shared_ptr<data_source>> get_links() const override;
  bonding_info get_bonding_info() const override { return links_->history(); }

  // For the links: a packet of the stream that one has unwrapped, and a message of one's own that wants no reply.
  void inject_packet(const buffer_ptr& packet);
  bool notify_sender(const buffer_ptr& message) const;

  void check_connection_status() override;
  void check_qos_buffers() override;
  bool reset_statistics() override;
  bool is_remote_address(const std::string& address) const override;
  bool is_bonded() const override { return true; }
  bool set_p2p_flags(bool /*p2p*/, bool /*secondary*/) override { return false; }

 private:
  using link_ptr = bonded_link_set::link_ptr;

  std::shared_ptr<push_source_bonded> self();
  void join(const link_ptr& link);
  void post_removal(link_ptr link);
  void remove_link(const link_ptr& link);
  void stop_links();

  void on_network_source_fatal_error(std::shared_ptr<data_source> source) override;

  bool send_recovery_request(const buffer_ptr& /*request*/) override { return true; }
  bool add_recovery_request(std::uint32_t sequence) override;
  bool remove_recovery_request(std::uint32_t sequence) override;
  void set_retransmission_interval(std::uint32_t interval_ms, std::uint32_t delay_ms) override;
  bool handle_flow_control_packet(const buffer_ptr& /*packet*/, std::int64_t /*now*/) override { return true; }
  void refresh_stats() override;

  const counted_object counted_;
  const push_source_settings first_link_settings_;
  const std::shared_ptr<bonded_link_set> links_ = std::make_shared<bonded_link_set>();  // Shared with the channel.
};

}  // namespace ulvo
