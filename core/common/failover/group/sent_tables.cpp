#include "failover/group/sent_tables.h"

#include <algorithm>
#include <optional>

#include "failover/group/guard_state.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/stream_position.h"
#include "failover/packets/table_sections.h"

namespace ulvo {

void sent_tables::note_tables(const saved_buffer& record, std::uint64_t position) {
  for (const std::uint16_t pid : record.sections.pids) {
    if (pid == ts_null_pid) break;
    if (const std::optional<std::uint8_t> counter = counter_of(record, pid))
      note_table(pid, *counter, record.arrival_at_fastest_ms(), position);
  }
}

std::optional<std::uint8_t> sent_tables::counter_of(const saved_buffer& record, std::uint16_t pid) {
  for (const std::uint8_t* packet : ts_packets(without_rtp_header(record.raw_data.bytes()))) {
    if (ts_get_pid(packet) == pid) return ts_get_cc(packet);
  }
  return std::nullopt;
}

void sent_tables::note_table(std::uint16_t pid, std::uint8_t counter, std::int64_t reached_fastest_ms,
                             std::uint64_t position) {
  table* noted = nullptr;
  for (table& known : tables_) {
    if (known.pid == pid) noted = &known;
  }
  if (noted == nullptr) {
    noted = &tables_[next_replaced_++ % tables_.size()];
    *noted = {.pid = pid};
  }
  noted->position = position;
  noted->copies[noted->copies_noted++ % kept_copies] = {
      .position = position, .reached_fastest_ms = reached_fastest_ms, .counter = counter};
}

// Only where its member lost datagrams since its own copy: else its counters on the table's PID tell a replay, and a
// table that comes round, as in a loop, passes on them. A multiplexer that sends a table twice in a row gives the
// second copy right after the first.
const sent_tables::table* sent_tables::lone_table_after_loss(const saved_buffer& record, std::uint64_t sent_at,
                                                             std::uint64_t earlier_order) const {
  if (earlier_order == 0 || record.last_after_loss <= earlier_order ||
      record.arrival_order <= earlier_order + just_before || sent_at <= unknown_at_)
    return nullptr;
  const std::optional<std::uint16_t> alone = table_alone(record.raw_data.bytes());
  if (!alone) return nullptr;
  for (const table& known : tables_) {
    if (known.pid == *alone) return &known;
  }
  return nullptr;
}

// A copy of a table in its time carries the counter after that of its last copy that went out; one with the same bytes
// comes round only once the counter has gone round, over sixteen copies, which would have gone out between. So these
// bytes are the old copy, handed over again.
bool sent_tables::repeats_its_last_copy(const saved_buffer& record, std::uint64_t sent_at,
                                        std::uint64_t earlier_order) const {
  const table* known = lone_table_after_loss(record, sent_at, earlier_order);
  return known != nullptr && known->position == sent_at;
}

// The same bytes come round only once the table's counter has gone round from them. The copies that went out since
// took it on by some packets of its PID in some time; the rest of the round, sixteen packets in all, would have had to
// come in the time since the last of them. Where that asks more than twice their pace, these bytes are the old copy,
// handed over again. A copy that lies further back than those kept still carries its counter: as a copy in its time,
// it would come that many packets after the last copy sent, however often the counter went round between; there the
// times that the copies reached the fastest member tell too little alone, as where a member catches up, so the count
// of datagrams sent since must tell the same at their pace in datagrams. The next counter after the last copy's is
// that of a copy in its time. A counter that stood still tells nothing.
bool sent_tables::repeats_an_earlier_copy(const saved_buffer& record, std::uint64_t sent_at,
                                          std::uint64_t earlier_order, std::uint64_t sent_count) const {
  constexpr std::int64_t packets_a_round = ts_cc_mask + 1;
  constexpr std::int64_t pace_beyond = 2;
  const table* known = lone_table_after_loss(record, sent_at, earlier_order);
  if (known == nullptr || known->position <= sent_at || known->copies_noted < 2) return false;
  const std::size_t kept = std::min(known->copies_noted, kept_copies);
  const copy* last = &known->copies[(known->copies_noted - 1) % kept_copies];
  const std::int64_t since_ms = record.arrival_at_fastest_ms() - last->reached_fastest_ms;
  std::int64_t packets = 0;
  for (std::size_t back = 1; back < kept; ++back) {
    const copy& later = known->copies[(known->copies_noted - back) % kept_copies];
    const copy& before = known->copies[(known->copies_noted - back - 1) % kept_copies];
    const std::int64_t step = (later.counter - before.counter) & ts_cc_mask;
    if (step == 0) return false;
    packets += step;
    if (before.position != sent_at) continue;
    const std::int64_t took_ms = last->reached_fastest_ms - before.reached_fastest_ms;
    return packets < packets_a_round && took_ms > 0 && since_ms >= 0 &&
           pace_beyond * since_ms * packets < (packets_a_round - packets) * took_ms;
  }
  const copy& oldest = known->copies[(known->copies_noted - kept) % kept_copies];
  if (kept < kept_copies || oldest.position <= sent_at) return false;
  const std::optional<std::uint8_t> counter = counter_of(record, known->pid);
  if (!counter) return false;
  const std::int64_t to_come = (*counter - last->counter) & ts_cc_mask;
  const std::int64_t took_ms = last->reached_fastest_ms - oldest.reached_fastest_ms;
  const auto took_sent = static_cast<std::int64_t>(last->position - oldest.position);
  const auto sent_since = static_cast<std::int64_t>(sent_count - last->position);
  return to_come > 1 && took_ms > 0 && since_ms >= 0 && sent_count >= last->position &&
         pace_beyond * since_ms * packets < to_come * took_ms &&
         pace_beyond * sent_since * packets < to_come * took_sent;
}

const sent_tables::table* sent_tables::known_table(std::uint16_t pid) const {
  for (const table& known : tables_) {
    if (known.pid == pid) return &known;
  }
  return nullptr;
}

std::optional<std::uint64_t> sent_tables::widest_pairing(const table& earlier, const table& later, std::uint8_t step) {
  std::uint64_t widest = 0;
  for (std::size_t back = 0; back < paired_copies; ++back) {
    const copy& own = copy_back(later, back);
    const std::uint8_t counter = (own.counter - step) & ts_cc_mask;
    bool paired = false;
    for (std::size_t other = 0; other < std::min(earlier.copies_noted, kept_copies) && !paired; ++other) {
      const copy& candidate = copy_back(earlier, other);
      if (candidate.counter != counter || candidate.position > own.position ||
          own.position - candidate.position > paired_within)
        continue;
      paired = true;
      widest = std::max(widest, own.position - candidate.position);
    }
    if (!paired) return std::nullopt;
  }
  return widest;
}

// Asked only of a datagram that no other rule dropped and no mark places: a few loops over the tables kept.
bool sent_tables::lies_before_last_by_paired_table(const saved_buffer& record, std::uint64_t sent_count) const {
  constexpr std::uint64_t spacings_beyond = 4;
  if (record.is_placed() || !record.raw_data || record.sections.unknown) return false;
  for (const std::uint16_t pid : record.sections.pids) {
    if (pid == ts_null_pid) break;
    const table* own = known_table(pid);
    const std::optional<std::uint8_t> counter = counter_of(record, pid);
    if (own == nullptr || !counter || own->copies_noted < paired_copies) continue;
    const copy& own_last = copy_back(*own, 0);
    // A datagram whose tables are not known may have carried its next copy.
    if (*counter != ((own_last.counter + 1) & ts_cc_mask) || unknown_at_ > own_last.position) continue;
    for (const table& other : tables_) {
      if (other.pid == pid || other.pid == ts_null_pid || other.copies_noted <= paired_copies) continue;
      const copy& other_last = copy_back(other, 0);
      if (other_last.position <= own_last.position || other_last.position > sent_count) continue;
      const auto step = static_cast<std::uint8_t>((*counter - other_last.counter) & ts_cc_mask);
      const std::optional<std::uint64_t> widest = widest_pairing(other, *own, step);
      if (widest && sent_count - other_last.position > spacings_beyond * (*widest + paired_within) &&
          record.arrival_at_fastest_ms() <= other_last.reached_fastest_ms + copy_arrival_spread_ms)
        return true;
    }
  }
  return false;
}

}  // namespace ulvo
