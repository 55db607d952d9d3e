#include "failover/classifiers/continuity_follower.h"

#include <algorithm>
#include <iterator>

#include "failover/packets/arrival_log.h"
#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"

namespace ulvo {

// A datagram whose counters break with those of the one before it, though nothing was lost, where they go on from
// before that one: that one was out of its place, and its own counters may have gone on by chance; unless the next
// goes on from that one, and not from this: then this one was out of its place, and went on from before that one by
// chance. Filler that leaves them where they were went nowhere, and was out of its place. So was an earlier datagram
// whose PIDs nothing carried since, as a table among video and sound, where this one goes on from before it. Otherwise
// the counters go on from this one, as where the stream starts again.
ULVO_HOT void continuity_follower::finish(saved_buffer& record, arrival_log* log) {
  if (!record.raw_data) return;
  const bool after_loss = record.raw_data.flag_a();
  if (current_.broken && !after_loss && (previous_order_ != 0 || either_out_of_place_) && places_break(record, log))
    return;
  // A datagram of null packets alone tells nothing yet.
  if (current_.counted || after_loss) either_out_of_place_.reset();
  record.breaks_continuity = current_.broken && !after_loss;
  // A datagram of null packets alone leaves the one before in its place.
  if (current_.counted) {
    const bool apart = previous_order_ != 0 && !after_loss && !shares_a_pid(current_.before, previous_before_);
    earlier_before_ = previous_before_;
    earlier_order_ = apart ? previous_order_ : 0;
    if (apart) earlier_fingerprint_ = previous_fingerprint_;
    previous_before_ = current_.before;
    previous_order_ = record.arrival_order;
    previous_fingerprint_ = record.fingerprint;
    latest_.push_back({.before = current_.before, .order = record.arrival_order, .broke = record.breaks_continuity});
  }
}

bool continuity_follower::takes_earlier_out_of_place(const ts_packet_range<const std::uint8_t>& packets,
                                                     std::uint64_t current_order, arrival_log* log) {
  // The counters as they were before this one, and the PID whose counter broke first.
  ts_cc_tracker before = continuity_;
  for (std::size_t index = 0; index < current_.before.count; ++index)
    before.set_counter(current_.before.counters[index].pid, current_.before.counters[index].counter);
  const auto broken =
      std::ranges::find_if(packets, [&](const std::uint8_t* packet) { return !before.track_packet(packet); });
  if (broken == packets.end()) return false;
  const std::uint16_t pid = ts_get_pid(*broken);
  const auto carried = [](const counters_before& counters, std::uint16_t of) {
    return std::any_of(counters.counters.begin(),
                       counters.counters.begin() + static_cast<std::ptrdiff_t>(counters.count),
                       [&](const counter_before& at) { return at.pid == of; });
  };
  const auto earlier = std::find_if(latest_.rbegin(), latest_.rend(),
                                    [&](const counted_datagram& datagram) { return carried(datagram.before, pid); });
  // The one before was asked of already.
  if (earlier == latest_.rend() || earlier->order == previous_order_) return false;
  // Where that one's counters went on from before it, or its counter of the PID was the first since the loss, this one
  // may go on from before it by chance, or that one may be out of its place: the counters tell nothing.
  const bool either = !earlier->broke;
  for (auto since = latest_.rbegin(); since != earlier; ++since) {
    if (shares_a_pid(since->before, earlier->before)) return false;
  }
  ts_cc_tracker trial = continuity_;
  for (const counters_before* undo : {&current_.before, &earlier->before}) {
    for (std::size_t index = 0; index < undo->count; ++index)
      trial.set_counter(undo->counters[index].pid, undo->counters[index].counter);
  }
  if (!std::ranges::all_of(packets, [&](const std::uint8_t* packet) { return trial.track_packet(packet); }))
    return false;
  // The log keeps the two for the group, which tells by their bytes; the counters go on from this one.
  if (either) {
    if (log != nullptr) log->note_broken_by(earlier->order, current_order);
    return false;
  }
  continuity_ = trial;
  if (log != nullptr) log->note_out_of_place(earlier->order);
  either_out_of_place_.reset();
  previous_order_ = 0;
  earlier_order_ = 0;
  latest_.clear();
  return true;
}

// Only where the counters break, which is rare.
bool continuity_follower::places_break(saved_buffer& record, arrival_log* log) {
  const auto packets = ts_packets(without_rtp_header(record.raw_data.bytes()));
  const auto follows = [&](ts_cc_tracker& trial) {
    return std::ranges::all_of(packets, [&](const std::uint8_t* packet) { return trial.track_packet(packet); });
  };
  // The very bytes of the one before, or of the one before that where only other PIDs came between, as a table
  // among video: its member handed that one over again right after it. The counters go on from before that one, as any
  // copy's do, but cannot tell which of the two is out of its place. This one is taken for the copy, and the log is
  // told which one it is the same as: where that one was itself a copy, of an earlier round of the same bytes, and the
  // group dropped it, this one is the only one in its place (see arrival_log::same_bytes_as).
  const bool same_as_previous = previous_order_ != 0 && record.fingerprint == previous_fingerprint_;
  if (record.place_read && record.tells_place && record.fingerprint != 0 &&
      (same_as_previous || (earlier_order_ != 0 && record.fingerprint == earlier_fingerprint_ &&
                            !shares_a_pid(current_.before, previous_before_))) &&
      leaves_counters_as_they_were()) {
    if (log != nullptr) {
      log->note_out_of_place(record.arrival_order);
      log->note_same_bytes(same_as_previous ? previous_order_ : earlier_order_, record.arrival_order);
    }
    record.breaks_continuity = true;
    return true;
  }
  if (previous_order_ != 0) {
    // The counters set back to what they were before the one before.
    ts_cc_tracker trial = continuity_;
    for (const counters_before* undo : {&current_.before, &previous_before_}) {
      for (std::size_t index = 0; index < undo->count; ++index)
        trial.set_counter(undo->counters[index].pid, undo->counters[index].counter);
    }
    if (follows(trial)) {
      // Or this one is out of its place, and its counters went on from before the one before by chance, as those
      // of a datagram of one PID do once in sixteen: then the next goes on from the one before.
      const ts_cc_tracker skipping_latest = skipping(current_.before);
      // Filler whose counters end where those of the one before did, as where it starts or ends the unit that holds
      // it, fits before or after that one alike: nothing tells which of the two its member handed over again, and
      // both stay out.
      const bool twin = leaves_counters_as_they_were() && carries_filler_alone(record.raw_data.bytes());
      either_out_of_place_ = either_out_of_place{
          .skipping_latest = skipping_latest, .latest_order = record.arrival_order, .taken_order = previous_order_};
      continuity_ = trial;
      if (log != nullptr) {
        log->note_out_of_place(previous_order_);
        if (twin) log->note_out_of_place(record.arrival_order);
      }
      record.breaks_continuity = false;
      record.takes_previous_out_of_place = true;
      previous_order_ = 0;
      latest_.clear();
      return true;
    }
  }
  if (earlier_order_ != 0) {
    // The one before carried none of the PIDs of the one before that, as a table among video: that one's counters
    // set back, and those of this one, where it too carries none of the one before. Or this one is out of its place,
    // as filler handed over again right after a table may go on from before the datagram ahead of the table by chance:
    // the next tells, as above. Filler whose counters end where that one's did fits in its place or after it alike,
    // as above, and both stay out.
    ts_cc_tracker trial = continuity_;
    for (const counters_before* undo : {&current_.before, &earlier_before_}) {
      for (std::size_t index = 0; index < undo->count; ++index)
        trial.set_counter(undo->counters[index].pid, undo->counters[index].counter);
    }
    if (!shares_a_pid(current_.before, previous_before_) && follows(trial)) {
      const bool twin = leaves_counters_as_they_were() && carries_filler_alone(record.raw_data.bytes());
      either_out_of_place_ = either_out_of_place{.skipping_latest = skipping(current_.before),
                                                 .latest_order = record.arrival_order,
                                                 .taken_order = earlier_order_};
      continuity_ = trial;
      if (log != nullptr) {
        log->note_out_of_place(earlier_order_);
        if (twin) log->note_out_of_place(record.arrival_order);
      }
      earlier_order_ = 0;
      latest_.clear();
      record.breaks_continuity = false;
      record.takes_previous_out_of_place = true;
      previous_order_ = 0;
      return true;
    }
  }
  if (either_out_of_place_ && follows(either_out_of_place_->skipping_latest)) {
    continuity_ = either_out_of_place_->skipping_latest;
    if (log != nullptr) {
      log->withdraw_out_of_place(either_out_of_place_->taken_order);
      log->note_out_of_place(either_out_of_place_->latest_order);
    }
    either_out_of_place_.reset();
    record.breaks_continuity = false;
    previous_order_ = 0;
    latest_.clear();
    return true;
  }
  // Filler data whose counters break with the one before, yet end, PID by PID, where those of the one before did: in
  // the stream it went nowhere, and the next goes on from either alike. Its member handed it over again; filler that
  // starts the stream again lines up so once in sixteen, and carries nothing.
  if (leaves_counters_as_they_were() && !ulvo::tells_place(record.raw_data.bytes())) {
    if (log != nullptr) log->note_out_of_place(record.arrival_order);
    record.breaks_continuity = true;
    return true;
  }
  if (takes_earlier_out_of_place(packets, record.arrival_order, log)) {
    record.breaks_continuity = false;
    return true;
  }
  return false;
}

bool continuity_follower::leaves_counters_as_they_were() const {
  const counters_before& before = current_.before;
  return before.count > 0 &&
         std::all_of(before.counters.begin(), before.counters.begin() + static_cast<std::ptrdiff_t>(before.count),
                     [&](const counter_before& at) {
                       return at.counter.has_value() && continuity_.counter(at.pid) == at.counter;
                     });
}

bool continuity_follower::carries_filler_alone(byte_view datagram) const {
  const counters_before& before = current_.before;
  return std::none_of(before.counters.begin(), before.counters.begin() + static_cast<std::ptrdiff_t>(before.count),
                      [&](const counter_before& at) { return carries_content_of(datagram, at.pid); });
}

ts_cc_tracker continuity_follower::skipping(const counters_before& current) const {
  ts_cc_tracker counters = continuity_;
  for (std::size_t index = 0; index < current.count; ++index)
    counters.set_counter(current.counters[index].pid, current.counters[index].counter);
  return counters;
}

bool continuity_follower::shares_a_pid(const counters_before& a, const counters_before& b) {
  // Plain loops over a few PIDs each, asked of every datagram: the library's search unrolls into many more lines.
  for (std::size_t index = 0; index < a.count; ++index) {
    for (std::size_t other = 0; other < b.count; ++other) {
      if (b.counters[other].pid == a.counters[index].pid) return true;
    }
  }
  return false;
}

}  // namespace ulvo
