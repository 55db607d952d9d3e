// One priority level of a failover group. It makes one stream of what its candidates receive.
//
// While they carry identical streams it merges: each packet leaves one latency after it reached the fastest
// candidate, taken from whichever has it. Otherwise it follows one candidate until that falls silent.
//
// The group's thread calls `work`, which holds the level's lock for the whole pass. Any thread may call the rest.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "failover/merging/candidate_set.h"
#include "failover/merging/method_deduction.h"
#include "failover/merging/output_meter.h"
#include "failover/merging/packet_gathering.h"
#include "failover/merging/sent_history.h"
#include "failover/merging/stream_switcher.h"
#include "failover/stitching/stream_stitcher.h"
#include "foundation/code_layout.h"

namespace ulvo {

struct level_state {
  connection_state status = connection_state::offline;
  data_error error = data_error::none;
};

// What a level produces in one pass.
struct level_output {
  saved_buffer_list packets;
  // What the level let go of meanwhile as sent.
  released_datagrams released;
  // Cleared when the level depended on a candidate that is missing or not connected.
  bool healthy = true;
  level_state state;

  bool is_usable() const { return healthy && !packets.empty(); }
  // The last packet went from a place in doubt: the level waits to learn whether it went out (see learn_verdict).
  bool awaits_verdict = false;
};

struct level_counters {
  std::uint64_t stitched_packets = 0;
  std::uint64_t dropped_packets = 0;
  std::uint64_t candidate_overflows = 0;
};

struct source_choice;

class compound_stream final : public compound_sink_handler {
 public:
  explicit compound_stream(failover_settings settings);

  // One pass of several rounds, each good for one packet. True when it ran out of rounds before it ran out of work.
  // With a `locked_id` only that candidate is sent from.
  bool work(level_output& output, std::string_view locked_id = {});
  // Whether the group's guard let out the last packet of an output that awaits its verdict, or dropped it as a copy of
  // what went out before. Until the level learns it, that packet does not count as sent: counted, its marks would
  // clear every other candidate's packet at its place as sent too, though the one dropped was a copy that its member's
  // count set there by mistake. A level that is not told by its next pass takes it as sent.
  void learn_verdict(bool went_out);

  // Replaces a candidate of the same component id.
  void add_candidate(std::shared_ptr<compound_stream_candidate> candidate);
  void remove_candidate(const std::string& component_id);
  std::shared_ptr<compound_stream_candidate> find_candidate(std::string_view component_id) const;
  bool has_candidate(std::string_view component_id) const { return find_candidate(component_id) != nullptr; }
  std::size_t candidate_count() const;

  classification_method method() const { return method_; }
  // A fifth above the highest bitrate seen, and never above the configured one.
  std::int64_t effective_bitrate() const;

  // It does not wait for a pass to end.
  receive_statistics get_statistics() { return meter_.get_statistics(); }
  void get_candidate_statistics(candidate_statistics_map& out) const;
  level_counters counters() const;
  void reset_statistics();
  // Where stitching may ask what the members had over the last rounds of a loop; null for nowhere. It outlives the
  // level's work.
  void recall_rounds_from(const earlier_rounds* rounds) { stitcher_.recall_rounds_from(rounds); }

  // compound_sink_handler
  std::int64_t latency_ms() const override { return settings_.latency_ms; }
  std::int64_t min_queue_bytes() const override;
  std::shared_ptr<stream_binary_comparator> comparator() const override { return candidates_.comparator(); }
  std::optional<std::size_t> get_candidate_comparator_id(const std::string& component_id) override;

 private:
  enum class gathering_result { nothing, stitched, too_early, ready };

  // These are true when they have sent a packet or prepared one for the next round.
  bool send_next_packets_impl(level_output& output, std::string_view locked_id);
  bool send_from_stitched_queue(level_output& output);
  [[gnu::noinline]] bool gives_back_rest_taken_alone(std::int64_t now);
  ULVO_RARELY_RUN bool gives_back_all_past_open_loss();
  void note_copy_left_out(const left_out_copy& left, level_output& output);
  void prepare_stitcher(const level_round& round);
  bool send_merged(const level_round& round, level_output& output);
  bool send_from_best(const level_round& round, const gathered_packets& gathered, level_output& output);
  bool send_from_locked(const level_round& round, std::string_view locked_id, level_output& output);
  bool send_from_selected(const level_round& round, level_output& output);
  bool bridge_lack_of_packets(const level_round& round, level_output& output);

  bool deduce_method();
  void deduce_anew();
  bool may_merge(std::int64_t now) const;
  bool depends_on_silent_candidate(std::int64_t now) const;
  gathering_result put_in_order(const level_round& round, const gathered_packets& gathered);
  // Whether the lone candidate that offers the earliest packet is held by its pace, and that packet surely comes next.
  [[gnu::noinline]] bool is_slowed_and_next(const compound_stream_candidate_status& lone) const;
  struct competition {
    bool disputed = false;  // A lone candidate offers the earliest classified packet.
    bool streaks_compete = false;
  };
  // Stitches what the candidates offer where they compete, or where they offer unclassified packets alone. Empty
  // where the round goes on to send the earliest packet. Apart from put_in_order, as nearly every round has none.
  [[gnu::noinline]] std::optional<gathering_result> settle_competition(const level_round& round,
                                                                       const gathered_packets& gathered,
                                                                       competition among);
  gathering_result drop_for_lack_of_stitcher();
  bool is_due(const compound_stream_candidate_status& source, std::int64_t now) const;
  // Why a packet waits for the guard's verdict before it counts as sent.
  enum class doubt {
    none,
    // Another candidate offers other bytes at its place: dropped, it was a copy that its count misplaced.
    place,
    // It came by its marks from another member right after a streak without marks whose end is not known: it counts
    // only where it went out and is no stuffing, for neither a drop nor stuffing tells where the streak ended.
    after_open_streak,
    // A member that held it, as where its thread stalled, may lie far behind, where the last check cannot place it:
    // dropped, another member's copy that stitching kept aside goes next.
    spare,
  };
  ULVO_RARELY_RUN doubt doubt_about(const source_choice& choice, const level_round& round) const;
  void send_packet(compound_stream_candidate_status* source, saved_buffer record, level_output& output,
                   doubt in_doubt = doubt::none);
  // The same for the source's current packet, which goes from its queue to the output in one move.
  void send_current(compound_stream_candidate_status& source, level_output& output, doubt in_doubt = doubt::none);
  // Sends the output's last packet, which came from `source`.
  void send_last_in_output(compound_stream_candidate_status* source, level_output& output, doubt in_doubt);
  ULVO_RARELY_RUN void settle_awaited(bool went_out);
  // Notes the record as sent, and as the latest copy of what was sent of its member, `source` where that is known.
  void note_sent(compound_stream_candidate_status* source, const saved_buffer& record);
  void keep_what_follows_at_place(const saved_buffer& sent);
  ULVO_RARELY_RUN void send_left_at_place(level_output& output, std::string_view locked_id);
  static bool took_mark_of_next(const compound_stream_candidate_status* source, const saved_buffer& record);
  void update_level_state(std::int64_t now);

  const failover_settings settings_;
  const std::int64_t created_ms_;
  output_meter meter_;
  std::atomic<classification_method> method_ = classification_method::none;

  mutable std::mutex lock_;  // Guards what follows.
  candidate_set candidates_;
  sent_history sent_;
  stream_stitcher stitcher_;
  stream_switcher switcher_;
  level_state state_;
  bool merging_ = false;
  bool just_switched_ = false;
  std::uint64_t dropped_packets_ = 0;
  // Taken once a pass at most, and kept over passes while it stands (see deduction::by_classifiers_alone).
  std::optional<deduction> deduced_;
  // The packet sent last from a place in doubt, until the group's guard tells whether it went out.
  std::optional<saved_buffer> awaited_;
  // Another candidate's packet at the place of one from a place in doubt that went out, with other bytes that go on
  // from it: it goes first in the next pass.
  std::optional<saved_buffer> left_at_place_;
  // The awaited packet is that one: whatever its verdict, no other one goes next from its place.
  bool awaited_was_left_ = false;
  doubt awaited_doubt_ = doubt::none;
};

}  // namespace ulvo
