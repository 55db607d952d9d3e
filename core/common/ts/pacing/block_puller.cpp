/*
 * Answers each get with at most one buffer and its local send time. A call takes a continuity and
 * forms a block where needed, then gives the front buffer if it is due within the lead. Buffers
 * that gather without a PCR to end them are dropped once there are too many, and total_ counts
 * those.
 */
#include "ts/pacing/block_puller.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "ts/pacing/smoother_limits.h"

namespace ulvo {

std::optional<paced_buffer> block_puller::get(int lead_90khz) {
  if (!blocks_.current() && !take_recent_continuity()) return std::nullopt;
  if (!blocks_.ready() && !form_block()) return std::nullopt;
  // The call after a block's last buffer only ends the block, so an empty result does not mean
  // that no buffers wait.
  if (blocks_.ready_block().empty()) {
    ULVO_LOG_DEBUG(log_module::pcr_smoother) << "pcr_smoother::get - block done id=" << settings_.id;
    end_block();
    return std::nullopt;
  }

  const std::int64_t now = now_90khz();
  const std::int64_t time_to_send = blocks_.block().plain_due(blocks_.sent_since_start()) - blocks_.clock_offset();
  // A negative lead takes the buffer whatever its time. With a lead of 900 ticks, one due at
  // 501800 is given from 500900 on.
  if (lead_90khz >= 0 && time_to_send - now > lead_90khz) return std::nullopt;

  ULVO_LOG_DEBUG(log_module::pcr_smoother)
      << "pcr_smoother::get - packet; now=" << now << " time_to_send=" << time_to_send
      << " delta=" << (time_to_send - now) / ticks_90khz_per_ms << " id=" << settings_.id;
  last_get_90khz_ = now;
  queued_packet packet = blocks_.pop();
  return paced_buffer{
      .buffer = std::move(packet.buffer), .time_to_send = time_to_send, .flag = packet.flag, .value = packet.value};
}

bool block_puller::take_recent_continuity() {
  while (blocks_.take_next_continuity()) {
    // With others behind it, this one is closed.
    if (channel_.continuities.count() < smoother_limits::waiting_continuities_for_get) return true;
    // Dropping the older ones lets a caller that fell behind go on with recent buffers.
    blocks_.discard_current();
  }
  return false;
}

bool block_puller::form_block() {
  const block_former::outcome formed = blocks_.form({.caller = "pcr_smoother::get"});
  if (formed == block_former::outcome::block_ready) return true;
  if (formed == block_former::outcome::continuity_ended) return false;

  const bool overdue = last_get_90khz_ && now_90khz() - *last_get_90khz_ > settings_.latency_ms * ticks_90khz_per_ms;
  // The flag is set only when overdue, so an earlier call does not use up the one warning per
  // block.
  if (overdue && !std::exchange(partial_reported_, true)) {
    ULVO_LOG_WARNING(log_module::pcr_smoother)
        << "pcr_smoother::get - partial data; increase smoothing latency. id=" << settings_.id;
  }
  if (blocks_.ready_block().size() >= smoother_limits::packets_without_block) {
    ULVO_LOG_WARNING(log_module::pcr_smoother)
        << "pcr_smoother::get - ready block overflow; flushing! id=" << settings_.id;
    // Counted before end_block empties the deque.
    total_ += std::ssize(blocks_.ready_block());
    end_block();
  }
  return false;
}

void block_puller::end_block() {
  blocks_.clear_block();
  partial_reported_ = false;
}

}  // namespace ulvo
