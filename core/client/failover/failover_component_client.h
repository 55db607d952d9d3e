// The client core behind a member's handle: an ordinary one, which joins its group when its channel is configured.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/core/corva_client_impl.h"
#include "client/failover/failover_client_handler.h"
#include "failover/group/failover_group.h"

namespace ulvo {

class failover_component_client final : public Corva_client_impl {
 public:
  // The group and the handler have to outlive it.
  failover_component_client(failover_group& group, failover_client_handler& handler, std::int32_t priority,
                            std::size_t index)
      : group_(group), member_handler_(handler), priority_(priority), index_(index) {}
  ~failover_component_client() override { shut_down(); }

  // A member has exactly one channel.
  bool configure_channel(const std::vector<channel_entry>& channels, bool automatic_migration) override;
  // What the member has received and the group has not sent yet is lost.
  bool disconnect(data_error reason) override;

  std::optional<read_result> read(byte_span /*room*/, bool /*adaptive*/) override { return std::nullopt; }
  std::optional<output_frame> lend_frame() override { return std::nullopt; }

 private:
  failover_group& group_;
  failover_client_handler& member_handler_;
  const std::int32_t priority_;
  const std::size_t index_;
};

}  // namespace ulvo
