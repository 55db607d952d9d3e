#include "failover/group/sent_tables.h"

#include <optional>

#include "failover/group/guard_state.h"
#include "failover/packets/table_sections.h"

namespace ulvo {

void sent_tables::note_table(std::uint16_t pid, std::uint64_t position) {
  for (table& known : tables_) {
    if (known.pid == pid) {
      known.position = position;
      return;
    }
  }
  tables_[next_replaced_++ % tables_.size()] = {.pid = pid, .position = position};
}

// A copy of a table in its time carries the counter after that of its last copy that went out; one with the same bytes
// comes round only once the counter has gone round, over sixteen copies, which would have gone out between. So these
// bytes are the old copy, handed over again. Only where its member lost datagrams since its own copy: else its
// counters on the table's PID tell a replay, and a table that comes round, as in a loop, passes on them. A multiplexer
// that sends a table twice in a row gives the second copy right after the first.
bool sent_tables::repeats_its_last_copy(const saved_buffer& record, std::uint64_t sent_at,
                                        std::uint64_t earlier_order) const {
  if (earlier_order == 0 || record.last_after_loss <= earlier_order ||
      record.arrival_order <= earlier_order + just_before || sent_at <= unknown_at_)
    return false;
  const std::optional<std::uint16_t> alone = table_alone(record.raw_data.bytes());
  if (!alone) return false;
  for (const table& known : tables_) {
    if (known.pid == *alone) return known.position == sent_at;
  }
  return false;
}

}  // namespace ulvo
