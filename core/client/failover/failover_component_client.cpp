/*
 * Ties a member's core to its group: configuring the channel joins the group and gives the handler
 * its candidate, and a disconnect stops that candidate.
 */
#include "client/failover/failover_component_client.h"

namespace ulvo {

bool failover_component_client::configure_channel(const std::vector<channel_entry>& channels,
                                                  bool /*automatic_migration*/) {
  // The count is checked first, which keeps the front() below valid.
  if (channels.size() != 1 || !Corva_client_impl::configure_channel(channels, false)) return false;
  const group_member member{.channel_name = channels.front().name, .priority = priority_, .index = index_};
  member_handler_.set_candidate(group_.join(member, member_handler_.candidate()));
  return true;
}

bool failover_component_client::disconnect(data_error reason) {
  if (!Corva_client_impl::disconnect(reason)) return false;
  if (const auto candidate = member_handler_.candidate()) candidate->stop();
  return true;
}

}  // namespace ulvo
