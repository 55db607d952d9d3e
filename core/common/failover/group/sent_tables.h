// Which datagram that went out carried the last copy of each table, by the PIDs whose sections it started: long after
// the output let go of that datagram's bytes, it tells a member's old copy of a table, handed over again with its bytes
// and counter and all, from the table's next copy, which carries the next counter. Used on the group's thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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
    for (const std::uint16_t pid : record.sections.pids) {
      if (pid == ts_null_pid) break;
      note_table(pid, position);
    }
  }

  // A single table alone, beside stuffing, with the very bytes of the datagram that went out at `sent_at`, which its
  // member delivered before as `earlier_order` and lost datagrams since, where that datagram carried the last copy of
  // the table that went out.
  bool repeats_its_last_copy(const saved_buffer& record, std::uint64_t sent_at, std::uint64_t earlier_order) const;

 private:
  struct table {
    std::uint16_t pid = ts_null_pid;
    std::uint64_t position = 0;  // Of the latest that went out with a section of it.
  };
  // A stream carries few tables; one that carries more forgets the oldest known, which then tells nothing.
  static constexpr std::size_t most_tables = 8;

  void note_table(std::uint16_t pid, std::uint64_t position);

  std::array<table, most_tables> tables_{};
  std::size_t next_replaced_ = 0;
  // The latest that went out whose sections are not known; 0 for none.
  std::uint64_t unknown_at_ = 0;
};

}  // namespace ulvo
