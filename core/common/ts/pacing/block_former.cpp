/*
 * Moves buffers from the queue of the current continuity into ready_block_ until a PCR ends a
 * block or the closed continuity runs out, then fixes the block's length and clock offset for
 * pacing. The first PCR of a continuity only marks a start, each later one ends a block, and what
 * is left over becomes a tail. The block is drained with pop and must be ended with clear_block
 * before the next is formed. Buffers stay in total_packets until they leave this class.
 */
#include "ts/pacing/block_former.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr std::int64_t flushed_tail_ticks = 10 * ticks_90khz_per_ms;

}  // namespace

block_former::outcome block_former::form(const rules& how) {
  // Read before the queue is: a queue found empty after the closing stays empty.
  const bool closed = current_->closed;
  // Buffers from earlier calls may still wait here for a PCR, so only growth tells took_buffers
  // from starved.
  const std::size_t gathered_before = ready_block_.size();

  for (queued_packet taken; current_->packet_queue.pop(taken);) {
    const queued_packet& packet = ready_block_.emplace_back(std::move(taken));
    gathered_bytes_ += std::ssize(packet.buffer.bytes());
    if (packet.pcr && take_pcr(packet, how)) return outcome::block_ready;
  }
  if (!closed) return ready_block_.size() > gathered_before ? outcome::took_buffers : outcome::starved;

  if (ready_block_.empty()) {
    discard_current();
    return outcome::continuity_ended;
  }
  form_tail(how);
  return outcome::block_ready;
}

bool block_former::take_pcr(const queued_packet& packet, const rules& how) {
  if (how.new_current && settings_.continuous_sync) current_->clock.set(offset_starting_now(*packet.pcr));
  // The first PCR has none before it to measure from, so the buffers up to it stay gathered and go
  // out with the block that the second one ends.
  if (std::exchange(has_pcr_, true)) {
    end_block(*packet.pcr, packet.pcr_offset, how);
    return true;
  }
  block_.end_pcr = *packet.pcr;
  block_.start_offset = 0;
  block_.end_offset = packet.pcr_offset;
  return false;
}

void block_former::end_block(std::int64_t pcr, std::int64_t pcr_offset, const rules& how) {
  const std::int64_t previous_pcr = std::exchange(block_.end_pcr, pcr);
  block_.pcr_delta = pcr - previous_pcr;
  // Example: three buffers of 1316 bytes, with the PCRs at offsets 188 and 564, give 3948 + 564 -
  // 188 = 4324 bytes from PCR to PCR.
  block_.start_offset = std::exchange(block_.end_offset, pcr_offset);
  // This takes the two buffers with the PCRs to be of one size. When the second is much shorter, nothing is left.
  block_.bytes = gathered_bytes_ + block_.end_offset - block_.start_offset;
  if (block_.bytes <= 0) block_.bytes = gathered_bytes_;

  const std::int64_t old_offset = clock_offset_;
  // The offset needs the new pcr_delta, and must be set before begin_pacing copies it. With
  // continuous_sync, set_once is not called.
  const bool clock_was_set = settings_.continuous_sync || !current_->clock.set_once(offset_starting_now(pcr));
  const auto log_block = [&, bytes = gathered_bytes_] {
    ULVO_LOG_DEBUG(log_module::pcr_smoother)
        << how.caller << " - block; bytes=" << bytes << " new_pcr=" << pcr << " prev_pcr=" << previous_pcr
        << " delta=" << block_.pcr_delta << " kbps=" << kbps_of(bytes, block_.pcr_delta) << " id=" << settings_.id
        << " clock_was_set=" << clock_was_set << " old_offset=" << old_offset << " new_offset=" << clock_offset_
        << " new_current=" << how.new_current << " current=" << current();
  };
  begin_pacing();
  log_block();

  const std::int64_t kbps = kbps_of(block_.bytes, block_.pcr_delta);
  if (how.check_bitrate && (kbps < 1 || kbps > settings_.max_kbps)) {
    log_block();
    // Only the length is replaced: end_pcr stays the real PCR, from which the next block is
    // measured.
    block_.pcr_delta = block_.bytes * kbps_ticks_per_byte / std::max(settings_.default_kbps, 1);
  }
}

// Needs block_.packets as the previous block left it, so begin_pacing comes last. If that block
// had 20 buffers in 3600 ticks, a tail of 5 gets (5 * 3600 + 10) / 20 = 900.
void block_former::form_tail(const rules& how) {
  // No PCR ends these buffers, so they go on at the rate of the block before them.
  const std::int64_t at_last_rate = (std::ssize(ready_block_) * block_.pcr_delta + block_.packets / 2) / block_.packets;
  block_.pcr_delta = current_->flush ? flushed_tail_ticks : at_last_rate;
  block_.end_pcr = (has_pcr_ ? block_.end_pcr : 0) + block_.pcr_delta;
  ULVO_LOG_DEBUG(log_module::pcr_smoother)
      << how.caller << " - block (tail); bytes=" << gathered_bytes_ << " delta=" << block_.pcr_delta
      << " kbps=" << kbps_of(gathered_bytes_, block_.pcr_delta) << " total_packets=" << channel_.total_packets
      << " id=" << settings_.id << " current=" << current();
  begin_pacing();
}

void block_former::begin_pacing() {
  clock_offset_ = current_->clock.offset();
  block_.packets = std::ssize(ready_block_);
  gathered_bytes_ = 0;
  ready_ = true;
}

// Example: a block that ends at PCR 903600 and lasts 3600 ticks, formed at local time 500000,
// gives 400000, so its start at PCR 900000 is due at once.
std::int64_t block_former::offset_starting_now(std::int64_t end_pcr) const {
  return end_pcr - now_90khz() - block_.pcr_delta;
}

queued_packet block_former::pop() {
  queued_packet packet = std::move(ready_block_.front());
  ready_block_.pop_front();
  --channel_.total_packets;
  return packet;
}

void block_former::clear_block() {
  channel_.total_packets -= std::ssize(ready_block_);
  ready_block_.clear();
  gathered_bytes_ = 0;
  ready_ = false;
}

void block_former::discard_current() {
  clear_block();
  channel_.total_packets -= current_->packet_queue.count();
  current_.reset();
  // Otherwise the first PCR of the next continuity would be measured against one from this.
  has_pcr_ = false;
}

}  // namespace ulvo
