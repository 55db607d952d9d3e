#include "failover/group/table_replays.h"

#include "failover/group/replay_rules.h"

namespace ulvo {

// The counters of an earlier copy's table went on from it by less than a round, as in the first round of a loop, which
// brings these bytes again too, but there after the bytes that came before them in the round before, as the whole
// round comes again (see sent_tables::repeats_an_earlier_copy).
bool table_replays::repeats_a_copy_sent(const output_view& output, const member_place& member,
                                        const saved_buffer& record, std::uint64_t sent_at,
                                        std::uint64_t earlier_order) {
  return output.tables.repeats_its_last_copy(record, sent_at, earlier_order) ||
         (output.tables.repeats_an_earlier_copy(record, sent_at, earlier_order) &&
          replay_rules::came_after_another(member, record, earlier_order));
}

}  // namespace ulvo
