/*
 * Holds one network object for as long as a multicast group is joined. Starting, stopping and
 * destruction all go through leave_group, which also cancels a pending check, so a check has to be
 * armed after the start that it watches.
 */
#include "sources/pull/multicast_reception.h"

#include <utility>

#include "foundation/log/log.h"
#include "sources/data_source.h"

namespace ulvo {

multicast_reception::~multicast_reception() { leave_group(); }

bool multicast_reception::start_multicast_recv(const address_record& group, multicast_network_settings settings) {
  const std::string nic = owner_.get_local_nic();
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::start_multicast_recv - addr=" << group.host
                                     << " port=" << group.port << " ssm=" << group.source << " nic=" << nic;
  leave_group();
  // Stays set after a failed start or a stop: it tells that reception was tried, not that it runs.
  started_ = true;
  network_ = std::make_shared<MulticastNetwork>(io_, std::move(settings));
  network_->set_ssrc(owner_.get_ssrc());

  const bool any_source = group.source == "0.0.0.0";
  if (!network_->start({.group = group.host, .source = any_source ? "" : group.source, .local_ip = nic}, group.port)) {
    leave_group();
    return false;
  }
  receiving_ = true;
  return true;
}

void multicast_reception::stop_multicast_recv() {
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::stop_multicast_recv";
  leave_group();
}

void multicast_reception::check_after(std::chrono::milliseconds delay, std::function<void()> check) {
  check_timer_.arm(delay, std::move(check));
}

void multicast_reception::set_ssrc(std::uint32_t ssrc) {
  if (network_) network_->set_ssrc(ssrc);
}

void multicast_reception::set_channel(std::shared_ptr<UDPNetworkHandler> channel) {
  // Without a network the channel is not kept, so it must be given after each start.
  if (network_) network_->setHandler(std::move(channel));
}

void multicast_reception::leave_group() {
  check_timer_.cancel();
  receiving_ = false;
  // The member is emptied first, and the handler is let go only when the network has stopped.
  if (const auto network = std::exchange(network_, nullptr)) {
    network->stop();
    network->setHandler(nullptr);
  }
}

}  // namespace ulvo
