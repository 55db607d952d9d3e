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
// starts. Its member's classifier takes each packet as it reads them, for the log reads every such datagram of every
// member.
class table_reading {
 public:
  // Each packet but those of the null PID, in turn.
  [[gnu::always_inline]] void take(const std::uint8_t* packet, std::uint16_t pid) {
    if (!starts_a_section(packet) || sections_.unknown || sections_.holds(pid)) return;
    if (count_ == table_sections::most) {
      sections_.unknown = true;
      return;
    }
    sections_.pids[count_++] = pid;
  }

  // Of a datagram whose packets its member's classifier did not go through.
  static table_reading of(byte_view datagram) {
    table_reading reading;
    for (const std::uint8_t* packet : ts_packets(without_rtp_header(datagram))) {
      const std::uint16_t pid = ts_get_pid(packet);
      if (pid != ts_null_pid) reading.take(packet, pid);
    }
    return reading;
  }

  const table_sections& sections() const { return sections_; }

 private:
  table_sections sections_{.unknown = false};
  std::uint8_t count_ = 0;
};

}  // namespace ulvo
