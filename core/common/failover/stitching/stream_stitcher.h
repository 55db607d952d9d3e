// Puts packets in order by their content where their marks cannot: when the candidates disagree about what comes
// next, and when all of them have lost count. The level sends the stitched queue before anything else.
// Used under the level's lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "failover/merging/compound_stream_candidate_status.h"
#include "failover/merging/earlier_rounds.h"
#include "failover/merging/sent_history.h"
#include "failover/stitching/clock_spans.h"
#include "failover/stitching/copies_left_out.h"
#include "failover/stitching/given_back_order.h"
#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/shared_losses.h"
#include "failover/stitching/spare_copies.h"

namespace ulvo {

class taken_streaks;

class stream_stitcher {
 public:
  bool is_prepared() const { return alignment_.has_value(); }
  // Whether the alignment still holds its span of the stream at the level's bitrate as measured now, if no longer at
  // twice that. A measurement may cover a mere part of a second of output, as where the output had only begun; an
  // alignment made for a fraction of the stream is too short for a streak to reach past a burst that one member lost.
  // It is made again for the first bitrate measured over a whole second, as for the one it was made for; after that, a
  // peak that rises within twice the one it was made for leaves it as it is, as a member's backlog handed over at once
  // raises the peak too. Asked on every pass, it works the length out again only where the round's bitrate, datagram
  // size or measurement has changed.
  bool fits(const level_round& round) {
    return alignment_ &&
           ((round.effective_bitrate == fitted_bitrate_ && round.mean_datagram_bytes == fitted_datagram_bytes_ &&
             round.bitrate_measured_whole == fitted_whole_) ||
            fits_anew(round));
  }
  // The alignment's length is counted in the level's datagrams, which may hold fewer than seven packets. It holds a
  // stream of twice the bitrate, and never shrinks.
  void prepare(const level_round& round);

  // These fill the queue, which has to be empty. They are true when they have taken packets from the candidates,
  // whose current packets are then out of date. The first two need prepare.
  bool resolve_dispute(const level_round& round, const sent_history& sent);
  bool stitch_unclassified_streaks(const level_round& round, const sent_history& sent);
  // The streak of `gathered`, the one candidate that the round's gathering found offering an unclassified packet: not
  // that of another whose streak waits behind a jump of the clock.
  bool take_single_unclassified_streak(const level_round& round, const sent_history& sent,
                                       const compound_stream_candidate_status* gathered);

  std::deque<saved_buffer>& queue() { return queue_; }
  // When the queue's datagrams were taken as one member's streak alone, where some wait for the mark that ends it past
  // that member's own loss; 0 otherwise.
  std::int64_t taken_alone_ms() const { return taken_alone_ms_; }
  // Empties the queue, and forgets what its datagrams would have told.
  void clear() {
    taken_alone_ms_ = 0;
    queue_.clear();
    copies_left_out_.clear();
    spares_.clear();
    given_back_.clear();
    open_loss_.reset();
  }
  // The loss that every streak shared across which the queue was kept whole, where the last stitching left one open
  // (see shared_losses.h).
  const std::optional<open_shared_loss>& open_loss() const { return open_loss_; }
  void forget_open_loss() { open_loss_.reset(); }
  // Takes the queue's datagrams from `first` on out of it, in their order, for their members to hold again, and keeps
  // that order for the next stitching, as where a stitching gives back what follows a shared loss.
  std::vector<saved_buffer> take_back_from(std::deque<saved_buffer>::iterator first);
  // Whether another member's copy of the queue's datagram of that member and arrival order is kept aside, and takes
  // it (see spare_copies.h).
  bool has_spare(const std::string* source, std::uint64_t arrival_order) const {
    return spares_.has(source, arrival_order);
  }
  std::optional<saved_buffer> take_spare(const std::string* source, std::uint64_t arrival_order) {
    return spares_.take(source, arrival_order);
  }
  // The datagram of that member and arrival order went out from the queue: `each` is called with every copy of it that
  // the merged order left out, which is then forgotten.
  template <typename Each>
  void went_out(const std::string* source, std::uint64_t arrival_order, Each each) {
    if (copies_left_out_.empty()) [[likely]]
      return;
    std::erase_if(copies_left_out_, [&](const left_out_copy& left) {
      if (left.copy.copied_source != source || left.copy.copied_order != arrival_order) return false;
      each(left);
      return true;
    });
    // What the queue no longer holds goes out from elsewhere, or not at all.
    if (queue_.empty()) copies_left_out_.clear();
  }

  std::uint64_t stitched_packets() const { return stitched_packets_; }
  void recall_rounds_from(const earlier_rounds* rounds) { rounds_ = rounds; }
  void reset_statistics() { stitched_packets_ = 0; }

 private:
  bool make_stitched_queue(std::size_t streak_length, const level_round& round, const sent_history& sent);
  // False where it made no queue and gave everything back, to wait (see waits_for_member_left_out).
  bool align_streaks(taken_streaks& taken, const level_round& round, const sent_history& sent);
  void assign_stitched_queue(std::vector<saved_buffer_with_hash> merged, std::span<const std::uint64_t> fingerprints,
                             taken_streaks& taken, const sent_history& sent);
  // Queues one streak alone, where the streaks have no common ground to align them by (see one_streak_choice.h).
  void choose_one_streak(taken_streaks& taken, const sent_history& sent);
  void enqueue(std::span<saved_buffer_with_hash> packets);
  void log_streak_as_source();
  bool fits_anew(const level_round& round);

  std::optional<sequence_alignment> alignment_;
  // The level's bitrate and datagram size that the alignment was last found to hold; it never shrinks, so it holds
  // them still.
  std::int64_t fitted_bitrate_ = -1;
  std::int64_t fitted_datagram_bytes_ = -1;
  bool fitted_whole_ = false;  // Whether that bitrate was measured over a whole second of output.
  std::deque<saved_buffer> queue_;
  std::int64_t taken_alone_ms_ = 0;
  // Of each member, the latest of each run of its copies that the merged order left out for another member's copy,
  // which is still in the queue: the datagram it copies is that other copy.
  std::vector<left_out_copy> copies_left_out_;
  // Of a datagram in the queue whose member held it, another member's copy that it did not hold.
  spare_copies spares_;
  // What the last stitching gave back at a loss that every streak shared, in the order that it told: the alignments
  // keep it until one gets as far as to give back what it merged.
  given_back_order given_back_;
  std::optional<open_shared_loss> open_loss_;
  clock_rate clock_rate_;  // The stream's, as the streaks aligned so far tell.
  std::uint64_t stitched_packets_ = 0;
  const earlier_rounds* rounds_ = nullptr;
};

}  // namespace ulvo
