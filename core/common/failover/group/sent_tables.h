// Which datagrams that went out carried the latest copies of each table, by the PIDs whose sections they started, with
// the continuity counter of each and when it reached the fastest member: long after the output let go of their bytes,
// they tell a member's old copy of a table, handed over again with its bytes and counter and all, from the table's
// next copy, which carries the next counter. Used on the group's thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "failover/packets/saved_buffer.h"
#include "failover/packets/table_sections.h"
#include "ts/packet/ts_header.h"

namespace ulvo {

class sent_tables {
 public:
  // The datagram that went out at `position`, as its record tells the sections that it starts: one that tells no
  // place holds stuffing and filler alone.
  void note_sent(const saved_buffer& record, bool placing, std::uint64_t position) {
    if (!placing) return;
    if (record.sections.unknown) [[unlikely]] {
      unknown_at_ = position;
      return;
    }
    if (record.sections.pids[0] != ts_null_pid) [[unlikely]]
      note_tables(record, position);
  }

  // A single table alone, beside stuffing, with the very bytes of the datagram that went out at `sent_at`, which its
  // member delivered before as `earlier_order` and lost datagrams since, where that datagram carried the last copy of
  // the table that went out.
  bool repeats_its_last_copy(const saved_buffer& record, std::uint64_t sent_at, std::uint64_t earlier_order) const;
  // The same, where that datagram carried an earlier copy of the table: the copies that went out after it took its
  // counter on by less than a round, and the rest of the round would have had to come since the last of them at more
  // than twice the pace at which they came; for a copy further back than those kept, the packets from the last copy
  // sent to the record's own counter, at the pace of those kept, in time and in the `sent_count` datagrams sent.
  bool repeats_an_earlier_copy(const saved_buffer& record, std::uint64_t sent_at, std::uint64_t earlier_order,
                               std::uint64_t sent_count) const;
  // A copy of a table that no mark places, which goes on by its counter from the table's last copy that went out, and
  // which lies before the last sent by the copy of another table that went out since: a multiplexer that gives two
  // tables their copies together gives each copy of the one the same few datagrams after the other's, with the same
  // step between their counters, as each of the copies kept that went out showed. The other's copy that pairs with
  // this one by that step went out more than a few times that spacing before the last sent, so this one lies before
  // the last sent too. Its time only tells that it is no copy of a round of the counter on, sixteen copies later; a
  // member's starved thread or the sender's silence only makes it later. Where the multiplexer moves its tables apart
  // just there, a copy in its time is lost: a datagram lost costs less than one sent after a later one.
  bool lies_before_last_by_paired_table(const saved_buffer& record, std::uint64_t sent_count) const;

 private:
  struct copy {
    std::uint64_t position = 0;  // 0 where none is kept.
    std::int64_t reached_fastest_ms = 0;
    std::uint8_t counter = 0;  // Of the first packet of the table's PID in that datagram.
  };
  // Half a round of the counter: enough to tell its pace, and an older copy's bytes may have come round since.
  static constexpr std::size_t kept_copies = 8;
  // Pairs of copies that must agree before two tables count as given their copies together, and how far apart in
  // the output, at most, the two copies of a pair lie.
  static constexpr std::size_t paired_copies = 4;
  static constexpr std::uint64_t paired_within = 2;
  struct table {
    std::uint16_t pid = ts_null_pid;
    std::uint64_t position = 0;              // Of the latest that went out with a section of it.
    std::array<copy, kept_copies> copies{};  // The latest, the oldest given up first.
    std::size_t copies_noted = 0;
  };
  // A stream carries few tables; one that carries more forgets the oldest known, which then tells nothing.
  static constexpr std::size_t most_tables = 8;

  void note_tables(const saved_buffer& record, std::uint64_t position);
  void note_table(std::uint16_t pid, std::uint8_t counter, std::int64_t reached_fastest_ms, std::uint64_t position);
  // The counter of the first packet of `pid` in the record's datagram.
  static std::optional<std::uint8_t> counter_of(const saved_buffer& record, std::uint16_t pid);
  // The table that the record alone carries, where its member lost datagrams since its own copy as `earlier_order`,
  // and that is known; null otherwise.
  const table* lone_table_after_loss(const saved_buffer& record, std::uint64_t sent_at,
                                     std::uint64_t earlier_order) const;
  const table* known_table(std::uint16_t pid) const;
  static const copy& copy_back(const table& known, std::size_t back) {
    return known.copies[(known.copies_noted - 1 - back) % kept_copies];
  }
  // How far apart, at most, each of the last copies of `later` went out after the copy of `earlier` whose counter lies
  // `step` before its own; nothing where one of them has no such copy within paired_within before it.
  static std::optional<std::uint64_t> widest_pairing(const table& earlier, const table& later, std::uint8_t step);

  std::array<table, most_tables> tables_{};
  std::size_t next_replaced_ = 0;
  // The latest that went out whose sections are not known; 0 for none.
  std::uint64_t unknown_at_ = 0;
};

}  // namespace ulvo
