/*
 * Turns missing sequence numbers into entries of the request table. create_requests handles the
 * gap before an arriving packet, set_expected_last the missing end of a stream, and request_again
 * a run that the stream has already passed. What has no room yet waits in two deferred runs, which
 * enter_deferred feeds in as the store moves on. expected_ is where a gap starts: create_requests
 * reads it without moving it.
 */
#include "recovery/arq/request_planner.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

// A burst is asked for in steps, so that the answers do not come back as another burst.
constexpr int64_t step_ms = 2;
// Four in each 2 ms step make 2000 requests a second, so a gap of up to four goes out at once.
constexpr int64_t min_requests_per_step = 4;
constexpr int64_t spread_safety_ms = 20;

}  // namespace

void request_planner::restart(uint32_t sequence) {
  expected_ = state_.numbering->wrap(sequence);
  // The deferred runs belong to the old position and would ask for packets that no longer matter.
  deferred_gap_ = deferred_tail_ = {};
}

void request_planner::set_expected_last(uint32_t last) {
  const uint32_t current = state_.numbering->prev(expected_);
  // Measured from the number before expected_, so that last itself is included: with 100 expected
  // and 104 last, 5 are missing.
  const int32_t missing = state_.numbering->diff(last, current);
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::set_expected_last - missing=" << last
                                      << " current=" << current << " lost=" << missing;
  if (missing < 1) return;

  const request_credit& credit = state_.credit;
  const bool waits_however_long = state_.settings.progressive || state_.settings.repairs_passed_gaps;
  // Other live streams get no part of a tail that exceeds the credit limit, and nothing while out
  // of credit.
  if (!waits_however_long && (missing > credit.max_requests() || credit.out_of_credit())) {
    if (credit.out_of_credit()) state_.statistics.not_requested += static_cast<uint32_t>(missing);
    ULVO_LOG_WARNING(log_module::packets)
        << "recovery_filter::set_expected_last - too many lost; sequence=" << last << " lost_count=" << missing
        << " max=" << credit.max_requests() << " m_out_of_credit=" << credit.out_of_credit();
    return;
  }
  deferred_run tail{.first = expected_, .count = missing, .stamp = last_stamp_};
  // enter shortens the run it is given, so tail now holds just what found no room. A stream that
  // does not wait drops that rest.
  enter(tail);
  if (waits_however_long) deferred_tail_ = tail;
}

void request_planner::request_again(uint32_t first, uint32_t count) {
  for (uint32_t offset = 0; offset < count; ++offset) {
    const uint32_t sequence = state_.numbering->add(first, offset);
    // Only numbers between the next release and expected_ qualify. Earlier ones have had their
    // turn, and later ones are requested when the stream reaches them.
    const bool awaited = state_.store.distance(sequence) >= 0 && state_.numbering->diff(sequence, expected_) < 0;
    if (awaited && !state_.store.holds(sequence) && has_room_for(sequence)) {
      state_.requests.add({.sequence = sequence, .stamp = last_stamp_});
    }
  }
}

void request_planner::enter_deferred() {
  enter(deferred_gap_);
  if (deferred_tail_.count <= 0) return;
  // What the stream has passed since then has either arrived or been requested as a gap.
  if (const int32_t passed = state_.numbering->diff(expected_, deferred_tail_.first); passed > 0) {
    // A tail of 100 to 109 with 104 now expected becomes 104 to 109, a count of 6. If the stream
    // has passed the whole run, the count drops to zero or below and nothing is entered.
    deferred_tail_.first = expected_;
    deferred_tail_.count -= passed;
  }
  enter(deferred_tail_);
}

uint32_t request_planner::last_good_sequence() const {
  const auto& entries = state_.requests.entries();
  // With an empty table and nothing deferred, everything before expected_ counts as good.
  uint32_t first_missing = entries.empty() ? expected_ : entries.front().sequence;
  if (state_.settings.progressive) {
    // Deferred requests join the table behind newer ones.
    for (const request_entry& entry : entries) first_missing = std::min(first_missing, entry.sequence);
    if (deferred_gap_.count > 0) first_missing = std::min(first_missing, deferred_gap_.first);
  }
  // If 40 is the first one missing, the answer is 39. Zero stays zero instead of wrapping to the
  // largest number.
  return first_missing == 0 ? 0 : first_missing - 1;
}

// False when the packet is not ahead of the stream.
bool request_planner::create_requests(stamped_sequence packet, uint32_t stream_time, int64_t now) {
  const sequencer_interface& numbering = *state_.numbering;
  const bool progressive = state_.settings.progressive;
  const int32_t gap = numbering.diff(packet.sequence, expected_);
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::create_requests - missing=" << expected_
                                      << " current=" << packet.sequence << " lost=" << gap;
  // A gap of zero means the expected packet itself, which returns true below with nothing to
  // request. A live gap wider than the store is refused like an old packet.
  if (gap < 0 || (!progressive && static_cast<uint32_t>(gap) > state_.store.capacity())) return false;

  // A file numbered as a live stream wants every packet of a gap, whatever the credit, which bounds only the requests
  // that go out; so the gap is asked for once credit comes back.
  const int32_t lost = progressive                           ? admit_progressive(gap, packet.stamp)
                       : state_.settings.repairs_passed_gaps ? gap
                                                             : admit_live(gap, now);
  if (lost == 0) return true;
  const uint32_t per_step = requests_per_step(lost, state_.latency.time_left_ms(packet.stamp, stream_time));
  uint32_t made = 0;
  for (int32_t offset = 0; offset < lost; ++offset) {
    const uint32_t sequence = numbering.add(expected_, static_cast<uint32_t>(offset));
    // With 4 per step, the first four entries are due now, the next four 2 ms or 180 ticks later,
    // and so on.
    const int64_t wait = made / per_step * step_ms * ticks_90khz_per_ms;
    // An entry that the table turns down takes no place in a step, so the steps stay full.
    if (!state_.requests.add({.sequence = sequence, .stamp = packet.stamp, .next_time = now + wait})) continue;
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::create_requests - sequence=" << sequence
                                        << " count=" << made << " per_tick=" << per_step << " next_90khz=" << wait;
    ++made;
  }
  return true;
}

// How many packets of a gap are requested; the others never are.
int32_t request_planner::admit_live(int32_t lost, int64_t now) {
  const request_credit& credit = state_.credit;
  const bool locked = request_credit::globally_locked(now);
  const auto room = static_cast<int32_t>(max_outstanding_requests) - static_cast<int32_t>(state_.requests.size());
  // Being out of credit does not matter here: a gap that fits both the limit and the table is
  // admitted whole even during a spell.
  if (!locked && lost <= credit.max_requests() && lost <= room) return lost;

  if (locked) {
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::create_requests - global credit lock; sequence="
                                        << expected_ << " lost_count=" << lost << " max=" << credit.max_requests()
                                        << " ooc=" << state_.statistics.not_requested << " this=" << this
                                        << " actives=" << state_.requests.size();
  } else {
    ULVO_LOG_WARNING(log_module::packets)
        << "recovery_filter::create_requests - too many lost; sequence=" << expected_ << " lost_count=" << lost
        << " max=" << credit.max_requests() << " ooc=" << state_.statistics.not_requested << " this=" << this
        << " actives=" << state_.requests.size();
  }
  // Past this point a gap is either given up whole or, if only the table is short of room, cut to
  // its first packets. With 50 lost and room for 30, 30 are admitted and 20 counted as not
  // requested.
  const bool hopeless = locked || lost > credit.max_requests() || credit.out_of_credit();
  const int32_t admitted = hopeless ? 0 : std::max(room, 0);
  state_.statistics.not_requested += static_cast<uint32_t>(lost - admitted);
  return admitted;
}

// How many packets of a gap are requested now; the others follow as the store moves on.
int32_t request_planner::admit_progressive(int32_t lost, uint32_t stamp) {
  // With a reach of 1000 and expected_ 990 past the next release, 10 of 25 lost packets are
  // admitted and 15 deferred. The clamp needs lost to be zero or more, which create_requests has
  // checked.
  const int32_t admitted = std::clamp(state_.store.reach() - state_.store.distance(expected_), 0, lost);
  if (admitted < lost) {
    deferred_gap_ = {.first = state_.numbering->add(expected_, static_cast<uint32_t>(admitted)),
                     .count = lost - admitted,
                     .stamp = stamp};
  }
  return admitted;
}

// At least twice the stream's own rate, and fast enough to leave two round trips before the deadline.
uint32_t request_planner::requests_per_step(int32_t lost, int32_t time_left_ms) const {
  const latency_control& latency = state_.latency;
  // With 1000 ms left and a delay of 50, 1000 - 200 - 20 = 780 ms are spare. If the spread limit
  // is 500, then 2000 lost packets go out at 2000 * 2 / 500 = 8 per step.
  const int64_t spare_ms = time_left_ms - int64_t{latency.delay_ms()} * 4 - spread_safety_ms;
  // When no time is spare the spread is 1 ms, which makes a step larger than the gap, so all of it
  // is due at once.
  const int64_t spread_ms = std::max<int64_t>(std::min<int64_t>(latency.spread_limit_ms(), spare_ms), 1);
  const int64_t twice_the_rate = (2 * step_ms * state_.settings.packet_rate + 999) / 1000;
  // The minimum also keeps the result above zero, as create_requests divides by it.
  const int64_t per_step = std::max({min_requests_per_step, twice_the_rate, lost * step_ms / spread_ms});
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::create_requests - time_left=" << time_left_ms
                                      << " interval=" << latency.interval_ms() << " delay=" << latency.delay_ms()
                                      << " time_to_spread=" << spread_ms << " lost=" << lost << " per_tick=" << per_step
                                      << " this=" << this;
  return static_cast<uint32_t>(per_step);
}

// Stops at the first number without room and leaves run pointing there, ready for the next call. A
// number that the table turns down is passed over and not tried again.
void request_planner::enter(deferred_run& run) {
  for (; run.count > 0 && has_room_for(run.first); --run.count) {
    if (state_.requests.add({.sequence = run.first, .stamp = run.stamp})) {
      ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::set_expected_last - sequence=" << run.first;
    }
    run.first = state_.numbering->next(run.first);
  }
}

// A file's requests need no cap: they lie within its store and a bounded distance behind it.
bool request_planner::has_room_for(uint32_t sequence) const {
  if (!state_.settings.progressive) {
    return state_.settings.repairs_passed_gaps || state_.requests.size() < max_outstanding_requests;
  }
  const int32_t reach = state_.store.reach();
  // Further ahead than the reach, the answer would find no slot in the store.
  return state_.store.distance(sequence) < reach && state_.requests.size() < static_cast<uint32_t>(reach);
}

}  // namespace ulvo
