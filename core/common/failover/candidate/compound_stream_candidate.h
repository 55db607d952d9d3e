// One redundant source of a stream within a level. It marks each packet of its member and queues it until the level
// sends it or lets it go.
//
// The member's thread feeds it, and the group's thread alone takes from its queue. The rest is for any thread.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "failover/candidate/arrival_pace.h"
#include "failover/candidate/arrival_rates.h"
#include "failover/candidate/candidate_owners.h"
#include "failover/candidate/candidate_queue.h"
#include "failover/classifiers/continuity_follower.h"
#include "failover/classifiers/rtp_stream_classifier.h"
#include "failover/classifiers/spts_stream_classifier.h"
#include "failover/packets/arrival_log.h"
#include "foundation/code_layout.h"
#include "foundation/log/log_level.h"
#include "sources/sinks/local_sink.h"

namespace ulvo {

inline constexpr std::string_view component_id_infix = ".compound_candidate.for.";

// The key of a candidate in its group.
std::string make_component_id(std::string_view channel_name, std::string_view group_name);

struct candidate_settings {
  std::string component_id;
  std::string channel_name;
  // The candidate keeps neither of these two alive.
  std::shared_ptr<compound_sink_handler> level;
  std::shared_ptr<candidate_group> group;
  std::shared_ptr<data_sink_handler> sink_handler;
  // Where it notes, for the group's last check, what it delivers. May be empty.
  std::shared_ptr<arrival_log> arrivals;
};

// What a candidate's classifiers make of its stream.
struct classification_support {
  bool detecting = false;  // One of them has not decided yet.
  bool rtp = false;
  bool ts_content = false;
};

class compound_stream_candidate final : public local_sink {
 public:
  struct released_packets {
    std::size_t cleared = 0;  // Classified ones that had been sent already.
    std::size_t too_late = 0;
    std::uint64_t copy_of_sent = 0;  // The arrival order of its own copy of the last one sent, where it let go of it.
  };

  explicit compound_stream_candidate(const candidate_settings& settings);

  // Queues a packet that is decoded already. False when the candidate is stopped or its level has gone; a packet
  // that finds the queue full is lost, and counted.
  bool send_raw_data(member_packet packet);
  void request_detection_restart() { restart_requested_ = true; }

  candidate_queue& queue() { return queue_; }
  // Leaves the earliest packet that has not been sent at the front of the queue; what came after a jump back of the
  // clock stays. Without `dumping_allowed` (this member supplied the last packet) nothing is released as too late;
  // with it, what came more than a latency before the last sent reached the fastest member, and two before now, is,
  // and the queue keeps the datagram of its own copy of the last one sent where it lets go of that
  // (candidate_queue::kept_copy_of_sent). `last_sent_late` tells when that was at the earliest, where its member handed
  // it over late (see sent_history::placed_handed_over_late).
  // `lateness_ms` is how much later than the fastest member this one receives, as last measured; `caught_up`, where not
  // null, how that moves with its stream lead.
  // `shared_hold_ms` is how long the pace of every member holds its packets alike, which is no lateness of theirs.
  // `now` is by now_ms.
  // Inline, for merging runs it for every member in every pass.
  [[gnu::always_inline]] released_packets release_packets_and_fetch_earliest_packet(
      const stream_position& last_sent, const late_hand_over& last_sent_late, classification_method method,
      bool dumping_allowed, std::int64_t lateness_ms, const member_lateness* caught_up, std::int64_t shared_hold_ms,
      std::int64_t now, released_datagrams* released = nullptr);

  // How much earlier than it came the member's latest packet counts as handed over, by its pace.
  std::int64_t held_by_ms() const { return held_by_ms_.load(std::memory_order_relaxed); }
  // On the group's thread only: when the member handed over the latest packets that its pace held where its own thread
  // held them, not the source (see fetch_packets_from_candidates); 0 before any.
  std::int64_t own_hold_handed_over_ms() const { return own_hold_handed_over_ms_; }
  void note_own_hold_handed_over(std::int64_t at_ms) { own_hold_handed_over_ms_ = at_ms; }
  // Its pace's stream lead (see arrival_pace) as of its latest packet.
  std::int64_t stream_lead_ms() const { return stream_lead_ms_.load(std::memory_order_relaxed); }
  // The highest of its packets' stream leads, stored before the packet is queued.
  std::int64_t highest_stream_lead_ms() const { return highest_stream_lead_ms_.load(std::memory_order_relaxed); }
  // Whether the member's continuity counters took its datagram of that arrival order for out of its place, as one that
  // it handed over again, by the next one that it delivered.
  bool was_out_of_place(std::uint64_t arrival_order) const {
    return arrival_log_ && arrival_order != 0 && arrival_log_->was_out_of_place(arrival_order);
  }
  // Whether its datagram of that arrival order was a table's copy handed over again far inside the spacing of its
  // copies, as the next in its time showed.
  bool table_copy_out_of_time(std::uint64_t arrival_order) const {
    return arrival_log_ && arrival_order != 0 && arrival_log_->table_copy_out_of_time(arrival_order);
  }

  classification_support classification_mask() const;
  // Counts each change of what classification_mask and is_running tell. Read before them, it tells whether they may
  // have changed since.
  std::uint64_t classification_changes() const { return classification_changes_.load(std::memory_order_acquire); }
  bool is_black_box() const { return black_box_; }
  bool is_running() const { return start_time_ms_ != stopped; }
  std::int64_t running_time() const;
  std::uint64_t overflow_count() const { return overflows_; }
  const arrival_rates& rates() const { return rates_; }

  // To be set before the candidate joins a level. Without one it counts as connected.
  void set_connection_state_provider(std::function<bool()> provider) {
    connection_state_provider_ = std::move(provider);
  }
  bool is_connected() const { return !connection_state_provider_ || connection_state_provider_(); }

  // data_sink
  sink_type get_sink_type() const override { return sink_type::compound_sink; }
  bool start() override;
  // The level empties the queue at its next pass.
  bool stop() override;
  bool flush() override;
  // Decodes a native packet. One of the expected sender that cannot be decoded is queued as a black box.
  bool send_data(const delivery& data, std::uint32_t ssrc) override;

 private:
  static constexpr std::int64_t stopped = 0;

  std::array<packet_classifier*, 2> classifiers() { return {&rtp_classifier_, &ts_classifier_}; }
  // Where one was requested, on the producer's thread.
  ULVO_RARELY_RUN void restart_detection();
  bool accept_as_black_box(const buffer_ptr& packet, std::uint32_t ssrc);
  void leave_black_box_mode_for(const buffer_ptr& decoded);
  bool compare(const buffer_ptr& datagram, std::int64_t arrival_ms, std::optional<std::uint64_t> fingerprint,
               std::optional<bool> starts_unit, bool arrival_told);
  ULVO_RARELY_RUN void find_comparator_id();
  ULVO_RARELY_RUN void log_without_comparator(bool comparator_set) const;
  void give_up();
  // Without a method the level has nothing to compare: the front packet goes.
  ULVO_RARELY_RUN void release_without_method();
  // Of release_packets_and_fetch_earliest_packet, where the log is that detailed.
  ULVO_RARELY_RUN static void log_returning_front(const saved_buffer& front, const stream_position& last_sent);
  ULVO_RARELY_RUN void log_next_of_used() const;
  ULVO_RARELY_RUN void log_filtering(const stream_position& last_sent) const;
  ULVO_RARELY_RUN void log_left() const;
  // What the member's thread works out of a record before it is queued. False when the comparator has gone, and with
  // it the level.
  bool mark(saved_buffer& record);
  bool classify(saved_buffer& record);
  // Where the queue is full: the record is made and marked all the same, for the classifiers follow every packet,
  // and the queue may have room again once it is marked.
  ULVO_RARELY_RUN bool send_to_full_queue(member_packet&& packet);
  ULVO_RARELY_RUN void log_queueing(const saved_buffer& record) const;
  void enqueue(saved_buffer&& record);
  void note_previous_place(saved_buffer& record);

  const std::weak_ptr<compound_sink_handler> level_;
  const std::weak_ptr<candidate_group> group_;
  const std::int64_t latency_ms_;
  // Apart from the latency, so that the pass's check of the front's age leaves it out of the registers that the rare
  // release behind the output would otherwise keep it in.
  const std::int64_t two_latencies_ms_;
  const std::string* const source_name_;
  candidate_queue queue_;

  std::weak_ptr<stream_binary_comparator> comparator_;
  std::optional<std::size_t> comparator_id_;
  // The producer's; the stream classifier hands it the packets that it reads.
  continuity_follower continuity_;
  rtp_stream_classifier rtp_classifier_;
  spts_stream_classifier ts_classifier_;
  arrival_rates rates_;
  arrival_pace pace_;
  std::uint64_t arrivals_ = 0;  // The producer's.
  // The producer's: when the latest hand-over of packets came, and the one before, before any pace.
  std::int64_t hand_over_ms_ = 0;
  std::int64_t previous_hand_over_ms_ = 0;
  const std::shared_ptr<arrival_log> arrival_log_;
  // The producer's: the place_tag of the latest datagram that told a place, and whether a loss came after it.
  std::uint32_t previous_place_ = 0;
  bool lost_since_place_ = false;
  std::function<bool()> connection_state_provider_;

  std::atomic<std::int64_t> start_time_ms_ = stopped;
  std::atomic<std::uint64_t> classification_changes_ = 0;
  std::atomic<std::uint64_t> overflows_ = 0;
  std::atomic<bool> black_box_ = false;
  std::atomic<std::int64_t> held_by_ms_ = 0;
  std::atomic<std::int64_t> stream_lead_ms_ = 0;
  std::atomic<std::int64_t> highest_stream_lead_ms_ = 0;
  std::atomic<bool> restart_requested_ = false;
  std::int64_t own_hold_handed_over_ms_ = 0;
};

inline compound_stream_candidate::released_packets compound_stream_candidate::release_packets_and_fetch_earliest_packet(
    const stream_position& last_sent, const late_hand_over& last_sent_late, classification_method method,
    bool dumping_allowed, std::int64_t lateness_ms, const member_lateness* caught_up, std::int64_t shared_hold_ms,
    std::int64_t now, released_datagrams* released) {
  const saved_buffer* front = queue_.front();
  if (front == nullptr) return {};

  if (!dumping_allowed) {
    if (!last_sent.marks.is_classified() || !same_marks(front->marks, last_sent.marks)) {
      if (log_is_debug(log_module::failover)) log_returning_front(*front, last_sent);
    } else {
      queue_.pop_top_buffer_from_queue();
      if (log_is_debug(log_module::failover)) log_next_of_used();
    }
    // Another member may have supplied what lies behind the last packet, from a stitched queue.
    if (method == classification_method::none) return {};
    const std::size_t cleared = queue_.release_sent_packets(method, last_sent, lateness_ms, caught_up, released);
    return {.cleared = cleared, .copy_of_sent = queue_.released_copy_of_sent()};
  }

  if (method == classification_method::none) {
    release_without_method();
    return {};
  }

  if (log_is_debug(log_module::failover)) log_filtering(last_sent);
  // Nearly always the front, as read above, is not too late, and the queue need not look again.
  const std::int64_t max_age_ms = two_latencies_ms_ + shared_hold_ms;
  std::size_t too_late = 0;
  if (front->age_ms(now) > max_age_ms) [[unlikely]] {
    // A packet is too late a latency behind where the output stands, which is a latency behind now while the group
    // keeps pace. Where the output lags further, as after the group's thread starved, its next packets are as old as
    // that, and this member's copies of them still fill what the member sent from lost. `max_age_ms` holds two
    // latencies and the shared hold: it lies a latency behind an output that lags by one.
    // Where the last one sent was handed over late, the output lags from when it came at the earliest.
    const std::int64_t last_sent_came_ms = last_sent_late.earliest_arrival_ms(last_sent.arrival_ms);
    const std::int64_t behind_output_ms =
        last_sent_came_ms != 0 ? std::max(max_age_ms, max_age_ms - latency_ms_ + now - last_sent_came_ms) : max_age_ms;
    too_late = queue_.release_too_late_packets(behind_output_ms, now);
  }
  const std::size_t cleared =
      queue_.release_sent_packets_keeping_copy(method, last_sent, lateness_ms, caught_up, released);
  if (log_is_debug(log_module::failover)) log_left();
  return {.cleared = cleared, .too_late = too_late, .copy_of_sent = queue_.released_copy_of_sent()};
}

}  // namespace ulvo
