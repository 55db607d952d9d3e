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

  ULVO_HOT static table_sections of(byte_view datagram) {
    table_sections sections{.unknown = false};
    std::size_t count = 0;
    for (const std::uint8_t* packet : ts_packets(without_rtp_header(datagram))) {
      const std::uint16_t pid = ts_get_pid(packet);
      if (pid == ts_null_pid || !starts_a_section(packet) || sections.holds(pid)) continue;
      if (count == most) {
        sections.unknown = true;
        break;
      }
      sections.pids[count++] = pid;
    }
    return sections;
  }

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

}  // namespace ulvo
