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
         (output.tables.repeats_an_earlier_copy(record, sent_at, earlier_order, output.sent_count) &&
          replay_rules::came_after_another(member, record, earlier_order));
}

bool table_replays::again_before_their_next(const output_view& output, const member_place& member,
                                            const saved_buffer& record, std::uint64_t sent_at,
                                            const arrival_note* earlier) {
  return earlier != nullptr &&
         (replay_rules::tables_again_right_after_their_last(output, member, record, earlier->order) ||
          repeats_a_copy_sent(output, member, record, sent_at, earlier->order));
}

}  // namespace ulvo
