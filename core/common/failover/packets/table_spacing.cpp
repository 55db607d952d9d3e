#include "failover/packets/table_spacing.h"

#include <utility>

#include "foundation/code_layout.h"

namespace ulvo {
namespace {

// Whether `gap` lies within an eighth of `spacing`.
template <typename Number>
bool within_an_eighth(Number gap, Number spacing) {
  return 8 * (gap > spacing ? gap - spacing : spacing - gap) <= spacing;
}

// Whether the two spacings agree with the shorter of them within an eighth: a table that missed a copy, or comes more
// often now, has none that tells.
template <typename Number, std::size_t count>
bool steady(const std::array<Number, count>& gaps) {
  Number shortest = gaps[0];
  for (const Number gap : gaps) {
    if (gap == 0) return false;
    shortest = gap < shortest ? gap : shortest;
  }
  return within_an_eighth(gaps[0], shortest) && within_an_eighth(gaps[1], shortest);
}

template <typename Number, std::size_t count>
void push(std::array<Number, count>& gaps, Number gap) {
  for (std::size_t index = count - 1; index > 0; --index) gaps[index] = gaps[index - 1];
  gaps[0] = gap;
}

}  // namespace

void table_spacing::take_loss() {
  for (table_pid& table : tables_) {
    // The latest copy stays known where the spacing is steady, to tell that copy handed over again, which nothing
    // else tells once the counters are taken afresh.
    const bool spaced = table.order != 0 && steady(table.gap_ms);
    table.before_loss = {
        .fingerprint = spaced ? table.fingerprint : 0, .arrival_ms = table.arrival_ms, .gap_ms = table.gap_ms[0]};
    table.order = table.inside_order = 0;
  }
}

ULVO_HOT std::uint64_t table_spacing::copy_out_of_time(std::uint16_t pid, std::uint64_t order, std::int64_t arrival_ms,
                                                       std::uint64_t fingerprint) {
  table_pid* found = nullptr;
  for (table_pid& table : tables_) {
    if (table.pid == pid && (table.order != 0 || table.gap_ms[0] != 0)) found = &table;
  }
  if (found == nullptr) {
    found = &tables_[next_replaced_++ % tables_.size()];
    *found = {.pid = pid};
  }
  table_pid& table = *found;
  if (table.before_loss.fingerprint != 0) [[unlikely]] {
    // The first copy since the loss: with the very bytes of the latest before it, counter and all, far inside the
    // spacing, it is that copy again; a copy in its time has the next counter. It leaves the spacing as it was.
    const table_pid::latest_before_loss before = std::exchange(table.before_loss, {});
    if (fingerprint == before.fingerprint && 4 * (arrival_ms - before.arrival_ms) < 3 * before.gap_ms) return order;
  }
  std::uint64_t out_of_time = 0;
  if (table.order != 0 && order > table.order) {
    std::int64_t gap_ms = arrival_ms - table.arrival_ms;
    std::uint64_t gap_orders = order - table.order;
    const bool spaced = steady(table.gap_ms) && steady(table.gap_orders);
    // Held until the next copy tells: a replay of an old copy may come as near the next copy's time as an eighth of
    // the spacing, while a copy in its time that comes early is taken as in its time once the next one differs.
    if (spaced && 8 * gap_ms < 7 * table.gap_ms[0] && 8 * gap_orders < 7 * table.gap_orders[0]) {
      table.inside_order = order;
      table.inside_ms = arrival_ms;
      table.inside_fingerprint = fingerprint;
      return 0;
    }
    if (table.inside_order != 0) {
      if (spaced && table.inside_fingerprint == fingerprint && within_an_eighth(gap_ms, table.gap_ms[0]) &&
          within_an_eighth(gap_orders, table.gap_orders[0])) {
        out_of_time = table.inside_order;
      } else {
        // The copy between was in its time after all, as where the table comes more often now.
        gap_ms = arrival_ms - table.inside_ms;
        gap_orders = order - table.inside_order;
      }
    }
    push(table.gap_ms, gap_ms);
    push(table.gap_orders, gap_orders);
  }
  table.order = order;
  table.arrival_ms = arrival_ms;
  table.fingerprint = fingerprint;
  table.inside_order = 0;
  return out_of_time;
}

}  // namespace ulvo
