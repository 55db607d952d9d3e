/*
 * Keeps one channel to a peer over a socket it is given, sends keepalives through it and arms a
 * check on delivery. Opening closes the earlier channel, and closing cancels the check, so
 * schedule_check belongs after open.
 */
#include "sources/pull/p2p_reception.h"

#include <utility>

#include "foundation/log/log.h"
#include "sources/native/control_link.h"

namespace ulvo {
namespace {

constexpr std::chrono::seconds check_delay{4};

}  // namespace

void p2p_reception::open(const std::shared_ptr<UDPNetwork>& network, const p2p_peer& peer,
                         const std::shared_ptr<sendrecv_handler>& handler) {
  close();
  peer_ = peer;
  channel_ = std::make_shared<P2PSendRecv>(io_, network, peer.endpoint);
  channel_->set_ssrc(peer.ssrc);
  // A channel that does not start brings no data, which the check then finds.
  channel_->start(handler);
}

void p2p_reception::close() {
  check_timer_.cancel();
  // The member is already empty while the channel stops, so closing twice does no harm.
  if (const auto channel = std::exchange(channel_, nullptr)) channel->stop();
}

void p2p_reception::schedule_check(std::function<void()> check) { check_timer_.arm(check_delay, std::move(check)); }

void p2p_reception::send_keepalive(control_link& link, const reception_report& report, bool peer_heard) {
  ULVO_LOG_DEBUG(log_module::general) << "pull_source_2::send_keepalive sending keepalive msg. flow="
                                      << int{report.flow};
  // An unheard peer gets one extra report by broadcast. The endpoint must be set back afterwards,
  // because the regular report and recovery requests use the same channel.
  if (!peer_heard && peer_.local_network_port != 0) {
    channel_->set_endpoint({asio::ip::address_v4::broadcast(), peer_.local_network_port});
    send_report(link, report);
    channel_->set_endpoint(peer_.endpoint);
  }
  send_report(link, report);
}

void p2p_reception::send_report(control_link& link, const reception_report& report) {
  buffer_ptr buffer = link.take_buffer();
  // Without a buffer this keepalive is skipped, and the channel stays open.
  if (!buffer) {
    ULVO_LOG_ERROR(log_module::general) << "pull_source_2::send_keepalive - no p2p keepalive buffers";
  } else if (write_packet(buffer, keep_alive_2_msg{.header = {message_id::V2_P2P_KEEP_ALIVE}, .report = report})) {
    channel_->send_request(buffer, control_type::reliable_request);
  }
}

}  // namespace ulvo
