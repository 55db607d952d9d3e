// Joins redundant sources of one stream into one output. The sources are sorted into levels by priority; every
// millisecond the group lets each level work, selects one, and delivers that one's packets to its data handler.
//
// The passes run on the one thread that runs the io_context. Any thread may call the rest.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "failover/group/level_selector.h"
#include "failover/group/level_table.h"
#include "failover/group/output_guard.h"
#include "failover/group/output_ledger.h"
#include "failover/group/pass_timings.h"
#include "failover/merging/earlier_rounds.h"
#include "failover/packets/released_datagrams.h"
#include "foundation/code_layout.h"
#include "platform/asio.h"
#include "sources/data_source.h"
#include "ts/compression/ts_compressor.h"

namespace ulvo {

struct group_member {
  std::string channel_name;
  std::int32_t priority = 1;  // Not negative. The greater is preferred.
  std::size_t index = 0;      // Tells apart members that pull streams of the same name.
};

class failover_group final : public data_source, public candidate_group {
 public:
  // A negative latency or bitrate counts as 0. The io_context has to outlive the group.
  failover_group(failover_settings settings, data_source_data_handler* handler, asio::io_context& io);

  // False without a data handler.
  bool start();
  // What the timer does. True when a level has more to send at once.
  bool run_pass();

  // Makes, adds and starts a member's candidate. It takes the place of the member's `former` one, if it had any.
  std::shared_ptr<compound_stream_candidate> join(const group_member& member,
                                                  const std::shared_ptr<compound_stream_candidate>& former = nullptr);
  level_table& levels() { return levels_; }

  // Sends from the member of that channel name alone; an empty name lifts the lock. False for an unknown name.
  bool lock_source(const std::string& channel_name);
  // The channel name of the member that supplied the last packet.
  std::string current_source_name() const;
  bool all_levels_rtp_classified() const;
  // For the native packets that the group forms itself.
  void set_keep_rtp_header(bool keep) { keep_rtp_header_ = keep; }

  candidate_statistics_map get_component_statistics() const;
  level_counters sum_of_level_counters() const;
  output_counters counters() const;

  // data_source
  source_type get_source_type() const override { return source_type::compound; }
  // The io_context runs out of work soon after.
  bool stop() override;
  std::optional<source_statistics> get_statistics() override;
  bool reset_statistics() override;

  // candidate_group
  const std::string* register_source_name(const std::string& component_id) override;
  buffer_ptr copy_packet(const buffer_ptr& packet) override;

 private:
  struct locked_candidate {
    std::int32_t priority = 0;
    std::string component_id;
  };

  std::shared_ptr<failover_group> self() { return std::static_pointer_cast<failover_group>(shared_from_this()); }
  void work();
  void schedule_pass(bool at_once);
  bool run_streams_and_select_data_list(saved_buffer_list& selected);
  ULVO_RARELY_RUN void take_new_levels_and_lock();
  ULVO_RARELY_RUN void log_no_levels() const;
  void watch_joined_members();
  ULVO_RARELY_RUN void take_joined_members();
  // Whether the last of the records went out.
  // What the level let go of as sent is told to the guard where it came among the records.
  bool send_data_list(const saved_buffer_list& records, const released_datagrams& released);
  void form_buffer_for_distributor_and_send(const saved_buffer& record);
  buffer_ptr form_native_packet(const buffer_ptr& datagram);
  bool deliver(const saved_buffer& record, buffer_ptr packet, buffer_ptr payload);

  const failover_settings settings_;
  std::atomic<bool> stopped_ = false;
  std::atomic<bool> keep_rtp_header_ = false;

  std::mutex registry_lock_;
  std::set<std::string> source_names_;  // Records point into it, so nothing is ever removed.
  level_table levels_;
  guarded<std::shared_ptr<const locked_candidate>> locked_;
  std::atomic<std::uint64_t> lock_changes_ = 0;  // Grows with every change of locked_, once it holds it.
  output_meter meter_;
  output_ledger ledger_;
  std::atomic<std::uint64_t> copies_dropped_ = 0;
  // The logs of members that joined since the last pass, for the guard.
  guarded<std::vector<std::pair<const std::string*, std::shared_ptr<arrival_log>>>> joined_logs_;
  std::atomic<bool> members_joined_ = false;  // Since the pass last looked at joined_logs_.

  // These belong to the thread of the passes. The two lists are members only to keep their memory.
  asio::steady_timer work_timer_;
  // The levels and the lock that the passes work on. Both change rarely, and the pass comes every millisecond: it
  // takes their locks only after a change.
  std::shared_ptr<const level_table::level_map> pass_levels_;
  std::uint64_t pass_levels_changes_ = std::numeric_limits<std::uint64_t>::max();
  std::shared_ptr<const locked_candidate> pass_locked_;
  std::uint64_t pass_lock_changes_ = 0;
  level_selector selector_;
  output_guard guard_;
  pass_timings timings_;
  ts_compressor compressor_;
  std::vector<level_pass> level_passes_;
  saved_buffer_list selected_packets_;
  released_datagrams selected_released_;
  // Whether the guard had a chain open as the pass began: the levels note all that they let go of (see
  // released_datagrams).
  bool chain_open_ = false;
  // The selected level, where its last packet awaits the guard's verdict; null otherwise. It lives in pass_levels_.
  compound_stream* awaiting_verdict_ = nullptr;
  // What the levels' stitching asks of the guard's notes of the last rounds of a loop.
  class guard_rounds final : public earlier_rounds {
   public:
    explicit guard_rounds(const output_guard& guard) : guard_(&guard) {}
    bool followed_a_round_before(std::uint64_t fingerprint, std::uint64_t before, std::int64_t at_ms) const override {
      return guard_->followed_a_round_before(fingerprint, before, at_ms);
    }

   private:
    const output_guard* guard_;
  };
  guard_rounds rounds_{guard_};
};

}  // namespace ulvo
