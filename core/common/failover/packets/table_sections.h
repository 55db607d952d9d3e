// The PIDs on which a datagram's packets start a section, as tables do: the group tells by them which copy of each
// table went out last. Read on the member's thread, which goes through the packets anyway.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"
#include "ts/packet/ts_header.h"

namespace ulvo {

struct table_sections {
  // A datagram of seven packets starts sections on few PIDs; the null PID marks a room left free.
  static constexpr std::size_t most = 4;
  std::array<std::uint16_t, most> pids{ts_null_pid, ts_null_pid, ts_null_pid, ts_null_pid};
  // It started sections on more PIDs than it holds, or was never read: which tables it carried is not known.
  bool unknown = true;

  bool holds(std::uint16_t pid) const {
    for (const std::uint16_t held : pids) {
      if (held == pid) return true;
    }
    return false;
  }
};

// The PID of a datagram whose packets, but for stuffing, each start a section on that one PID, as a table that a
// multiplexer gives datagrams of its own; nothing otherwise.
ULVO_HOT inline std::optional<std::uint16_t> table_alone(byte_view datagram) {
  std::optional<std::uint16_t> table;
  for (const std::uint8_t* packet : ts_packets(without_rtp_header(datagram))) {
    const std::uint16_t pid = ts_get_pid(packet);
    if (pid == ts_null_pid) continue;
    if ((table && *table != pid) || !starts_a_section(packet)) return std::nullopt;
    table = pid;
  }
  return table;
}

// What a member's arrival log reads of the tables in a datagram that tells a place: the PIDs whose sections it
// starts, and its table_alone, in one pass over its packets, for it reads every such datagram of every member.
struct table_reading {
  table_sections sections;
  std::optional<std::uint16_t> alone;

  ULVO_HOT static table_reading of(byte_view datagram) {
    table_reading reading{.sections = {.unknown = false}};
    std::size_t count = 0;
    bool may_be_alone = true;
    for (const std::uint8_t* packet : ts_packets(without_rtp_header(datagram))) {
      const std::uint16_t pid = ts_get_pid(packet);
      if (pid == ts_null_pid) continue;
      const bool section = starts_a_section(packet);
      if (may_be_alone) {
        may_be_alone = section && (!reading.alone || *reading.alone == pid);
        if (may_be_alone) reading.alone = pid;
      }
      if (!section || reading.sections.holds(pid)) continue;
      // Sections on more PIDs than it holds leave no table alone.
      if (count == table_sections::most) {
        reading.sections.unknown = true;
        break;
      }
      reading.sections.pids[count++] = pid;
    }
    if (!may_be_alone) reading.alone.reset();
    return reading;
  }
};

}  // namespace ulvo
