/*
 * Sorts the buffers fed to a smoother into continuities and hands them to the pacing thread
 * through the channel. put opens a continuity if none is open, finds the buffer's first PCR and
 * lets follow judge it, so that the buffer joins the open continuity, starts another or is
 * refused. With continuous sync, PCRs also become clock samples: put takes them buffer by buffer,
 * put_multi mainly once at the end of a segment. The feeding thread may touch a continuity only
 * until it sets closed.
 */
#include "ts/pacing/pcr_feeder.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "ts/pacing/smoother_limits.h"
#include "ts/packet/pcr.h"
#include "wire/rtp_header.h"

namespace ulvo {
namespace {

/// How far another PID's clock must run, with none from the locked PID, to take over.
constexpr std::int64_t takeover_ticks = 400 * ticks_90khz_per_ms;
constexpr std::int64_t jump_ticks = 4 * ticks_90khz_per_second;

}  // namespace

bool pcr_feeder::put(const buffer_ptr& buffer, const smoother_put_options& options) {
  if (!next_ && !open_continuity("no room for new continuity")) return false;

  const std::optional<found_pcr> pcr = find_pcr(buffer);
  if (options.track) log_put(pcr, options.sync);
  // Written before the verdict, so the caller also gets the base of a PCR that is then ignored or
  // whose buffer is refused.
  if (pcr && options.pcr_out) *options.pcr_out = pcr->base;
  // Judged before the buffer is queued, because a jump replaces next_: the buffer with the new PCR
  // must be the first of the new continuity, not the last of the old one.
  const pcr_verdict verdict = pcr ? follow(*pcr, options.track) : pcr_verdict::ignored;
  if (verdict == pcr_verdict::refused) return false;
  if (next_->packet_queue.count() >= smoother_limits::packets_per_continuity) {
    refuse("no room.");
    return false;
  }

  queued_packet packet{.buffer = buffer, .flag = options.sync, .value = options.value};
  if (verdict != pcr_verdict::ignored) {
    packet.pcr = pcr->base;
    packet.pcr_offset = pcr->offset;
    next_->has_pcr = true;
  }
  // Counted before the push, since the pacing thread may take the buffer as soon as it is in the
  // queue.
  ++channel_.total_packets;
  next_->packet_queue.push(std::move(packet));
  return verdict == pcr_verdict::starts_continuity;
}

void pcr_feeder::put_multi(const buffer_ptr& segment, std::size_t header_room) {
  byte_reader rest(segment.bytes());
  // Only the first piece needs checking, as no later one is longer. A full piece of 7 × 188 = 1316
  // bytes leaves 1500 - 1316 = 184 bytes for the headroom; a segment of a single packet leaves
  // 1312.
  if (header_room > smoother_limits::buffer_size - std::min(rest.remaining(), ts_datagram_size)) return;

  constexpr std::int64_t no_pcr = -1;
  std::int64_t pcr = no_pcr;
  std::int64_t synced_pcr = no_pcr;
  while (!rest.empty()) {
    const byte_view bytes = rest.bytes(std::min(rest.remaining(), ts_datagram_size));
    buffer_ptr piece = make_buffer(smoother_limits::buffer_size);
    piece.set_offset(header_room);
    piece.set_size(bytes.size());
    std::ranges::copy(bytes, piece.data());

    // The pieces arrive together, so put is told not to sample them one by one. A continuity that
    // opens midway has a clock without samples, however, and gets its first one here.
    if (put(piece, {.track = false, .pcr_out = &pcr}) && settings_.continuous_sync) {
      ULVO_LOG_INFO(log_module::pcr_smoother)
          << "pcr_smoother::put_multi - PCR discontinuity inside of a segment id=" << settings_.id << " next=" << next_;
      sync_to(pcr, true);
      synced_pcr = pcr;
    }
  }
  // Forced, so that the sample ends its batch without waiting for ten. Nothing is added when the
  // last PCR was sampled in the loop, or when the segment had none and both values are still -1.
  if (settings_.continuous_sync && pcr != synced_pcr) sync_to(pcr, true);
}

std::optional<pcr_feeder::found_pcr> pcr_feeder::find_pcr(const buffer_ptr& buffer) const {
  const byte_view bytes = buffer.bytes();
  for (const std::uint8_t* packet : ts_packets(bytes.subspan(rtp_ts_payload_offset(bytes)))) {
    const std::uint16_t pid = ts_get_pid(packet);
    if (settings_.pid_filter != 0 && pid != settings_.pid_filter) continue;
    const auto pcr = ts_get_pcr(packet);
    if (!pcr) continue;
    // A PCR on the PAT's PID ends the search, so the whole buffer counts as having none, even if a
    // later packet carries one.
    if (pid == ts_pat_pid) break;
    // Counted from the start of the buffer, RTP header included: behind a 12-byte header, the
    // third packet is at 12 + 2 × 188 = 388.
    return found_pcr{.pid = pid, .base = pcr->base, .offset = static_cast<std::uint32_t>(packet - bytes.data())};
  }
  return std::nullopt;
}

pcr_feeder::pcr_verdict pcr_feeder::follow(const found_pcr& pcr, bool track) {
  ULVO_LOG_DEBUG(log_module::pcr_smoother) << "pcr_smoother::put - new pcr; pid=" << pcr.pid;
  if (locked_pid_ == 0) locked_pid_ = pcr.pid;

  const pcr_verdict verdict = pcr.pid == locked_pid_ ? follow_locked_pid(pcr) : follow_foreign_pid(pcr);
  if (verdict == pcr_verdict::ignored) return verdict;
  // A PCR of the locked PID makes the other PIDs start their wait afresh, so a PID that merely
  // runs alongside does not take over.
  foreign_pcr_pids_.clear();
  if (verdict == pcr_verdict::refused) return verdict;

  // Comes after the verdict, so that the first PCR after a jump is sampled into the new
  // continuity's clock.
  if (settings_.continuous_sync && track) sync_to(pcr.base, false);
  last_locked_pcr_ = pcr.base;
  return verdict;
}

pcr_feeder::pcr_verdict pcr_feeder::follow_foreign_pid(const found_pcr& pcr) {
  // try_emplace keeps the PID's first base and ignores later ones. With a first base of 90000, the
  // PID takes over at 126001 but not yet at 126000, 400 ms being 36000 ticks. Until then its
  // buffers are queued as if they had no PCR.
  const std::int64_t first = foreign_pcr_pids_.try_emplace(pcr.pid, pcr.base).first->second;
  if (pcr.base - first <= takeover_ticks) return pcr_verdict::ignored;

  ULVO_LOG_WARNING(log_module::pcr_smoother)
      << "pcr_smoother::put - pcr pid changed; pid=" << pcr.pid << " pcr=" << pcr.base
      << " continuities=" << channel_.continuities.count() << " id=" << settings_.id << " next=" << next_;
  locked_pid_ = pcr.pid;
  // Must precede replace_continuity, which closes the continuity; after that the pacing thread may
  // delete it.
  next_->flush = true;
  return replace_continuity("new PCR, no room for new continuity");
}

pcr_feeder::pcr_verdict pcr_feeder::follow_locked_pid(const found_pcr& pcr) {
  if (!last_locked_pcr_) return pcr_verdict::continues;
  // A wrap counts as a jump too, so within a continuity the PCR only rises.
  const std::int64_t step = pcr.base - *last_locked_pcr_;
  // A repeated PCR counts as a jump as well. After 900000, a base of 1259999 continues and 1260000
  // does not, as 4 s are 360000 ticks.
  if (step > 0 && step < jump_ticks) return pcr_verdict::continues;

  ULVO_LOG_INFO(log_module::pcr_smoother)
      << "pcr_smoother::put - pcr error; prev=" << *last_locked_pcr_ << " new=" << pcr.base
      << " continuities_free=" << continuities_free() << " id=" << settings_.id << " next=" << next_;
  return replace_continuity("PCR jump, no room for new continuity");
}

pcr_feeder::pcr_verdict pcr_feeder::replace_continuity(std::string_view refusal) {
  end_continuity();
  // The next PCR belongs to another timeline and must not be measured against the old one. If no
  // continuity can be opened, next_ stays null and the next put tries again.
  last_locked_pcr_.reset();
  return open_continuity(refusal) ? pcr_verdict::starts_continuity : pcr_verdict::refused;
}

bool pcr_feeder::open_continuity(std::string_view refusal) {
  if (continuities_free() <= 0) {
    refuse(refusal);
    return false;
  }
  auto opened = std::make_unique<pcr_continuity>(settings_.continuity_window);
  // Taken before the move, which hands ownership to the channel and leaves `opened` empty.
  next_ = opened.get();
  channel_.continuities.push(std::move(opened));
  return true;
}

void pcr_feeder::end_continuity() {
  // next_ is cleared in the same step, so a second call does nothing and the closed continuity
  // cannot be reached from here again.
  if (next_) std::exchange(next_, nullptr)->closed = true;
}

void pcr_feeder::refuse(std::string_view reason) {
  const std::int64_t dropped = ++dropped_put_;
  ULVO_LOG_ERROR(log_module::pcr_smoother)
      << "pcr_smoother::put - " << reason << " id=" << settings_.id << " next=" << next_ << " dropped_put=" << dropped;
}

// Taking the latency off the offset moves every due time back by it. With a PCR of 1000000, a
// clock of 400000 and 200 ms (18000 ticks), the offset is 582000, which puts that PCR at local
// time 418000.
void pcr_feeder::sync_to(std::int64_t pcr, bool force) {
  update_sync(pcr - now_90khz() - settings_.latency_ms * ticks_90khz_per_ms, force);
}

void pcr_feeder::update_sync(std::int64_t offset, bool force) {
  if (!next_) return;
  const auto change = next_->clock.add_sample(offset, force);
  if (!change) return;
  // delta_ms is old minus new, so a rise by 900 ticks is logged as -10. An old offset of 0, as
  // before the first sample, is logged as no change.
  ULVO_LOG_INFO(log_module::pcr_smoother)
      << "pcr_smoother::update_sync - offset update; new=" << change->to
      << " delta_ms=" << (change->from == 0 ? 0 : (change->from - change->to) / ticks_90khz_per_ms)
      << " id=" << settings_.id << " next=" << next_;
}

std::int64_t pcr_feeder::continuities_free() const {
  return smoother_limits::waiting_continuities - channel_.continuities.count();
}

// Needs an open continuity, as it reads the queue of next_.
void pcr_feeder::log_put(const std::optional<found_pcr>& pcr, bool sync) const {
  ULVO_LOG_DEBUG(log_module::pcr_smoother)
      << std::boolalpha << "pcr_smoother::put pid=" << (pcr ? pcr->pid : 0) << " pcr=" << (pcr ? pcr->base : -1)
      << " locked_pcr=" << locked_pid_ << " sync=" << sync << " continious sync " << settings_.continuous_sync
      << " now=" << now_90khz() << " continuities_free=" << continuities_free()
      << " next_size_avail=" << smoother_limits::packets_per_continuity - next_->packet_queue.count()
      << " total=" << channel_.total_packets << " id=" << settings_.id << " next=" << next_;
}

}  // namespace ulvo
