// The C API: failover groups.
#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "client/api/handle.h"
#include "client/failover/failover_component_client.h"
#include "client/failover/failover_group_client.h"

using namespace ulvo;

namespace {

constexpr std::int32_t default_priority = 1;

// A group's handle, which owns the handles of the members.
class group_handle final : public ulvo_handle {
 public:
  explicit group_handle(const failover_settings& settings)
      : ulvo_handle(std::make_unique<ulvo_pseudo_client>(), std::make_unique<failover_group_client>(settings)) {}

  // The members' last callbacks may still query the group, so all are disconnected before any is deleted.
  ~group_handle() override {
    group_client().stop_group();
    for (ulvo_handle* member : member_array_)
      api_call([&] { return ok_or(ULVO_ERROR_NOT_CONNECTED, member->disconnect()); });
  }

  void add_member(std::int32_t priority) {
    auto handler = std::make_unique<failover_client_handler>();
    const failover_client_handler* const candidate_holder = handler.get();
    auto core =
        std::make_unique<failover_component_client>(group_client().group(), *handler, priority, members_.size());
    members_.push_back({std::make_unique<ulvo_handle>(std::move(handler), std::move(core)), candidate_holder});
    members_.back().handle->group_member = true;
    member_array_.push_back(members_.back().handle.get());
  }

  std::span<ulvo_handle*> members() { return member_array_; }

  bool is_own_thread() const override {
    return ulvo_handle::is_own_thread() ||
           std::ranges::any_of(member_array_, [](const ulvo_handle* member) { return member->is_own_thread(); });
  }

  // There is one entry for each member.
  void query_group_statistics(std::span<ulvo_member_statistics> entries) const {
    const candidate_statistics_map components = group_client().group().get_component_statistics();
    std::ranges::transform(members_, entries.begin(), [&](const member& each) -> ulvo_member_statistics {
      const auto candidate = each.handler->candidate();
      const auto found = candidate ? components.find(candidate->get_id()) : components.end();
      if (found == components.end()) return {.latency_ms = unknown_latency, .packets = 0};
      return {.latency_ms = static_cast<std::int32_t>(found->second.latency_ms), .packets = found->second.packets};
    });
  }

 private:
  struct member {
    std::unique_ptr<ulvo_handle> handle;
    const failover_client_handler* handler;  // The handle's mirror.
  };

  failover_group_client& group_client() const { return static_cast<failover_group_client&>(*client); }

  std::vector<member> members_;
  std::vector<ulvo_handle*> member_array_;  // The application's view of them.
};

std::string next_group_name() {
  static std::atomic<std::uint32_t> groups = 0;
  return "failover_group_" + std::to_string(++groups);
}

}  // namespace

ulvo_status ulvo_init_failover_group(ulvo_group_handle** group, int32_t count, ulvo_handle*** members,
                                     int32_t latency_ms, const int32_t* priorities, int32_t max_bitrate, int32_t mode) {
  if (group == nullptr || members == nullptr || count <= 0) return ULVO_INVALID_PARAMETER;
  if (mode < ULVO_FAILOVER_SWITCH || mode > ULVO_FAILOVER_MERGE_ANY) return ULVO_INVALID_PARAMETER;
  if (priorities != nullptr && *std::min_element(priorities, priorities + count) < 0) return ULVO_INVALID_PARAMETER;

  return api_call([&] {
    auto made = std::make_unique<group_handle>(failover_settings{
        .name = next_group_name(), .mode = failover_mode{mode}, .latency_ms = latency_ms, .bitrate = max_bitrate});
    for (int32_t i = 0; i < count; ++i) made->add_member(priorities != nullptr ? priorities[i] : default_priority);
    *members = made->members().data();
    *group = made.release();
    return ULVO_OK;
  });
}

ulvo_status ulvo_query_group_statistics(ulvo_group_handle* group, ulvo_member_statistics* entries, int32_t count) {
  return with_handle(group, [&]() -> ulvo_status {
    auto* const queried = dynamic_cast<group_handle*>(group);
    if (queried == nullptr) return ULVO_ERROR_NOT_INITIALIZED;
    if (entries == nullptr || count != std::ssize(queried->members())) return ULVO_INVALID_PARAMETER;
    queried->query_group_statistics({entries, static_cast<std::size_t>(count)});
    return ULVO_OK;
  });
}
