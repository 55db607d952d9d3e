#include "failover/stitching/clock_spans.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_map>

#include "failover/packets/clock_ticks.h"
#include "failover/packets/stream_position.h"
#include "failover/stitching/own_clocks.h"
#include "failover/stitching/streak_places.h"
#include "ts/packet/pcr.h"

namespace ulvo {
namespace {

constexpr classification_method method = classification_method::ts_content;
constexpr std::int64_t unknown = std::numeric_limits<std::int64_t>::max() / 4;
constexpr auto packet_bytes = static_cast<std::int64_t>(ts_packet_size);

// The bytes of transport stream that a datagram holds, without any header before its packets.
std::int64_t stream_bytes(const saved_buffer& record) {
  const auto size = static_cast<std::int64_t>(record.raw_data.bytes().size());
  return size / packet_bytes * packet_bytes;
}
std::int64_t pcr_of(const saved_buffer& record) {
  return static_cast<std::int64_t>(record.marks[method] / marks_per_pcr_tick % pcr_modulus_ticks);
}
// The bytes from the end of the PCR's packet to the end of the datagram.
std::int64_t bytes_after_pcr(const saved_buffer& record) {
  return static_cast<std::int64_t>(record.marks[method] % marks_per_pcr_tick);
}
sequence_and_index place_of(std::size_t sequence, std::size_t index) {
  return {.sequence = static_cast<std::uint16_t>(sequence), .index = static_cast<std::uint16_t>(index)};
}

// Where the streaks hold too few runs of their own: the rate that the members told with their datagrams that the
// clock places, where they all agree.
std::optional<clock_rate::range> told_by_members(std::span<const taken_streaks::streak> streaks) {
  std::optional<clock_rate::range> told;
  for (const taken_streaks::streak& streak : streaks) {
    for (const saved_buffer_with_hash& packet : streak.packets) {
      if (!packet.record.knows_rate_by_member() || !carries_own_pcr(packet.record)) continue;
      const member_rate rate = packet.record.rate_by_member();
      if (!rate.is_known()) continue;
      told = clock_rate::range{.slowest = std::min<double>(told ? told->slowest : rate.slowest, rate.slowest),
                               .fastest = std::max<double>(told ? told->fastest : rate.fastest, rate.fastest)};
    }
  }
  if (told && !rates_agree(told->fastest, told->slowest)) return std::nullopt;
  return told;
}

}  // namespace

const clock_rate& clock_rate::measure(std::span<const taken_streaks::streak> streaks) {
  for (const taken_streaks::streak& streak : streaks) {
    for (std::size_t index = 1; index < streak.packets.size(); ++index) {
      const saved_buffer& record = streak.packets[index].record;
      const saved_buffer& before = streak.packets[index - 1].record;
      if (!carries_own_pcr(record) || follows_loss(streak.packets[index]) || !before.is_placed() ||
          !before.marks.is_classified_by(method) || before.clock_pid != record.clock_pid)
        continue;
      const std::int64_t ran = ticks_between(pcr_of(before), pcr_of(record));
      const std::int64_t bytes = bytes_after_pcr(before) + stream_bytes(record) - bytes_after_pcr(record);
      if (ran <= 0 || bytes <= 0) {
        runs_.clear();
        continue;
      }
      take(pcr_of(record), static_cast<double>(bytes) / static_cast<double>(ran));
    }
  }
  return *this;
}

void clock_rate::take(std::int64_t ended_at_pcr, double rate) {
  if (std::ranges::any_of(runs_, [&](const run& each) { return each.ended_at_pcr == ended_at_pcr; })) return;
  std::erase_if(runs_, [&](const run& each) {
    const std::int64_t apart = ticks_between(each.ended_at_pcr, ended_at_pcr);
    return apart >= recognised_jump_ticks || apart <= -recognised_jump_ticks;
  });
  if (std::ranges::any_of(runs_, [&](const run& each) { return !rates_agree(each.rate, rate); })) runs_.clear();
  runs_.push_back({ended_at_pcr, rate});
}

std::optional<clock_rate::range> clock_rate::known() const {
  if (runs_.size() < 2) return std::nullopt;
  const auto [slowest, fastest] = std::ranges::minmax(runs_, {}, &run::rate);
  return range{slowest.rate, fastest.rate};
}

clock_spans::clock_spans(std::span<const taken_streaks::streak> streaks,
                         std::span<const sequence_alignment::sequence> sequences, const clock_rate& rate,
                         const std::optional<sent_clock>& sent) {
  std::optional<clock_rate::range> rates = rate.known();
  if (!rates) rates = told_by_members(streaks);
  if (!rates) return;
  // A streak that ends before its member's next PCR says nothing of how far its last datagrams may lie: the member's
  // next datagram, still in its queue, bounds them where it carries its own PCR and lies in its place. Where the
  // spans do not hold with those, as where the clock jumped right after a streak, they are made without.
  std::vector<const saved_buffer*> next_records;
  for (const taken_streaks::streak& streak : streaks) {
    const saved_buffer* next = streak.packets.empty() ? nullptr : streak.next_in_member();
    const bool bounds = next != nullptr && carries_own_pcr(*next) && !next->breaks_continuity &&
                        !next->takes_previous_out_of_place && stream_bytes(*next) > 0;
    next_records.push_back(bounds ? next : nullptr);
  }
  if (std::ranges::any_of(next_records, [](const saved_buffer* next) { return next != nullptr; }) &&
      span_over(streaks, sequences, *rates, sent, next_records))
    return;
  next_records.assign(streaks.size(), nullptr);
  span_over(streaks, sequences, *rates, sent, next_records);
}

bool clock_spans::span_over(std::span<const taken_streaks::streak> streaks,
                            std::span<const sequence_alignment::sequence> sequences, const clock_rate::range& rates,
                            const std::optional<sent_clock>& sent, std::span<const saved_buffer* const> next_records) {
  ends_.clear();
  // The streak's datagrams, and after them its member's next where that bounds them.
  const auto length_of = [&](std::size_t sequence) {
    return streaks[sequence].packets.size() + (next_records[sequence] != nullptr ? 1 : 0);
  };
  const auto record_at = [&](std::size_t sequence, std::size_t index) -> const saved_buffer& {
    const std::vector<saved_buffer_with_hash>& packets = streaks[sequence].packets;
    return index < packets.size() ? packets[index].record : *next_records[sequence];
  };
  struct anchor {
    sequence_and_index place;
    std::int64_t ticks;  // From the first anchor's PCR.
    std::int64_t bytes_after;
  };
  std::vector<anchor> anchors;
  std::int64_t smallest = unknown;
  std::uint16_t clock_pid = ts_null_pid;
  std::int64_t first_pcr = 0;
  for (std::size_t sequence = 0; sequence < streaks.size(); ++sequence) {
    for (std::size_t index = 0; index < length_of(sequence); ++index) {
      const saved_buffer& record = record_at(sequence, index);
      smallest = std::min(smallest, stream_bytes(record));
      if (!carries_own_pcr(record)) continue;
      if (anchors.empty()) clock_pid = record.clock_pid, first_pcr = pcr_of(record);
      if (record.clock_pid != clock_pid) return false;
      anchors.push_back({place_of(sequence, index), ticks_between(first_pcr, pcr_of(record)), bytes_after_pcr(record)});
    }
  }
  // The last sent stands for one more anchor, which bounds from below what came after it.
  const bool after_sent = sent && !anchors.empty() && sent->clock_pid == clock_pid;
  if (after_sent) anchors.push_back({.ticks = ticks_between(first_pcr, sent->pcr), .bytes_after = sent->bytes_after});
  if (anchors.size() < 2 || smallest < packet_bytes) return false;
  const auto [first, last] = std::ranges::minmax(anchors, {}, &anchor::ticks);
  const std::int64_t span_ticks = last.ticks - first.ticks;
  if (span_ticks >= recognised_jump_ticks ||
      (rates.fastest - rates.slowest) * static_cast<double>(span_ticks) >= static_cast<double>(packet_bytes))
    return false;

  ends_.resize(streaks.size());
  held_.resize(streaks.size());
  for (std::size_t sequence = 0; sequence < streaks.size(); ++sequence) {
    ends_[sequence].assign(length_of(sequence), {.earliest = -unknown, .latest = unknown});
    held_[sequence].clear();
    for (std::size_t index = 0; index < streaks[sequence].packets.size(); ++index)
      held_[sequence].push_back({stream_bytes(record_at(sequence, index)), sequences[sequence][index]});
  }
  // A PCR is exact to well within a packet's time at any rate a stream runs.
  const auto bounds_of = [&](const anchor& placed) {
    const auto ticks = static_cast<double>(placed.ticks);
    return end_bounds{
        .earliest = static_cast<std::int64_t>(std::floor(ticks * (ticks >= 0 ? rates.slowest : rates.fastest))) +
                    placed.bytes_after - packet_bytes,
        .latest = static_cast<std::int64_t>(std::ceil(ticks * (ticks >= 0 ? rates.fastest : rates.slowest))) +
                  placed.bytes_after + packet_bytes};
  };
  for (const anchor& placed : after_sent ? std::span(anchors).first(anchors.size() - 1) : std::span(anchors))
    ends_[placed.place.sequence][placed.place.index] = bounds_of(placed);
  // A member delivers in the stream's order: what it delivered after its copy of the last sent, with nothing between
  // that told a place, comes after it, but for one that it handed over again out of its place.
  if (after_sent) {
    const std::int64_t sent_ends = bounds_of(anchors.back()).earliest;
    for (std::size_t sequence = 0; sequence < streaks.size(); ++sequence) {
      const std::vector<saved_buffer_with_hash>& packets = streaks[sequence].packets;
      for (std::size_t index = 0; index < packets.size(); ++index) {
        const saved_buffer& record = packets[index].record;
        if (record.previous_place != sent->place || record.breaks_continuity || record.takes_previous_out_of_place)
          continue;
        end_bounds& ends = ends_[sequence][index];
        ends.earliest = std::max(ends.earliest,
                                 sent_ends + stream_bytes(record) + (record.lost_since_previous_place ? smallest : 0));
      }
    }
  }
  // The copies of a datagram end where it does. Null datagrams are all alike, and a datagram that a streak holds
  // twice could be either.
  std::unordered_map<std::uint64_t, std::vector<sequence_and_index>> copies;
  for (std::size_t sequence = 0; sequence < streaks.size(); ++sequence) {
    const std::vector<saved_buffer_with_hash>& packets = streaks[sequence].packets;
    for (std::size_t index = 0; index < packets.size(); ++index) {
      if (!is_null(packets[index])) copies[sequences[sequence][index]].push_back(place_of(sequence, index));
    }
  }
  std::erase_if(copies, [](const auto& entry) {
    const std::vector<sequence_and_index>& held = entry.second;
    return held.size() < 2 || std::ranges::adjacent_find(held, {}, &sequence_and_index::sequence) != held.end();
  });
  const auto narrow = [](end_bounds& ends, std::int64_t earliest, std::int64_t latest) {
    const bool narrowed = earliest > ends.earliest || latest < ends.latest;
    ends.earliest = std::max(ends.earliest, earliest);
    ends.latest = std::min(ends.latest, latest);
    return narrowed;
  };
  // A member's next datagram ends its own length later, and at least the smallest datagram's more after a loss. Each
  // round is sound as far as it gets, and a few reach all that copies tie.
  constexpr int rounds = 16;
  bool narrowed = true;
  for (int round = 0; narrowed && round < rounds; ++round) {
    narrowed = false;
    for (std::size_t sequence = 0; sequence < streaks.size(); ++sequence) {
      std::vector<end_bounds>& ends = ends_[sequence];
      for (std::size_t index = 1; index < ends.size(); ++index) {
        const saved_buffer& record = record_at(sequence, index);
        const std::int64_t step = stream_bytes(record) + (record.raw_data.flag_a() ? smallest : 0);
        const end_bounds before = ends[index - 1];
        const end_bounds after = ends[index];
        narrowed |= narrow(ends[index], before.earliest == -unknown ? -unknown : before.earliest + step, unknown);
        narrowed |= narrow(ends[index - 1], -unknown, after.latest == unknown ? unknown : after.latest - step);
      }
    }
    for (const auto& [hash, held] : copies) {
      end_bounds common{.earliest = -unknown, .latest = unknown};
      for (const sequence_and_index copy : held) {
        const end_bounds& ends = ends_[copy.sequence][copy.index];
        narrow(common, ends.earliest, ends.latest);
      }
      for (const sequence_and_index copy : held)
        narrowed |= narrow(ends_[copy.sequence][copy.index], common.earliest, common.latest);
    }
    // What the members delivered does not fit: the clock jumped, or the rate changed.
    for (const std::vector<end_bounds>& ends : ends_) {
      if (std::ranges::any_of(ends, [](const end_bounds& each) { return each.earliest > each.latest; })) {
        ends_.clear();
        return false;
      }
    }
  }
  return true;
}

std::optional<bool> clock_spans::lies_before(sequence_and_index first, sequence_and_index second) const {
  if (ends_.empty()) return std::nullopt;
  const end_bounds& one = ends_[first.sequence][first.index];
  const end_bounds& other = ends_[second.sequence][second.index];
  if (one.latest < other.earliest) return true;
  if (other.latest < one.earliest) return false;
  const held_datagram& one_held = held_[first.sequence][first.index];
  const held_datagram& other_held = held_[second.sequence][second.index];
  if (one_held.fingerprint == other_held.fingerprint) return std::nullopt;
  // Where one cannot end before the other begins, it lies after it; where neither can, the spans are wrong.
  const bool one_after = one.earliest > other.latest - other_held.bytes;
  const bool other_after = other.earliest > one.latest - one_held.bytes;
  if (one_after != other_after) return other_after;
  return std::nullopt;
}

std::optional<std::int64_t> clock_spans::most_between(sequence_and_index earlier, sequence_and_index later) const {
  if (ends_.empty() || earlier.sequence != later.sequence) return std::nullopt;
  const end_bounds& before = ends_[earlier.sequence][earlier.index];
  const end_bounds& after = ends_[later.sequence][later.index];
  if (before.earliest == -unknown || after.latest == unknown) return std::nullopt;
  return after.latest - held_[later.sequence][later.index].bytes - before.earliest;
}

}  // namespace ulvo
