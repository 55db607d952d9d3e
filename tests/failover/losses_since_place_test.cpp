// Whether a member lost something past its known place, asked again as its notes come and the oldest go: the answer
// is what the notes held at the time tell, whatever was asked before.
#include "failover/group/losses_since_place.h"

#include <gmock/gmock.h>

#include <boost/circular_buffer.hpp>
#include <cstdint>
#include <vector>

namespace ulvo::testing {
namespace {

// A step: the member delivers `delivered` (its next orders, the first of them after a loss where `after_loss`), then
// the guard asks about `place` through `through`, which the notes then held answer as `lost`.
struct step {
  std::uint64_t delivered = 0;
  bool after_loss = false;
  std::uint64_t place = 0;
  std::uint64_t through = 0;
  bool lost = false;
};

TEST(LossesSincePlace, TellsWhatTheNotesHoldAsTheyComeAndGo) {
  // The notes hold six; the member loses what lies before its orders 4, 11 and 13.
  const std::vector<step> steps{
      {.delivered = 3, .place = 1, .through = 3, .lost = false},
      {.delivered = 2, .after_loss = true, .place = 1, .through = 3, .lost = false},  // 1-5, a loss before 4.
      {.place = 1, .through = 4, .lost = true},
      {.place = 1, .through = 9, .lost = true},
      {.place = 4, .through = 5, .lost = false},                   // The place moved on, past that loss.
      {.place = 1, .through = 5, .lost = true},                    // And back.
      {.delivered = 3, .place = 1, .through = 5, .lost = true},    // 3-8: the loss before 4 is still noted.
      {.delivered = 2, .place = 1, .through = 10, .lost = false},  // 5-10: its note is gone.
      {.place = 1, .through = 4, .lost = false},
      {.delivered = 1, .after_loss = true, .place = 1, .through = 10, .lost = false},  // 6-11.
      {.place = 1, .through = 11, .lost = true},
      {.place = 11, .through = 20, .lost = false},
      {.delivered = 1, .place = 11, .through = 20, .lost = false},                      // 7-12.
      {.delivered = 1, .after_loss = true, .place = 11, .through = 12, .lost = false},  // 8-13.
      {.place = 11, .through = 13, .lost = true},
      {.place = 12, .through = 13, .lost = true},
      {.place = 13, .through = 13, .lost = false},
  };
  boost::circular_buffer<arrival_note> notes(6);
  losses_since_place losses;
  std::uint64_t next_order = 1;
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const step& each = steps[index];
    SCOPED_TRACE(index);
    for (std::uint64_t delivered = 0; delivered < each.delivered; ++delivered) {
      notes.push_back(arrival_note{.order = next_order, .lost_before = each.after_loss && delivered == 0});
      ++next_order;
    }
    EXPECT_EQ(losses.lost_between(notes, each.place, each.through), each.lost);
  }
}

}  // namespace
}  // namespace ulvo::testing
