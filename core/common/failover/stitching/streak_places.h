// Where a datagram of a streak lies against its neighbours in that streak and against a datagram of another streak,
// as far as its member's order and losses tell. Used by the stitcher under the level's lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "failover/packets/datagram_hash.h"
#include "failover/packets/saved_buffer.h"
#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

// Its member lost what came right before it.
inline bool follows_loss(const saved_buffer_with_hash& packet) { return packet.record.raw_data.flag_a(); }
inline bool is_null(const saved_buffer_with_hash& packet) { return packet.hash == null_datagram_hash(); }

// The fingerprints of a streak's datagrams, in its order.
inline sequence_alignment::sequence hashes_of(std::span<const saved_buffer_with_hash> packets) {
  sequence_alignment::sequence hashes(packets.size());
  std::ranges::transform(packets, hashes.begin(), &saved_buffer_with_hash::hash);
  return hashes;
}
// The first datagram of the packets that is not a null datagram, or none.
const saved_buffer_with_hash* first_media(std::span<const saved_buffer_with_hash> packets);
// Whether the member of a streak lost what came right before its first datagram that carries media.
bool first_follows_loss(std::span<const saved_buffer_with_hash> packets);
// The next datagram of a streak that is not a null datagram, where the member lost nothing before it since `index`.
std::optional<std::size_t> neighbour_after(const std::vector<saved_buffer_with_hash>& packets, std::size_t index);
// The one before, likewise.
std::optional<std::size_t> neighbour_before(const std::vector<saved_buffer_with_hash>& packets, std::size_t index);
// The last null datagram that the member of a streak holds right after datagram `index`, having lost nothing since.
std::optional<std::size_t> last_null_right_after(const std::vector<saved_buffer_with_hash>& packets, std::size_t index);
// The first of those that it holds right before datagram `index`, likewise.
std::optional<std::size_t> first_null_right_before(const std::vector<saved_buffer_with_hash>& packets,
                                                   std::size_t index);
// The next datagram of a streak that is not a null datagram, across its member's losses, or none.
std::optional<std::size_t> next_media_after(const std::vector<saved_buffer_with_hash>& packets, std::size_t index);
// The last null datagram that a streak holds before datagram `index` with no other datagram between, across its
// member's losses, or none.
std::optional<std::size_t> last_null_before(const std::vector<saved_buffer_with_hash>& packets, std::size_t index);
// Whether the member of a streak lost what came right after datagram `index`, null datagrams aside: false where the
// streak ends before its next datagram, which may yet come.
bool lost_right_after(const std::vector<saved_buffer_with_hash>& packets, std::size_t index);
// Whether it lost what came right before datagram `index`, null datagrams aside.
bool lost_right_before(const std::vector<saved_buffer_with_hash>& packets, std::size_t index);
// Whether datagram `later` of a streak follows right after `earlier`, null datagrams aside, as far as its member
// tells: not where another lies between them, and surely where it lost nothing between them.
std::optional<bool> next_to(const std::vector<saved_buffer_with_hash>& packets, std::size_t earlier, std::size_t later);
// Whether the counters put `between`, a datagram of another streak, into the one loss that the streak shows from its
// datagram `earlier` on to `later`, nothing but null datagrams lying between those two: on a PID that `between`
// carries, the streak's counters break across that loss, and `between` goes on from the streak's last packet of the
// PID before the loss and its next goes on from `between`, each reached without another loss; `before_streak` is the
// datagram that its member had right before the streak, where one is known. Any more of the PID lost there would break
// the seams; only counters that came round sixteen packets on would fit `between` elsewhere. `trusted`, where given,
// tells whether the group trusts the two seams of the PID that place `between`: from the streak's datagram
// `left_off` (none where that is `before_streak`) into `between`, and from `between` into the streak's datagram `next`.
using seams_trusted = std::function<bool(std::optional<std::size_t> left_off, std::size_t next)>;
bool counted_into_loss(const std::vector<saved_buffer_with_hash>& packets, std::size_t earlier, byte_view between,
                       std::size_t later, byte_view before_streak, const seams_trusted& trusted = {});
// Whether datagram `index` of one streak lies before `other_index` of another, counted from the latest datagram
// before both that both hold, or else back from the earliest after both, or told by a streak that lost nothing up to
// that one and so holds every datagram between.
std::optional<bool> lies_before(const std::vector<saved_buffer_with_hash>& packets,
                                const sequence_alignment::sequence& hashes, std::size_t index,
                                const std::vector<saved_buffer_with_hash>& other_packets,
                                const sequence_alignment::sequence& other_hashes, std::size_t other_index);
// Whether datagram `earlier` of the streaks lies before `later` of another streak, as `lies_before` tells, or else as
// the members' own orders do, each being the stream's: where the run of datagrams that members hold as neighbours, back
// from `earlier`, first reaches one that the streak of `later` holds, and holds before it, `later` comes after the
// whole run; likewise where the run on from `later` first reaches one that the streak of `earlier` holds after it.
std::optional<bool> lies_before(std::span<const taken_streaks::streak> streaks,
                                std::span<const sequence_alignment::sequence> sequences, sequence_and_index earlier,
                                sequence_and_index later);

}  // namespace ulvo
