/*
 * Paces in short steps: a work call takes a continuity if there is none, forms a block if none is
 * ready, or else hands out the buffers of the ready block that are due. Due times are PCRs, and
 * the block's clock offset turns them into local time. When too many buffers pile up, flushing
 * sends them before their time, marked late, until the count has come down. Buffers reach the
 * handler through hand_out, which also counts the late ones.
 */
#include "ts/pacing/block_pacer.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "ts/pacing/smoother_limits.h"

namespace ulvo {
namespace {

constexpr log_module smoother_log = log_module::pcr_smoother;

/// Keeps a step short, so that the smoothers of a pool take turns and a stop is seen.
constexpr int buffers_per_step = 10;
/// Too near to be worth a sleep.
constexpr std::int64_t due_soon_ticks = 5;
constexpr std::int64_t too_late_ticks = 2 * ticks_90khz_per_second;

}  // namespace

// False when the step waits after an underflow, finds no continuity, is starved, or has nothing
// due within due_soon_ticks. True in the other cases, waiting for sync included.
bool block_pacer::work() {
  if (settings_.underflow_wait && waits_after_underflow()) return false;

  // Read before a continuity is taken. One that has to wait for sync is formed in a later step,
  // where this is false, so take_pcr leaves its clock alone.
  const bool new_current = !blocks_.current();
  if (new_current && !take_next_continuity()) return false;
  if (waits_for_sync()) return true;
  if (!blocks_.ready()) return form_block(new_current);

  const progress step = pace();
  if (blocks_.ready_block().empty()) {
    ULVO_LOG_DEBUG(smoother_log) << "pcr_smoother::work - block done id=" << settings_.id;
    blocks_.clear_block();
    partial_reported_ = false;
    // The next block is formed in the same step, without another round in between.
    return form_block(false);
  }
  if (step.sent == 0) return step.due_soon;
  ULVO_LOG_DEBUG(smoother_log) << "pcr_smoother::work done total=" << total_ << " ready=" << blocks_.ready()
                               << " ready_size=" << blocks_.ready_block().size() << " sent=" << step.sent
                               << " id=" << settings_.id << " current=" << blocks_.current();
  return true;
}

// The wait runs from the last step that saw at most one buffer, as each such step sets the time
// anew. With a latency of 200 ms and the last one at 1000, pacing goes on from 1200.
bool block_pacer::waits_after_underflow() {
  const std::int64_t now = now_ms();
  if (channel_.total_packets <= 1) {
    underflow_time_ms_ = now;
    ULVO_LOG_WARNING(smoother_log) << "pcr_smoother::work - UNDERFLOW. "
                                   << " id=" << settings_.id << " total_packets=" << channel_.total_packets << " time "
                                   << now << " current=" << blocks_.current();
  }
  if (!underflow_time_ms_ || now - *underflow_time_ms_ >= settings_.latency_ms) {
    underflow_time_ms_.reset();
    return false;
  }
  ULVO_LOG_WARNING(smoother_log) << "pcr_smoother::work - UNDERFLOW. "
                                 << " time " << *underflow_time_ms_ << " now " << now << " latency "
                                 << settings_.latency_ms;
  return true;
}

bool block_pacer::take_next_continuity() {
  if (!blocks_.take_next_continuity()) {
    ULVO_LOG_DEBUG(smoother_log) << "pcr_smoother::work - no current. ";
    return false;
  }
  ULVO_LOG_DEBUG(smoother_log) << "pcr_smoother::work - new current. size=" << blocks_.current()->packet_queue.count();
  return true;
}

bool block_pacer::waits_for_sync() const {
  const pcr_continuity& current = *blocks_.current();
  if (!settings_.continuous_sync || current.clock.synced() || current.closed || current.flush) return false;
  // A stream without any PCR never gets in sync, and its buffers are given up like those that no PCR ends.
  if (!current.has_pcr &&
      std::cmp_greater_equal(current.packet_queue.count(), smoother_limits::packets_without_block)) {
    return false;
  }
  ULVO_LOG_DEBUG(smoother_log) << "pcr_smoother::work - current=" << &current << " not synced. ";
  return true;
}

bool block_pacer::form_block(bool new_current) {
  using outcome = block_former::outcome;
  const outcome formed =
      blocks_.form({.caller = "pcr_smoother::work", .check_bitrate = true, .new_current = new_current});
  if (formed == outcome::block_ready) {
    ULVO_LOG_DEBUG(smoother_log) << "pcr_smoother::work - block ready. total_packets=" << channel_.total_packets;
  } else if (formed == outcome::continuity_ended) {
    ULVO_LOG_DEBUG(smoother_log) << "pcr_smoother::work - current deleted. ";
  } else {
    report_partial_data();
    if (blocks_.ready_block().size() >= smoother_limits::packets_without_block) give_up_block();
  }
  // An ended continuity gives true, so that the next step can take the one behind it.
  return formed != outcome::starved;
}

void block_pacer::report_partial_data() {
  if (std::exchange(partial_reported_, true)) {
    ULVO_LOG_DEBUG(smoother_log) << "pcr_smoother::work - block in progress. total_packets=" << channel_.total_packets;
    return;
  }
  ULVO_LOG_WARNING(smoother_log) << "pcr_smoother::work - partial data; increase smoothing latency. total_packets="
                                 << channel_.total_packets << " id=" << settings_.id
                                 << " current=" << blocks_.current();
}

void block_pacer::give_up_block() {
  ULVO_LOG_WARNING(smoother_log) << "pcr_smoother::work - ready block overflow; flushing! id=" << settings_.id;
  // hand_out takes the same offset off again, so each of these buffers gets this local time.
  const std::int64_t now_pcr = now_90khz() + blocks_.clock_offset();
  while (!blocks_.ready_block().empty()) hand_out(true, now_pcr);
  // The deque is empty by now, but the gathered bytes must be reset too, or they would count in
  // the next block's bitrate.
  blocks_.clear_block();
}

block_pacer::progress block_pacer::pace() {
  progress step;
  for (; step.sent < buffers_per_step && !blocks_.ready_block().empty(); ++step.sent) {
    const std::int64_t due_pcr = blocks_.block().due(blocks_.sent_since_start());
    const std::int64_t now = now_90khz();
    // Example: with offset 400000, a buffer due at PCR 901800 is sent once local time has passed
    // 501800. At 501795 the wait is 5, so due_soon is set and the loop ends.
    const std::int64_t wait = due_pcr - (now + blocks_.clock_offset());
    if (wait < 0) {
      send_due(due_pcr, wait);
      continue;
    }

    step.due_soon = wait <= due_soon_ticks;
    // Reached when the next buffer is not due yet. Up to nine due ones may have gone before, so
    // with a flush of ten a step can hand out 19.
    if (flushing_ || overfull()) {
      step.sent += flush(due_pcr, wait);
    } else {
      ULVO_LOG_DEBUG(smoother_log) << "pcr_smoother::work - not-yet; total=" << total_
                                   << " when=" << wait / ticks_90khz_per_ms << " now=" << now << " est_pcr=" << due_pcr
                                   << " current_pcr=" << blocks_.block().end_pcr
                                   << " sent_since_start=" << blocks_.sent_since_start()
                                   << " delta=" << blocks_.block().pcr_delta;
    }
    break;
  }
  return step;
}

void block_pacer::send_due(std::int64_t due_pcr, std::int64_t wait) {
  ULVO_LOG_DEBUG(smoother_log) << "pcr_smoother::work - packet; estimated=" << due_pcr;
  // Decided before hand_out lowers the count. A late buffer still goes to the handler, marked as
  // such.
  const bool late = wait <= -too_late_ticks || overfull();
  hand_out(late, due_pcr);
  if (!late) return;
  ULVO_LOG_INFO(smoother_log) << "pcr_smoother::work - dropping late packet; total=" << total_
                              << " total_packets=" << channel_.total_packets << " id=" << settings_.id
                              << " when=" << wait / ticks_90khz_per_ms << " current=" << blocks_.current();
}

int block_pacer::flush(std::int64_t due_pcr, std::int64_t wait) {
  int sent = 0;
  for (; sent < buffers_per_step && !blocks_.ready_block().empty(); ++sent) {
    // Each pop in hand_out raises sent_since_start, so every buffer keeps a due time of its own
    // though all go now.
    hand_out(true, sent == 0 ? due_pcr : blocks_.block().plain_due(blocks_.sent_since_start()));
  }
  log_flush("flushing - too many packets", wait);
  // From here on waits_for_sync lets this continuity through, and form_tail gives its tail the
  // fixed short length.
  blocks_.current()->flush = true;
  // Flushing starts above flush_above_packets but goes on in later steps until the count is below
  // flush_down_to_packets.
  flushing_ = channel_.total_packets >= smoother_limits::flush_down_to_packets;
  if (!flushing_) log_flush("flushing over", wait);
  return sent;
}

void block_pacer::hand_out(bool late, std::int64_t due_pcr) {
  if (late) ++total_;
  const queued_packet packet = blocks_.pop();
  // Local 90 kHz time cut to 32 bits, which wraps about every 13.3 hours. Without a handler the
  // buffer is still popped and counted.
  const auto due_time = static_cast<std::uint32_t>(due_pcr - blocks_.clock_offset());
  if (handler_) handler_->on_smoothed(late, packet.buffer, due_time, packet.flag, packet.value);
}

bool block_pacer::overfull() const { return channel_.total_packets > smoother_limits::flush_above_packets; }

void block_pacer::log_flush(std::string_view event, std::int64_t wait) const {
  // Read once, so that the total and packets_in_next of one record agree.
  const std::int64_t total_packets = channel_.total_packets;
  const std::int64_t in_block = std::ssize(blocks_.ready_block());
  const std::int64_t in_current = blocks_.current()->packet_queue.count();
  ULVO_LOG_INFO(smoother_log) << "pcr_smoother::work - " << event << "; total=" << total_
                              << " total_packets=" << total_packets << " id=" << settings_.id
                              << " continuities=" << channel_.continuities.count() << " ready_block=" << in_block
                              << " packets_in_current=" << in_current
                              << " packets_in_next=" << total_packets - in_block - in_current
                              << " when=" << wait / ticks_90khz_per_ms << " current=" << blocks_.current();
}

}  // namespace ulvo
