// The two sets of rules that choose a rendition, on a clock that the test moves.
#include <gmock/gmock.h>

#include "session/adaptive/adaptive_logic.h"
#include "session/migration/migration_rules.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

constexpr std::uint32_t mbit = 1'000'000;
// The entries are not sorted and the lowest is in the middle, so steps have to be found by
// bitrate, not by index.
const std::vector<std::uint32_t> ladder{3 * mbit, 1 * mbit, 2 * mbit};

// The start is the highest rendition strictly below the initial bitrate: 2'000'000 gives 1 Mbit/s,
// 2'000'001 gives 2. The maximum is inclusive. Where nothing qualifies, as with an initial bitrate
// of 0 or a maximum of 1, the lowest rendition is used.
TEST(AdaptiveLogic, StartsBelowTheInitialBitrateAndWithinTheMaximum) {
  const std::pair<adaptive_settings, std::uint32_t> cases[] = {
      {{.initial_bitrate = 0}, 1 * mbit},
      {{.initial_bitrate = 2 * mbit}, 1 * mbit},
      {{.initial_bitrate = 2 * mbit + 1}, 2 * mbit},
      {{.initial_bitrate = 5 * mbit}, 3 * mbit},
      {{.max_bitrate = 2 * mbit, .initial_bitrate = 5 * mbit}, 2 * mbit},
      {{.max_bitrate = 1, .initial_bitrate = 5 * mbit}, 1 * mbit},
  };
  for (const auto& [settings, start] : cases) {
    EXPECT_EQ(adaptive_logic("s", ladder, 8000, settings).current_bitrate(), start) << settings.initial_bitrate;
  }
}

// Without a down_threshold_ms the limit is half of the third constructor argument, inclusive: for
// 8000, 4000 ms is trouble and 4001 is not. An explicit 100 replaces that half. With 999, even 0
// ms is no trouble.
TEST(AdaptiveLogic, SeesTroubleInALossOrInRepairsThatAreShortOfTime) {
  const adaptive_logic half("s", ladder, 8000, {});
  EXPECT_TRUE(half.down_time(true, 8000));
  EXPECT_TRUE(half.down_time(false, 4000));
  EXPECT_FALSE(half.down_time(false, 4001));
  EXPECT_FALSE(adaptive_logic("s", ladder, 8000, {.down_threshold_ms = 100}).down_time(false, 101));
  EXPECT_FALSE(adaptive_logic("s", ladder, 999, {}).down_time(false, 0));
}

TEST(AdaptiveLogic, FollowsAChangingNetwork) {
  struct moment {
    const char* story;
    std::int64_t after_ms;
    adaptive_measurement measured;
    sync_progress sync;
    std::uint32_t current_mbit;
    const char* target = nullptr;
    switch_mode mode = switch_mode::when_old_ends;
  };
  constexpr adaptive_measurement plenty{.bitrate = 4 * mbit};
  constexpr sync_progress synced{.ready = true, .synced = true};
  // The moments share one clock and one logic, so each builds on those before it. Going up takes
  // three good measurements; one only 600 ms after the last that counted is ignored. Once ready,
  // the step up may take 8000 + 1500 + 2000 = 11'500 ms, and a millisecond later it is taken as
  // done. Going down starts at once and then holds back the next step up: 17 + 1 + 1 = 19 s is too
  // early, 20 s is enough.
  const moment moments[] = {
      {"too little headroom", 0, {.bitrate = 3'150'000}, {}, 2},
      {"first attempt", 1000, plenty, {}, 2},
      {"too soon to count", 600, plenty, {}, 2},
      {"second attempt", 400, plenty, {}, 2},
      {"third attempt", 1000, plenty, {}, 2, "s.3000000.delayed"},
      {"no time-out before it is ready", 60'000, plenty, {}, 2, "s.3000000.delayed"},
      {"ready", 0, plenty, {.ready = true}, 2, "s.3000000.delayed"},
      {"at the time-out", 8000 + 1500 + 2000, plenty, {.ready = true}, 2, "s.3000000.delayed"},
      {"past it", 1, plenty, {.ready = true}, 3},
      {"2.6 Mbit/s carry a switch to 2", 0, {true, 2'600'000}, {}, 3, "s.2000000.delayed", switch_mode::when_ready},
      {"failure wins", 0, {}, {.ready = true, .synced = true, .failed = true}, 3},
      {"tries again", 0, {}, {}, 3, "s.2000000.delayed", switch_mode::when_ready},
      {"joined", 0, {}, synced, 2},
      {"first attempt", 17'000, plenty, {}, 2},
      {"second attempt", 1000, plenty, {}, 2},
      {"within the back-off, by now 20 s", 1000, plenty, {}, 2},
      {"after it", 1000, plenty, {}, 2, "s.3000000.delayed"},
      {"joined", 0, {}, synced, 3},
      {"2.5 Mbit/s do not", 0, {true, 2'500'000}, {}, 3, "s.1000000.delayed", switch_mode::when_ready},
      {"joined", 0, {}, synced, 1},
      {"nothing lower", 0, {true, 100}, {}, 1},
  };

  manual_clock clock;
  adaptive_logic logic("s", ladder, 8000, {.initial_bitrate = 3 * mbit});
  for (const moment& now : moments) {
    SCOPED_TRACE(::testing::Message() << &now - moments << ": " << now.story);
    clock.advance_ms(now.after_ms);
    logic.update(now.measured, now.sync);
    const adaptive_plan plan = logic.get_stream_names();
    ASSERT_EQ(logic.current_bitrate(), now.current_mbit * mbit);
    ASSERT_STREQ(plan.target ? plan.target->name.c_str() : nullptr, now.target);
    EXPECT_EQ(plan.mode, now.mode);
  }
}

TEST(AdaptiveLogic, HoldsAForcedStepThroughTrouble) {
  adaptive_logic logic("s", ladder, 8000, {});
  logic.force_bitrate(3 * mbit);
  EXPECT_EQ(logic.update({}), adaptive_state::syncing);
  EXPECT_EQ(logic.get_stream_names().current.bitrate_cap, 1'200'000U);
  EXPECT_TRUE(logic.get_stream_names().target->is_top);
  logic.update({}, {.synced = true});
  EXPECT_EQ(logic.update({.down_time = true}), adaptive_state::good);

  logic.force_bitrate(12'345);
  EXPECT_EQ(logic.update({.down_time = true}), adaptive_state::syncing);
  EXPECT_EQ(logic.get_stream_names().target->bitrate_cap, 0U);
}

TEST(MigrationRules, MoveOnDemandContentByItsRateAndByWhatIsStored) {
  struct check {
    const char* story;
    receive_statistics received;
    stored_range stored;
    std::string target;
  };
  // 100 packets a second make an interval of 400.
  const source_description description{.duration = {.duration_s = 10}, .position = {.content_length = 1'316'000}};
  // Moving down from 2 Mbit/s needs three things at once: more than 200 packets, which is half the
  // interval; a rate below 1'800'000, nine tenths of the bitrate; and no more stored than {1,
  // 600}. Each of the next three rows misses one of them by one and expects no move.
  const check checks[] = {
      {"slow and running dry", {.packets = 201, .bit_rate = 1'799'999}, {1, 600}, "low"},
      {"too early to tell", {.packets = 200, .bit_rate = 1'799'999}, {1, 600}, ""},
      {"enough stored", {.packets = 201, .bit_rate = 1'799'999}, {1, 601}, ""},
      {"nearly fast enough", {.packets = 201, .bit_rate = 1'800'000}, {1, 600}, ""},
      {"fast", {.bit_rate = 3 * mbit}, {}, "high"},
  };
  for (const check& tried : checks) {
    SCOPED_TRACE(tried.story);
    manual_clock clock;
    rendition_table renditions;
    // Index 1 makes "middle" the current rendition. "replaced" and "low" share a bitrate, and the
    // expected "low" shows that the later entry wins.
    renditions.assign({{"replaced", 1 * mbit}, {"middle", 2 * mbit}, {"high", 3 * mbit}, {"low", 1 * mbit}}, 1);
    migration_rules rules(renditions);
    rules.on_new_stream(description, false);

    EXPECT_EQ(rules.after_rate_check(tried.received, tried.stored).value_or(listed_rendition{}).name, tried.target);
    // After a check that moves nowhere the next is due in 500 ms, after one that chose a target in
    // 10'000 ms. The clock stops one millisecond short of that first.
    clock.advance_ms(tried.target.empty() ? 499 : 9999);
    EXPECT_FALSE(rules.is_rate_check_due());
    clock.advance_ms(1);
    EXPECT_TRUE(rules.is_rate_check_due());
  }
}

}  // namespace
}  // namespace ulvo::testing
