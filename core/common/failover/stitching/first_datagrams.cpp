#include "failover/stitching/first_datagrams.h"

#include <algorithm>

#include "failover/packets/stream_continuity.h"
#include "failover/stitching/arrival_spread.h"
#include "failover/stitching/sent_seams.h"
#include "failover/stitching/streak_places.h"

namespace ulvo {
namespace {

// The last datagram that carries media of the run that begins at `first`, up to the member's next loss of its own or
// the end of what it handed over: the member had every datagram from `first` up to that one.
const saved_buffer_with_hash* last_of_run(std::span<const saved_buffer_with_hash> packets,
                                          const saved_buffer_with_hash* first) {
  const saved_buffer_with_hash* last = first;
  for (auto packet = packets.begin() + (first - packets.data()) + 1; packet != packets.end(); ++packet) {
    if (follows_loss(*packet)) break;
    if (!is_null(*packet)) last = &*packet;
  }
  return last;
}

// Whether a datagram's time tells when its member had it, within the clump that it came in: not where its member's
// pace held it, which spreads that over as long as the member's thread starved.
bool came_when_its_time_says(const saved_buffer& record) { return record.held_ms == 0 && record.time_tells_arrival(); }

// Whether `earlier` of `own` reached the fastest member clearly after `later`: for all the clump that it came in, by
// more than `doubt_ms` after its member could have had `later`.
bool came_clearly_after(std::span<const saved_buffer_with_hash> own, std::span<const std::int64_t> own_clumps,
                        const saved_buffer_with_hash& earlier, const saved_buffer& later, std::int64_t doubt_ms) {
  const std::int64_t clump_ms = own_clumps[static_cast<std::size_t>(&earlier - own.data())];
  return earlier.record.arrival_at_fastest_ms() - clump_ms >= later.arrival_at_fastest_ms() + later.held_ms + doubt_ms;
}

}  // namespace

bool comes_right_before(std::span<const saved_buffer_with_hash> own, std::span<const std::int64_t> own_clumps,
                        std::span<const saved_buffer_with_hash> others, byte_view last_sent, std::int64_t doubt_ms) {
  const saved_buffer_with_hash* first = first_media(own);
  const saved_buffer_with_hash* next = first_media(others);
  if (first == nullptr || next == nullptr) return false;
  const auto next_at = others.begin() + (next - others.data());
  if (std::none_of(others.begin(), next_at + 1, follows_loss)) return false;
  const saved_buffer& record = first->record;
  const saved_buffer& later = next->record;
  if (came_clearly_after(own, own_clumps, *first, later, doubt_ms) || came_long_after_paced(record, later))
    return false;
  if (alone_goes_on_from(last_sent, later.raw_data.bytes(), record.raw_data.bytes())) return false;
  if (continues_stream(record.raw_data.bytes(), later.raw_data.bytes()) == true) return true;
  // A member that starved right after a loss of its own may have handed over a few datagrams after its first, all in
  // one clump, whose time tells little against the other's: where the last of them goes on into the other's, the
  // whole run lies right before that one, as only the end of a run can. A counter comes round once in sixteen, so
  // only where the times of the run and of the other's tell when their members had them: where a pace held them, a
  // run that lies hundreds of datagrams on may tie so by chance.
  const saved_buffer_with_hash* last = last_of_run(own, first);
  if (last == first || !came_when_its_time_says(record) || !came_when_its_time_says(last->record) ||
      !came_when_its_time_says(later))
    return false;
  return !came_clearly_after(own, own_clumps, *last, later, doubt_ms) &&
         continues_stream(last->record.raw_data.bytes(), later.raw_data.bytes()) == true;
}

bool comes_right_before(std::span<const saved_buffer_with_hash> own, std::span<const std::int64_t> own_clumps,
                        std::span<const saved_buffer_with_hash> others, const sent_history& sent,
                        std::int64_t doubt_ms) {
  if (!comes_right_before(own, own_clumps, others, sent.last_media_datagram(), doubt_ms)) return false;
  return !sent.alone_goes_on_into(first_media(others)->record, first_media(own)->record);
}

bool lies_in_loss_before(std::span<const saved_buffer_with_hash> own, std::span<const std::int64_t> own_clumps,
                         std::span<const saved_buffer_with_hash> others, const sent_history& sent,
                         std::int64_t doubt_ms) {
  const saved_buffer_with_hash* first = first_media(own);
  const saved_buffer_with_hash* next = first_media(others);
  if (first == nullptr || next == nullptr || !first_follows_loss(others)) return false;
  const saved_buffer& record = first->record;
  const saved_buffer& later = next->record;
  const std::int64_t clump_ms = own_clumps[static_cast<std::size_t>(first - own.data())];
  if (record.arrival_at_fastest_ms() - clump_ms >= later.arrival_at_fastest_ms() + later.held_ms + doubt_ms ||
      came_long_after_paced(record, later))
    return false;
  const byte_view bytes = record.raw_data.bytes();
  if (sent.last_media_datagram().empty() || continues_stream(sent.last_media_datagram(), bytes) != true ||
      !sent.is_continued_by(record))
    return false;
  const auto next_at = others.begin() + (next - others.data());
  for (auto packet = next_at; packet != others.end(); ++packet) {
    if (packet != next_at && follows_loss(*packet)) return false;
    if (const std::optional<bool> goes_on = continues_stream(bytes, packet->record.raw_data.bytes())) return *goes_on;
  }
  return false;
}

}  // namespace ulvo
