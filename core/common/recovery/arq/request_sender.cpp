/*
 * Turns the table of missing sequence numbers into request packets for the handler.
 * begin_pass_if_due first offers a packet that was refused earlier, then settles whether a pass
 * may start; run_pass may follow only on a yes, as it would otherwise add to that saved packet.
 * Entries go through examine one by one, which keeps them, drops them or passes them to request
 * for the packet under construction. Between passes a set packet_ means a refused packet, while
 * spent_ lends its buffer to the next one.
 */
#include "recovery/arq/request_sender.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/system/cpu_usage.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr int64_t locked_pass_period = 100 * ticks_90khz_per_ms;
constexpr int64_t taken_over_repeat = 30'000 * ticks_90khz_per_ms;
// The stream clock is an estimate, so a request outlives its reckoned deadline by this much.
constexpr int64_t deadline_grace_ms = 200;
// A gap of a file that lies further behind may soon share its number with a segment still to come.
constexpr int32_t max_passed_gap_distance = 1 << 14;

// Two fifths of the latency but at least 200 ms, and never more than the latency itself: 1000
// gives 400, 300 gives 200 and 100 gives 100.
int32_t near_deadline_threshold_ms(uint32_t latency_ms) {
  return static_cast<int32_t>(std::min(latency_ms, std::max(latency_ms * 4 / 10, 200U)));
}

}  // namespace

request_sender::request_sender(recovery_state& state, request_format& format)
    : state_(state),
      format_(format),
      near_deadline_ms_(near_deadline_threshold_ms(state.latency.maximum_ms())),
      latency_margin_ms_(state.latency.maximum_ms()) {}

bool request_sender::begin_pass_if_due(int64_t now) {
  if (packet_) {
    const bool sent = hand_over();
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::request_retransmissions - send_recovery_request "
                                        << (sent ? "saved request sent" : "failed") << "; this=" << this;
    // last_pass_ is untouched, so the next call offers the packet again at once.
    if (!sent) return false;
  }
  if (last_pass_ && now - *last_pass_ < pass_period) return false;
  state_.credit.on_pass(now, state_.latency.maximum_ms());
  // Under the global lock passes lie at least 100 ms apart. last_pass_ moves only when a pass
  // starts, so the time counts from the last real pass.
  if (last_pass_ && now - *last_pass_ < locked_pass_period && request_credit::globally_locked(now)) return false;

  last_pass_ = now;
  // examine lowers the margin and counts near deadlines entry by entry, so both must start afresh
  // for each pass.
  reset_latency_margin();
  state_.statistics.near_deadline = 0;
  return true;
}

void request_sender::run_pass(std::span<fec_block_status> fec_blocks, uint32_t stream_time, int64_t now) {
  const recovery_settings& settings = state_.settings;
  pass current{.stream_time = stream_time,
               .now = now,
               .interval_ms = adjusted_interval_ms(),
               .fec = {fec_blocks, settings.skip_fec_wait ? 0 : settings.fec_wait_ms / 2}};

  request_table& requests = state_.requests;
  for (auto entry = requests.begin(); entry != requests.end();) {
    const action decided = examine(*entry, current);
    // The entries behind this one keep their next_time, so those already due are still due in the
    // next pass.
    if (decided == action::request && !request(*entry, now)) return;
    entry = decided == action::drop ? requests.erase(entry) : std::next(entry);
  }
  if (packet_) send_recovery_request(now);
}

// Repeats slow down as the credit runs low, so that first requests can still be afforded.
uint32_t request_sender::adjusted_interval_ms() const {
  const request_credit& credit = state_.credit;
  const uint32_t latency_ms = state_.latency.maximum_ms();
  uint32_t at_least = 0;
  // With max_requests at 1600 and a latency of 600 ms, a credit of 150 spaces repeats by at least
  // 50 ms and a credit of 80 by at least 100 ms.
  if (credit.available() < credit.max_requests() / 16) {
    at_least = std::min(latency_ms / 6, 200U);
  } else if (credit.available() < credit.max_requests() / 8) {
    at_least = std::min(latency_ms / 12, 100U);
  }
  return std::max(state_.latency.interval_ms(), at_least);
}

request_sender::action request_sender::examine(request_entry& entry, pass& current) {
  if (!entry.first_time) entry.first_time = current.now;
  const int32_t time_left_ms = state_.latency.time_left_ms(entry.stamp, current.stream_time);
  if (time_left_ms < near_deadline_ms_) ++state_.statistics.near_deadline;
  // Past the deadline the time left is negative and would turn into a huge unsigned margin if it
  // were not raised to 0 first.
  latency_margin_ms_ = std::min(latency_margin_ms_, static_cast<uint32_t>(std::max(time_left_ms, 0)));

  if (state_.settings.repairs_passed_gaps && state_.store.distance(entry.sequence) < -max_passed_gap_distance) {
    ULVO_LOG_WARNING(log_module::packets)
        << "recovery_filter::request_retransmissions - giving up a passed gap; seq=" << entry.sequence
        << " expected=" << state_.store.next();
    if (state_.handler) state_.handler->on_repair_given_up(entry.sequence);
    return action::drop;
  }
  // Tested before next_time, so an entry can be dropped while it still waits for its next turn.
  if (is_too_late(time_left_ms)) {
    ULVO_LOG_INFO(log_module::packets) << "recovery_filter::request_retransmissions - skipping late request; seq="
                                       << entry.sequence << " time_left=" << time_left_ms
                                       << " total skipped=" << skipped_late_
                                       << " interval=" << state_.latency.interval_ms()
                                       << " adjusted_interval=" << current.interval_ms
                                       << " credit=" << state_.credit.available();
    ++skipped_late_;
    return action::drop;
  }
  if (!state_.settings.arq || current.now < entry.next_time) return action::keep;

  const int64_t default_next = current.now + int64_t{current.interval_ms} * ticks_90khz_per_ms;
  // Set before FEC is consulted: an entry held back for FEC is also left alone until next_time,
  // and its count rises although nothing is sent.
  entry.next_time = format_.schedule_next_request(entry, current.now, time_left_ms, default_next);
  ++entry.count;
  return consult_fec(entry, current);
}

bool request_sender::is_too_late(int32_t time_left_ms) const {
  // A request is pointless once the answer cannot return in time. With a delay of 250 ms and an
  // FEC wait of 50, the limit is 500 - 50 - 200 = 250 ms; with a delay of 50 it is -150, which the
  // signed 64-bit sum allows for.
  const int64_t round_trip_ms = 2 * int64_t{state_.latency.delay_ms()};
  return !state_.settings.progressive && !state_.settings.repairs_passed_gaps &&
         time_left_ms < round_trip_ms - state_.settings.fec_wait_ms - deadline_grace_ms;
}

request_sender::action request_sender::consult_fec(const request_entry& entry, pass& current) {
  // Rounds to the nearest millisecond: 134 ticks count as 1 ms, 135 as 2.
  const int64_t waited_ms = (current.now - *entry.first_time + ticks_90khz_per_ms / 2) / ticks_90khz_per_ms;
  const fec_arbiter::verdict verdict = current.fec.judge(entry.sequence, waited_ms);
  if (verdict == fec_arbiter::verdict::request) return action::request;
  if (verdict == fec_arbiter::verdict::wait) return action::keep;

  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::request_retransmissions - skipping, can be fec fixed; seq="
                                      << entry.sequence << " rec=" << current.fec.block().received
                                      << " skipped=" << skipped_fec_ << " fec=" << current.fec.block().number;
  ++skipped_fec_;
  // Only a decodable block makes the request needless for good; otherwise the entry stays and can
  // be asked for when it next falls due.
  return verdict == fec_arbiter::verdict::decodable ? action::drop : action::keep;
}

// False ends the pass.
bool request_sender::request(request_entry& entry, int64_t now) {
  if (!packet_) {
    packet_ = make_request_buffer(std::move(spent_));
    if (!packet_) {
      ULVO_LOG_ERROR(log_module::packets) << "recovery_filter::request_retransmissions - out of memory";
      return false;
    }
    format_.begin_request_packet(packet_);
  }
  // Replaces the time that examine has just scheduled.
  if (state_.handler && state_.handler->add_recovery_request(entry.sequence)) entry.next_time = now + taken_over_repeat;

  request_packet_builder& builder = format_.builder();
  // Running short of credit does not end the walk, so the deadlines of later entries are still
  // checked.
  if (static_cast<int32_t>(builder.count()) <= state_.credit.available()) builder.push(entry.sequence);
  if (!builder.full()) return true;
  // A progressive stream sends at most one full packet per pass; a live one goes on until the
  // handler refuses.
  return send_recovery_request(now) && !state_.settings.progressive;
}

// False when the handler refused the packet, which is then saved.
bool request_sender::send_recovery_request(int64_t now) {
  const int32_t credit = state_.credit.available();
  // A discarded packet still returns true, so the pass continues. Its entries remain in the table
  // and are tried again at their next_time.
  if (!state_.settings.progressive && (credit < 1 || request_credit::globally_locked(now))) {
    discard_packet(now);
    return true;
  }

  state_.credit.spend(format_.builder().count());
  state_.statistics.requested += format_.flush_requests(packet_, credit);
  // This is the credit from before the spending, so a packet that uses up the last of it is still
  // sent.
  if (credit < 1) {
    spent_ = std::move(packet_);
  } else if (!hand_over()) {
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::send_recovery_request - failed this=" << this;
    return false;
  }
  return true;
}

void request_sender::discard_packet(int64_t now) {
  const uint32_t count = format_.builder().count();
  // The caller comes here for lack of credit or because of the lock, so credit above zero means
  // that it was the lock.
  if (state_.credit.available() > 0) {
    request_credit::drop_under_global_lock(count, now, this);
  } else {
    state_.credit.on_out_of_credit(now, state_.latency.maximum_ms(), cpu_usage_percent());
  }
  state_.statistics.not_requested += count;
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::request_retransmissions - out of credit. count=" << count
                                      << " credit=" << state_.credit.available();
  spent_ = std::move(packet_);
}

bool request_sender::hand_over() {
  // On refusal packet_ stays set, which is what saves it for begin_pass_if_due. Without a handler
  // the packet counts as sent.
  if (state_.handler && !state_.handler->send_recovery_request(packet_)) return false;
  spent_ = std::move(packet_);
  return true;
}

}  // namespace ulvo
