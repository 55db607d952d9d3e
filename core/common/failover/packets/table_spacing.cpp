#include "failover/packets/table_spacing.h"

#include <optional>

#include "failover/packets/datagrams.h"
#include "ts/packet/ts_header.h"

namespace ulvo {
namespace {

// The PID of a datagram whose packets, but for stuffing, each start a section on that one PID, as a table that a
// multiplexer gives datagrams of its own; nothing otherwise.
std::optional<std::uint16_t> table_alone(byte_view datagram) {
  std::optional<std::uint16_t> table;
  for (const std::uint8_t* packet : ts_packets(without_rtp_header(datagram))) {
    const std::uint16_t pid = ts_get_pid(packet);
    if (pid == ts_null_pid) continue;
    if ((table && *table != pid) || !ts_get_payload_unit_start(packet) || !ts_has_payload(packet)) return std::nullopt;
    // A unit of video or sound begins 00 00 01; a section follows a pointer field.
    const byte_view payload = ts_payload(packet);
    if (payload.size() >= 3 && payload[0] == 0x00 && payload[1] == 0x00 && payload[2] == 0x01) return std::nullopt;
    table = pid;
  }
  return table;
}

// Whether the two spacings agree within an eighth of the larger.
template <typename Number>
bool steady(const std::array<Number, 2>& gaps) {
  const Number larger = gaps[0] > gaps[1] ? gaps[0] : gaps[1];
  const Number smaller = gaps[0] > gaps[1] ? gaps[1] : gaps[0];
  return smaller > 0 && 8 * (larger - smaller) <= larger;
}

// Whether `gap` lies within an eighth of `spacing`.
template <typename Number>
bool near(Number gap, Number spacing) {
  return 8 * (gap > spacing ? gap - spacing : spacing - gap) <= spacing;
}

}  // namespace

std::uint64_t table_spacing::copy_out_of_time(byte_view datagram, std::uint64_t order, std::int64_t arrival_ms,
                                              std::uint64_t fingerprint, bool after_loss) {
  if (after_loss) {
    for (table_pid& table : tables_) table.order = table.inside_order = 0;
  }
  const std::optional<std::uint16_t> pid = table_alone(datagram);
  if (!pid) return 0;
  table_pid* found = nullptr;
  for (table_pid& table : tables_) {
    if (table.pid == *pid && (table.order != 0 || table.gap_ms[0] != 0)) found = &table;
  }
  if (found == nullptr) {
    found = &tables_[next_replaced_++ % tables_.size()];
    *found = {.pid = *pid};
  }
  table_pid& table = *found;
  std::uint64_t out_of_time = 0;
  if (table.order != 0 && order > table.order) {
    std::int64_t gap_ms = arrival_ms - table.arrival_ms;
    std::uint64_t gap_orders = order - table.order;
    const bool spaced = steady(table.gap_ms) && steady(table.gap_orders);
    if (spaced && 8 * gap_ms < 7 * table.gap_ms[0] && 8 * gap_orders < 7 * table.gap_orders[0]) {
      table.inside_order = order;
      table.inside_ms = arrival_ms;
      table.inside_fingerprint = fingerprint;
      return 0;
    }
    if (table.inside_order != 0) {
      if (spaced && table.inside_fingerprint == fingerprint && near(gap_ms, table.gap_ms[0]) &&
          near(gap_orders, table.gap_orders[0])) {
        out_of_time = table.inside_order;
      } else {
        // The copy between was in its time after all, as where the table comes more often now.
        gap_ms = arrival_ms - table.inside_ms;
        gap_orders = order - table.inside_order;
      }
    }
    table.gap_ms = {gap_ms, table.gap_ms[0]};
    table.gap_orders = {gap_orders, table.gap_orders[0]};
  }
  table.order = order;
  table.arrival_ms = arrival_ms;
  table.inside_order = 0;
  return out_of_time;
}

}  // namespace ulvo
