/*
 * Sorts arriving packets into media and FEC, and turns them into one ordered output. Media goes
 * into the ring, and leaves it at once if it is the next number due. Otherwise it waits until a
 * FEC packet closes the block, which triggers repair and then release. Released packets queue in
 * ready_, from which each call hands back a few. last_sent_ marks how far the output has come and
 * newest_ how far the input has; release_data() moves the first towards the second and needs
 * last_sent_ to be set.
 */
#include "recovery/pro_mpeg/pro_mpeg_receiver_fec.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "recovery/order/wrapped_distance.h"

namespace ulvo {
namespace {

using pro_mpeg::media_ring;

constexpr uint32_t min_buffer_size = 1500;
constexpr int32_t max_timestamp_step = 60 * ticks_90khz_per_second;
// Waiting packets then lie between last_sent_ + 1 and last_sent_ + 4095, so no two of them share a
// slot.
constexpr int32_t max_gap = media_ring::size - 2;
// With more than a block and this many packets ready, they leave two at a time.
constexpr size_t tolerated_backlog = 16;

}  // namespace

pro_mpeg_receiver_fec::pro_mpeg_receiver_fec(uint32_t headroom, uint32_t buffer_size)
    : rebuild_{.headroom = headroom, .max_size = std::max(buffer_size, min_buffer_size)} {}

const std::vector<buffer_ptr>& pro_mpeg_receiver_fec::get(const buffer_ptr& packet) {
  result_.clear();
  if (packet.bytes().size() < rtp_fixed_header_size) return result_;

  if (const RTP_header header(packet.bytes()); header.payload_type == pro_mpeg::fec_payload_type) {
    handle_fec_packet(packet);
  } else {
    handle_media_packet(packet, header);
  }
  hand_back();
  return result_;
}

const std::vector<buffer_ptr>& pro_mpeg_receiver_fec::flush() {
  if (last_sent_) release_data(static_cast<uint16_t>(newest_ + 1));
  result_.assign(ready_.begin(), ready_.end());
  ready_.clear();
  return result_;
}

void pro_mpeg_receiver_fec::handle_media_packet(const buffer_ptr& packet, const RTP_header& header) {
  const uint16_t sequence = header.sequence;
  const int32_t elapsed = previous_ ? wrapped_distance(header.timestamp, previous_->timestamp, 32) : 0;
  const bool timestamp_jump = elapsed < 0 || elapsed > max_timestamp_step;
  // Both this and start_sequence() compare with the packet before, so previous_ is replaced only
  // after them.
  if (previous_) count_losses(header, timestamp_jump);
  if (!last_sent_) start_sequence(sequence);
  previous_ = header;
  rebuild_.ssrc = header.ssrc;

  // With 99 sent last, 102 has a gap of 2 and waits in the ring. If 100 then arrives, its gap is 0
  // and it leaves alone, while 102 goes on waiting for 101 or for the end of the block.
  const int32_t gap = distance16(sequence, *last_sent_ + 1U);
  const bool fits = gap >= 0 && gap <= max_gap;
  if (fits) store(packet, sequence);
  if (gap == 0) {
    release_data(static_cast<uint16_t>(sequence + 1));
  } else if (!fits || timestamp_jump) {
    ULVO_LOG_INFO(log_module::fec) << "pro_mpeg_receiver_fec::get not in sequence - packets_delta=" << gap
                                   << " timediff_90khz=" << elapsed;
    resynchronise(packet, sequence);
  }
}

void pro_mpeg_receiver_fec::count_losses(const RTP_header& header, bool timestamp_jump) {
  const int32_t step = distance16(header.sequence, previous_->sequence);
  if (step < 1) {
    ULVO_LOG_WARNING(log_module::fec) << "pro_mpeg_receiver_fec::get too many drops. last=" << previous_->sequence
                                      << " seq=" << header.sequence << " diff=" << step;
  } else if (!timestamp_jump) {
    // A step from 100 to 104 counts 3 lost packets.
    statistics_.lost += static_cast<uint32_t>(step - 1);
  } else if (step > 1) {
    ULVO_LOG_INFO(log_module::fec) << "pro_mpeg_receiver_fec::get dropped. stream jump. last_seq="
                                   << previous_->sequence << " seq=" << header.sequence << " diff=" << step
                                   << " last_ts=" << previous_->timestamp << " ts=" << header.timestamp;
  }
}

void pro_mpeg_receiver_fec::start_sequence(uint16_t sequence) {
  // One before the packet, so that its own gap comes out as 0 and it passes straight through.
  last_sent_ = newest_ = static_cast<uint16_t>(sequence - 1);
  // After a resynchronisation too, unless the packet that caused it did open the new sequence.
  if (!previous_ || previous_->sequence != newest_) matrix_.restart(sequence);
}

void pro_mpeg_receiver_fec::store(const buffer_ptr& packet, uint16_t sequence) {
  while (distance16(sequence, newest_) > 0) ring_.expire(++newest_);
  matrix_.follow(newest_);
  ring_.put(sequence, packet);
}

// Lets out everything that waits, repaired or not, and looks for the blocks afresh.
void pro_mpeg_receiver_fec::resynchronise(const buffer_ptr& packet, uint16_t sequence) {
  release_data(static_cast<uint16_t>(newest_ + 1));
  ring_.clear();
  ring_.put(sequence, packet);
  buffer_ptr first = ring_.release(sequence).packet;
  // After a timestamp jump the packet may already have been stored, and so released just above.
  // The comparison keeps it from being queued twice.
  if (ready_.empty() || distance16(sequence, rtp_get_seq(ready_.back().bytes())) > 0)
    ready_.push_back(std::move(first));
  // The next media packet calls start_sequence(). If this one was 500 and 501 follows, detection
  // keeps its start at 500; if 503 follows, it starts again there.
  last_sent_.reset();
  matrix_.restart(sequence);
}

// Parity for packets that have long gone is not dropped here: it is what moves the block along while nothing
// is lost.
void pro_mpeg_receiver_fec::handle_fec_packet(const buffer_ptr& packet) {
  ++statistics_.fec_packets;
  statistics_.fec_bytes += packet.size();
  const std::optional<pro_mpeg::parity_packet> parity = pro_mpeg::parse_fec_header(packet);
  if (!parity || !previous_) return;

  matrix_.add(*parity);
  if (!last_sent_ || !matrix_.closes_block(*parity, previous_->sequence)) return;
  // Repair has to come before release, which passes over missing numbers for good. advance() comes
  // last, as it needs the last_sent_ that the release leaves behind.
  pro_mpeg::repair_block(matrix_.take_block_parity(), rebuild_, ring_);
  release_data(matrix_.block_end());
  if (const std::optional<uint16_t> repairable_from = matrix_.advance(*last_sent_)) release_data(*repairable_from);
}

// Releases what lies before `end`, and gives up what is missing there. It never goes back, nor past the stream.
void pro_mpeg_receiver_fec::release_data(uint16_t end) {
  // `end` itself stays: with 99 sent last and an end of 103, this takes 100, 101 and 102.
  while (*last_sent_ != newest_ && distance16(end, *last_sent_) > 1) {
    auto [packet, rebuilt] = ring_.release(++*last_sent_);
    if (rebuilt) ++statistics_.recovered;
    if (packet) ready_.push_back(std::move(packet));
  }
}

void pro_mpeg_receiver_fec::hand_back() {
  // With a block of 100, two packets leave per call once 117 are ready. FEC packets drain the
  // queue too, since get() ends here for them as well.
  const size_t limit = ready_.size() > static_cast<size_t>(matrix_.block_size()) + tolerated_backlog ? 2 : 1;
  while (!ready_.empty() && (result_.size() < limit || ready_.size() > media_ring::size)) {
    result_.push_back(std::move(ready_.front()));
    ready_.pop_front();
  }
}

}  // namespace ulvo
