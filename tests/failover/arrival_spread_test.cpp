// When two datagrams' arrivals alone place one before the other, as where members hand over late or in clumps.
#include "failover/stitching/arrival_spread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace ulvo::testing {
namespace {

struct copy_came {
  std::int64_t report_time;
  std::int64_t lateness_ms = 0;
  std::int64_t held_ms = 0;
};

saved_buffer record(const copy_came& came) {
  saved_buffer record;
  record.report_time = came.report_time;
  record.lateness_ms = came.lateness_ms;
  record.held_ms = came.held_ms;
  return record;
}

struct spread_case {
  std::string name;
  copy_came earlier;
  copy_came later;
  std::int64_t later_clumped_ms;
  bool beyond;
};

class ArrivalSpread : public ::testing::TestWithParam<spread_case> {};

TEST_P(ArrivalSpread, PlacesOnlyBeyondEveryTimeThatEitherMayHaveCome) {
  const spread_case& given = GetParam();
  EXPECT_EQ(came_beyond_spread(record(given.earlier), record(given.later), given.later_clumped_ms), given.beyond);
  // Whatever places the one first never places the other first.
  EXPECT_FALSE(came_beyond_spread(record(given.later), record(given.earlier), 0));
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, ArrivalSpread,
    ::testing::Values(spread_case{"Apart", {1'000}, {1'060}, 0, true},
                      spread_case{"WithinTheSpreadOfCopies", {1'000}, {1'040}, 0, false},
                      spread_case{"BeyondAllTheTimeThatTheEarlierWasHeld", {1'000, 0, 20}, {1'080}, 0, true},
                      spread_case{"NotBeyondTheStartOfTheLatersClump", {1'000}, {1'060}, 20, false},
                      spread_case{"ByALatenessMisjudgedAgainstAMemberThatHeld", {1'000, 80}, {1'030, 0, 900}, 0, false},
                      spread_case{"ByALatenessOfTheMemberThatHeldTheEarlier", {1'000, 80, 10}, {1'030}, 0, false},
                      spread_case{"HeldAndApartByEitherTime", {1'000, 80, 15}, {1'070, 0, 900}, 0, true}),
    [](const ::testing::TestParamInfo<spread_case>& info) { return info.param.name; });

// A member whose thread starved times what it held by its pace, which counts the stream's own clock on from when it
// was last in step: what came long after that time, by its lateness and as it came, does not lie right before it.
// Within a clump's hold and the spread of copies it may; and a time that tells nothing, or a datagram not held, which
// its member may have had as late as it handed it over, places nothing so.
TEST(ArrivalSpread, PlacesADatagramLongAfterAPacedOneOnlyWhereItsTimeTellsWhenItCame) {
  saved_buffer unplaced = record({5'000});
  unplaced.came_after_hand_over_ms = std::numeric_limits<std::uint8_t>::max();
  const struct {
    const char* name;
    saved_buffer record;
    copy_came paced;
    bool long_after;
  } cases[] = {
      {"came long after the pace", record({1'200}), {1'000, 0, 1'600}, true},
      {"paced long after the pace", record({1'200, 0, 400}), {1'000, 0, 1'600}, true},
      {"within a clump and the spread of copies", record({1'150}), {1'000, 0, 1'600}, false},
      {"long after only by the paced member's lateness", record({1'120}), {1'000, 80, 1'600}, false},
      {"its time tells nothing", unplaced, {1'000, 0, 1'600}, false},
      {"the other was not held", record({1'200}), {1'000}, false},
  };
  for (const auto& [name, later, paced, long_after] : cases)
    EXPECT_EQ(came_long_after_paced(later, record(paced)), long_after) << name;
}

}  // namespace
}  // namespace ulvo::testing
