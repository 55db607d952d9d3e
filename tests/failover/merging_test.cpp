// Hitless merging: whatever the paths lose, the output is the stream that was sent.
#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <utility>

#include "failover/packets/datagram_hash.h"
#include "failover/packets/stream_continuity.h"
#include "failover/packets/stream_position.h"
#include "group_rig.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

constexpr std::int64_t latency_ms = 500;
// Merging starts with the first verdict, three seconds after the level was made.
constexpr std::int64_t merging_from_ms = 3100;

bool is_stuffing(const byte_vector& datagram) { return datagram_hash(datagram) == null_datagram_hash(); }

// Each path loses about 2 % until the first of them goes down. Two losses are never neighbours, stuffing aside: a
// stream without sequence numbers does not always tell their order.
void scatter_losses(std::vector<member_path>& paths, std::uint32_t seed, std::int64_t from_ms = merging_from_ms) {
  const datagram_list& datagrams = clip_datagrams();
  const std::int64_t until_ms =
      std::min(std::ranges::min(paths, {}, &member_path::down_from_ms).down_from_ms, send_time_ms(datagrams.size())) -
      50;
  std::mt19937 random(seed);
  bool after_loss = false;
  for (std::size_t index = index_at(from_ms); index < index_at(until_ms); ++index) {
    if (is_stuffing(datagrams[index])) continue;
    const std::size_t path = random() % 50;
    after_loss = !after_loss && path < paths.size();
    if (after_loss) paths[path].lost.insert(index);
  }
}

// Stuffing is left out: one null datagram is as good as another.
::testing::AssertionResult has_each_once(const group_rig& rig, const datagram_list& sent,
                                         const std::set<std::size_t>& except = {}) {
  std::size_t expected = 0;
  const auto skip_stuffing = [&] {
    while (expected < sent.size() && (is_stuffing(sent[expected]) || except.contains(expected))) ++expected;
  };
  for (const group_rig::output_packet& packet : rig.output()) {
    if (is_stuffing(sent.at(packet.data.sequence))) continue;
    skip_stuffing();
    if (packet.data.sequence != expected || !same_bytes(packet.data.payload.bytes(), sent[expected])) {
      return ::testing::AssertionFailure() << "datagram " << packet.data.sequence << " came in place of " << expected;
    }
    ++expected;
  }
  skip_stuffing();
  return expected == sent.size() ? ::testing::AssertionSuccess()
                                 : ::testing::AssertionFailure() << "ended at " << expected;
}

// Nothing came twice or after a later datagram, stuffing aside.
::testing::AssertionResult in_order(const group_rig& rig, const datagram_list& sent) {
  std::vector<std::size_t> media = rig.output_indices();
  std::erase_if(media, [&](std::size_t index) { return is_stuffing(sent[index]); });
  const auto turn = std::ranges::adjacent_find(media, std::greater_equal());
  if (turn == media.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << *std::next(turn) << " after " << *turn;
}

// Plays `sent` to a group of members over `paths` at that latency, checks that nothing came twice or after a later
// datagram, and gives the datagrams that went out.
std::vector<std::size_t> played_in_order(std::span<const member_path> paths, const datagram_list& sent,
                                         std::int64_t latency_ms) {
  group_rig rig(failover_mode::merge_all, latency_ms);
  for (const member_path& path : paths) rig.join(path);
  rig.play(sent);
  EXPECT_TRUE(in_order(rig, sent));
  return rig.output_indices();
}

// Plays the paths at a latency of a second and checks that each datagram went out once, in order.
void expect_each_once_in_order(std::span<const member_path> paths, const datagram_list& sent) {
  group_rig rig(failover_mode::merge_all, 1000);
  for (const member_path& path : paths) rig.join(path);
  rig.play(sent);
  EXPECT_TRUE(has_each_once(rig, sent));
  EXPECT_TRUE(in_order(rig, sent));
}

std::int64_t worst_timing_error_ms(const group_rig& rig, std::int64_t latency) {
  std::int64_t worst = 0;
  for (const group_rig::output_packet& packet : rig.output()) {
    worst = std::max(worst, std::abs(packet.time_ms - send_time_ms(packet.data.sequence) - latency));
  }
  return worst;
}

TEST(Merging, RtpCopiesGiveEachPacketOnceAndOneLatencyAfterTheFasterPath) {
  const struct {
    const char* name;
    rtp_numbering numbering;
    std::vector<member_path> paths{{}, {.delay_ms = 40}};
  } cases[] = {
      {"from zero", {.first_sequence = 0, .first_timestamp = 0}},
      {"sequence wraps within one time stamp", {.first_sequence = 65536 - 2005, .packets_per_timestamp = 200}},
      {"time stamp wraps", {.first_timestamp = 0U - 5 * 90'000}},
      {"the faster dies", {}, {{.down_from_ms = 5000}, {.delay_ms = 40}}},
  };
  for (auto [name, numbering, paths] : cases) {
    SCOPED_TRACE(name);
    scatter_losses(paths, 1);
    // With sequence numbers, neighbours may be lost too.
    paths[0].lost.insert({1500, 1501, 1503});
    paths[1].lost.insert(1502);
    for (const std::size_t index : paths[0].lost) paths[1].lost.erase(index);
    const datagram_list sent = in_rtp(clip_datagrams(), numbering);
    group_rig rig(failover_mode::merge_rtp, latency_ms);
    for (const member_path& path : paths) rig.join(path);

    rig.play(sent);

    EXPECT_TRUE(has_each_once(rig, sent));
    EXPECT_LE(worst_timing_error_ms(rig, latency_ms), 1);
    EXPECT_EQ(rig.packets_from("a") + rig.packets_from("b"), sent.size());
    EXPECT_GE(rig.packets_from("b"), paths[0].lost.size());
    EXPECT_EQ(rig.group().counters().lost_packets, 0U);
    EXPECT_TRUE(rig.group().all_levels_rtp_classified());
  }
}

TEST(Merging, PlainTransportStreamsGiveEachPacketOnce) {
  const struct {
    const char* name;
    std::vector<member_path> paths;
  } cases[] = {
      {"level", {{}, {}}},
      {"the second is late", {{}, {.delay_ms = 40}}},
      {"three", {{}, {.delay_ms = 90}, {.delay_ms = 25}}},
      {"the faster dies", {{.down_from_ms = 6000}, {.delay_ms = 40}}},
      {"the faster is away for a while", {{.down_from_ms = 6000, .down_until_ms = 6700}, {.delay_ms = 40}}},
  };
  for (std::uint32_t seed = 1; auto [name, paths] : cases) {
    SCOPED_TRACE(name);
    scatter_losses(paths, seed++);
    group_rig rig(failover_mode::merge_all, latency_ms);
    for (const member_path& path : paths) rig.join(path);

    rig.play(clip_datagrams());

    EXPECT_TRUE(has_each_once(rig, clip_datagrams()));
    EXPECT_GT(rig.group().sum_of_level_counters().stitched_packets, 0U);
  }
}

// The slower path loses a burst while the level puts a stretch of the stream in order by content: what the faster
// path delivered of it is all sent.
TEST(Merging, ABurstOnTheSlowerPathCostsNothing) {
  member_path slower{.delay_ms = 46};
  for (std::size_t index = 1622; index <= 1629; ++index) slower.lost.insert(index);
  for (std::size_t index = 1719; index <= 1744; ++index) slower.lost.insert(index);
  group_rig rig(failover_mode::merge_all, latency_ms);
  rig.join();
  rig.join(slower);

  rig.play(clip_datagrams());

  EXPECT_TRUE(has_each_once(rig, clip_datagrams()));
}

// Of three members, the fastest hands over again a datagram of stuffing that it delivered a few hundred ms before,
// right after the last datagram it has before a burst of its own: its count sets that copy where the stream's next
// datagram lies, which the other two have there. That datagram still goes out, from them.
TEST(Merging, StuffingHandedOverAgainBeforeALossLeavesTheNextDatagramToTheMembersThatAgree) {
  const datagram_list& sent = clip_datagrams();
  std::size_t first_lost = index_at(6000);
  while (is_stuffing(sent[first_lost]) || is_stuffing(sent[first_lost - 1])) ++first_lost;
  std::size_t stuffing = index_at(5600);
  while (!is_stuffing(sent[stuffing])) --stuffing;
  member_path replaying;
  for (std::size_t index = first_lost; index < first_lost + 30; ++index) replaying.lost.insert(index);
  replaying.replays.emplace(first_lost + 10, stuffing);
  group_rig rig(failover_mode::merge_all, latency_ms);
  rig.join(replaying);
  rig.join({.delay_ms = 20});
  rig.join({.delay_ms = 40});

  rig.play(sent);

  EXPECT_TRUE(has_each_once(rig, sent));
}

// Of two members that lose nothing, the fastest hands over again, right after a datagram that stuffing follows, one of
// video that it delivered a second before, whose counters happen to go on from that datagram: its count sets the copy
// at the stuffing's place, and the stuffing, which tells nothing against it, at the place of the datagram after, one
// place on. The two members offer other bytes at each of those places. The copy drops, and what the slower member has
// there still goes out.
TEST(Merging, ACopyCountedInByChanceLeavesThePlacesAfterItToTheOtherMember) {
  const datagram_list& sent = clip_datagrams();
  constexpr std::size_t after = 1937;
  constexpr std::size_t copied = 1264;
  ASSERT_TRUE(is_stuffing(sent[after + 1]));
  ASSERT_EQ(continues_stream(sent[after], sent[copied]), true);
  member_path replaying;
  replaying.replays.emplace(after, copied);
  group_rig rig(failover_mode::merge_all, 1000);
  rig.join(replaying);
  rig.join({.delay_ms = 20});

  rig.play(sent);

  EXPECT_TRUE(has_each_once(rig, sent));
}

// Over filler data, the slower member hands over again, within a loss of the faster one, a datagram that it delivered
// a second before, whose bytes the stream carries again three datagrams on, past two of filler. Its member's counters
// take the copy for out of its place; the copy drops, and what the stream carries there goes out once, in order.
TEST(Merging, ACopyWhoseBytesComeRoundPastFillerRightAfterItDrops) {
  const datagram_list& sent = clip_datagrams("filler.ts");
  constexpr std::size_t after = 1567;
  constexpr std::size_t copied = 1205;
  constexpr std::size_t again = 1570;
  ASSERT_TRUE(same_bytes(sent[copied], sent[again]));
  for (std::size_t between = after + 1; between < again; ++between) ASSERT_TRUE(is_filler_data(sent[between]));
  member_path losing;
  for (std::size_t index = after; index <= after + 7; ++index) losing.lost.insert(index);
  member_path replaying{.delay_ms = 20};
  replaying.replays.emplace(after, copied);
  group_rig rig(failover_mode::merge_all, 1000);
  rig.join(losing);
  rig.join(replaying);

  rig.play(sent);

  EXPECT_TRUE(has_each_once(rig, sent));
}

// Of three members over filler data, the fastest hands over again, within a loss of its own, a datagram that ends a
// unit of filler, whose bytes the stream carries again in that loss. Nothing of its own tells its place, and stitching
// takes it for the others' copy of those bytes, which the last check then drops: the others' copy, which lies between
// the datagrams of its place, goes out in its stead.
TEST(Merging, WhereAReplayInALossOfItsMemberTakesThePlaceOfTheSameBytesTheOthersCopyGoesOut) {
  const datagram_list& sent = clip_datagrams("filler.ts");
  constexpr std::size_t first_lost = 1561;
  constexpr std::size_t copied = 1249;
  constexpr std::size_t same_bytes_at = 1567;
  ASSERT_TRUE(same_bytes(sent[copied], sent[same_bytes_at]));
  member_path replaying;
  for (std::size_t index = first_lost; index <= 1575; ++index) replaying.lost.insert(index);
  replaying.replays.emplace(first_lost, copied);
  const member_path paths[] = {replaying, {.delay_ms = 20}, {.delay_ms = 40}};

  expect_each_once_in_order(paths, sent);
}

// Of three members over filler data, the fastest lost a stretch, and the second hands over again, right after a
// datagram that ends a unit of filler, one whose counters go on from before that one by chance. The next datagram,
// which ends a unit too, lies after the same datagram in the third member's order as in the stream: it is the same
// datagram in both, and what both have before it goes out.
TEST(Merging, TheEndOfFillerAfterAReplayWhoseCountersWentOnByChanceIsTheOthersCopy) {
  const datagram_list& sent = clip_datagrams("filler.ts");
  constexpr std::size_t replayed_after = 2253;
  member_path losing;
  for (std::size_t index = 2226; index <= 2255; ++index) losing.lost.insert(index);
  member_path replaying{.delay_ms = 20};
  replaying.replays.emplace(replayed_after, 1787);
  const member_path paths[] = {losing, replaying, {.delay_ms = 40}};

  expect_each_once_in_order(paths, sent);
}

// Within a loss of the faster member, it hands over twice in a row a datagram of video that it delivered 1.4 s before,
// whose counters are exactly those of the stream's next datagram there. Each of the two copies drops, as its member
// had those bytes lately after other bytes, and the slower member's datagram at that place goes out once, in order.
TEST(Merging, TwoCopiesInARowOfADatagramHandedOverAgainDrop) {
  const datagram_list& sent = clip_datagrams();
  constexpr std::size_t first_lost = 1576;
  constexpr std::size_t copied = 1053;
  ASSERT_EQ(continues_stream(sent[first_lost - 1], sent[copied]), true);
  member_path replaying;
  for (std::size_t index = first_lost; index <= 1626; ++index) replaying.lost.insert(index);
  replaying.replays.emplace(first_lost, copied);
  replaying.replays.emplace(1624, copied);
  group_rig rig(failover_mode::merge_all, 1000);
  rig.join(replaying);
  rig.join({.delay_ms = 20});

  rig.play(sent);

  EXPECT_TRUE(has_each_once(rig, sent));
  EXPECT_TRUE(in_order(rig, sent));
}

// Over filler data, the faster member loses a stretch and hands over again, within it, a datagram that it delivered
// some 270 datagrams before, whose bytes followed there those of the last datagram before the loss: its counters go on
// from that one, and the slower member's datagram at the place, whose own bytes came round too, seemed the replay. It
// goes out all the same, for the slower member goes on from it with bytes new to it; the copy drops. (The faster
// member's earlier replay is part of the run where this showed: without it the copy never reached that choice.)
TEST(Merging, ADatagramThatItsMemberGoesOnFromWithNewBytesOutweighsAReplayAfterTheSameBytes) {
  const datagram_list& sent = clip_datagrams("filler.ts");
  constexpr std::size_t last_before_loss = 3195;
  constexpr std::size_t copied = 2923;
  ASSERT_TRUE(same_bytes(sent[copied - 1], sent[last_before_loss]));
  ASSERT_FALSE(same_bytes(sent[copied], sent[last_before_loss + 1]));
  member_path losing;
  for (std::size_t index = last_before_loss + 1; index <= 3229; ++index) losing.lost.insert(index);
  losing.replays.emplace(3221, copied);
  losing.replays.emplace(2194, 1938);
  member_path slower{.delay_ms = 20};
  group_rig rig(failover_mode::merge_all, 1000);
  rig.join(losing);
  rig.join(slower);

  rig.play(sent);

  EXPECT_TRUE(has_each_once(rig, sent));
  EXPECT_TRUE(in_order(rig, sent));
}

// Where the source itself falls behind, every path slowing down alike by more than twice the latency, no member is
// late against another: the level still waits a latency for the slower member's copies, and takes from it what the
// faster one lost, once each and in order.
TEST(Merging, ASourceThatFallsBehindCostsNothing) {
  member_path faster{.growth_from_ms = 3500, .growth_ms_per_s = 600, .longest_growth_ms = 2 * latency_ms + 1500};
  for (std::size_t index = index_at(6000); index < index_at(6100); ++index) faster.lost.insert(index);
  member_path slower = faster;
  slower.delay_ms = 20;
  slower.lost.clear();
  for (std::size_t index = index_at(8500); index < index_at(8550); ++index) slower.lost.insert(index);
  group_rig rig(failover_mode::merge_all, latency_ms);
  rig.join(faster);
  rig.join(slower);

  rig.play(clip_datagrams());

  EXPECT_TRUE(has_each_once(rig, clip_datagrams()));
  EXPECT_EQ(rig.group().counters().copies_dropped, 0U);
}

// A stream of mostly stuffing carries its tables every 100 ms, and with their continuity counters they come round to
// the same bytes every 1.6 s. Where each path loses a different copy of such a datagram, the copies that the paths
// have left are 1.6 s apart, within the span that the level compares, and the level must still see that the paths
// carry the same stream.
TEST(Merging, BurstsOverBothCopiesOfADatagramThatRecursCostNothing) {
  datagram_list sent = clip_datagrams("nulls.ts");
  std::map<std::uint64_t, std::size_t> copies;
  for (const byte_vector& datagram : sent) ++copies[datagram_hash(datagram)];
  std::size_t first = index_at(6000);
  while (ts_get_pid(sent[first].data()) != ts_pat_pid || copies[datagram_hash(sent[first])] != 1) ++first;
  std::size_t second = first + index_at(1600);
  while (!is_stuffing(sent[second])) ++second;
  sent[second] = sent[first];
  member_path losing_the_second;
  member_path losing_the_first;
  for (std::size_t index = first - 20; index <= first + 30; ++index) losing_the_first.lost.insert(index);
  for (std::size_t index = second - 20; index <= second + 30; ++index) losing_the_second.lost.insert(index);
  group_rig rig(failover_mode::merge_all, 1000);
  rig.join(losing_the_second);
  rig.join(losing_the_first);

  rig.play(sent);

  EXPECT_TRUE(has_each_once(rig, sent));
}

enum class bursts_on { faster_path, slower_path, either_path };

struct burst_sweep {
  const char* name;
  std::size_t members;
  bursts_on where;
  bool in_rtp = false;
};

// Bursts of 1 to 60 datagrams, from one second after merging began, on one path at a time and never two touching
// one another. The other paths are 5 to 65 ms slower than the first; every second run has jitter of up to 20 ms.
std::vector<member_path> paths_with_bursts(const burst_sweep& sweep, std::uint32_t seed, std::size_t from,
                                           std::size_t until) {
  std::mt19937 random(seed);
  std::vector<member_path> paths(sweep.members);
  for (std::size_t path = 1; path < paths.size(); ++path) paths[path].delay_ms = 5 + random() % 61;
  if (seed % 2 == 0) {
    for (member_path& path : paths) {
      path.jitter_ms = static_cast<std::int64_t>(random() % 21);
      path.jitter_seed = static_cast<std::uint32_t>(random());
    }
  }
  const auto slowest =
      static_cast<std::size_t>(std::ranges::max_element(paths, {}, &member_path::delay_ms) - paths.begin());
  for (std::size_t index = from + random() % 50; index < until;) {
    const std::size_t length = 1 + random() % 60;
    const std::size_t path = sweep.where == bursts_on::faster_path   ? 0
                             : sweep.where == bursts_on::slower_path ? slowest
                                                                     : random() % paths.size();
    for (std::size_t lost = index; lost < std::min(index + length, until); ++lost) paths[path].lost.insert(lost);
    index += length + 20 + random() % 200;
  }
  return paths;
}

void PrintTo(const burst_sweep& sweep, std::ostream* out) { *out << sweep.name; }

// The builds for the sanitizers are some twenty times slower and make fewer runs, and those for Windows, which run
// under an emulator, a shorter long run.
#ifdef NDEBUG
constexpr std::uint32_t runs_of_a_sweep = 34;
#else
constexpr std::uint32_t runs_of_a_sweep = 8;
#endif
#if defined(NDEBUG) && !defined(_WIN32)
constexpr std::int64_t long_run_ms = 3'600'000;
#else
constexpr std::int64_t long_run_ms = 90'000;
#endif

class MergingSweep : public ::testing::TestWithParam<burst_sweep> {};

// The clip starting at its middle, so that its clock jumps back where it starts again, some five seconds in.
datagram_list looped_clip() {
  datagram_list looped = clip_datagrams();
  std::ranges::rotate(looped, looped.begin() + static_cast<std::ptrdiff_t>(index_at(5000)));
  return looped;
}

// Every third run plays the clip with a jump back of its clock among the bursts.
TEST_P(MergingSweep, BurstsThatAnotherPathDeliveredCostNothing) {
  const datagram_list straight = GetParam().in_rtp ? in_rtp(clip_datagrams()) : clip_datagrams();
  const datagram_list looped = GetParam().in_rtp ? in_rtp(looped_clip()) : looped_clip();
  for (std::uint32_t seed = 1; seed <= runs_of_a_sweep; ++seed) {
    SCOPED_TRACE(seed);
    const datagram_list& sent = seed % 3 == 0 ? looped : straight;
    const std::vector<member_path> paths =
        paths_with_bursts(GetParam(), seed, index_at(merging_from_ms + 1000), index_at(9500));
    group_rig rig(GetParam().in_rtp ? failover_mode::merge_rtp : failover_mode::merge_all, latency_ms);
    for (const member_path& path : paths) rig.join(path);

    rig.play(sent);

    ASSERT_TRUE(has_each_once(rig, sent));
  }
}

INSTANTIATE_TEST_SUITE_P(Merging, MergingSweep,
                         ::testing::Values(burst_sweep{"two_faster", 2, bursts_on::faster_path},
                                           burst_sweep{"two_slower", 2, bursts_on::slower_path},
                                           burst_sweep{"two_either", 2, bursts_on::either_path},
                                           burst_sweep{"three_faster", 3, bursts_on::faster_path},
                                           burst_sweep{"three_slower", 3, bursts_on::slower_path},
                                           burst_sweep{"three_either", 3, bursts_on::either_path},
                                           burst_sweep{"two_either_in_rtp", 2, bursts_on::either_path, true},
                                           burst_sweep{"three_either_in_rtp", 3, bursts_on::either_path, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The clip over and over, its clock jumping back each time it starts again, and each path losing bursts in turn: an
// hour of it in release builds for Linux.
TEST(Merging, LongRunsOfBurstsOnEveryPathCostNothing) {
  const datagram_list& clip = clip_datagrams();
  const std::size_t count = index_at(long_run_ms);
  const std::vector<member_path> paths =
      paths_with_bursts({"hour", 2, bursts_on::either_path}, 7, index_at(merging_from_ms + 1000), count);
  group_rig rig(failover_mode::merge_all, latency_ms);
  for (const member_path& path : paths) rig.join(path);
  std::size_t expected = 0;
  std::size_t wrong = 0;
  const auto skip_stuffing = [&] {
    while (expected < count && is_stuffing(clip[expected % clip.size()])) ++expected;
  };
  rig.watch_output([&](const group_rig::output_packet& packet) {
    if (is_stuffing(clip[packet.data.sequence % clip.size()])) return;
    skip_stuffing();
    if (packet.data.sequence != expected) {
      if (wrong++ == 0) ADD_FAILURE() << "datagram " << packet.data.sequence << " came in place of " << expected;
      expected = packet.data.sequence;
    }
    ++expected;
  });

  rig.play(count, [&](std::size_t index) -> const byte_vector& { return clip[index % clip.size()]; });

  skip_stuffing();
  EXPECT_EQ(expected, count);
  EXPECT_EQ(wrong, 0U);
}

// From first to last of each.
std::set<std::size_t> bursts(std::initializer_list<std::pair<std::size_t, std::size_t>> spans) {
  std::set<std::size_t> lost;
  for (const auto& [first, last] : spans) {
    for (std::size_t index = first; index <= last; ++index) lost.insert(index);
  }
  return lost;
}

// One member's path slows down to past the latency, or catches up, while the other loses a burst: what either
// delivered in time is sent, once, in order.
TEST(Merging, WhatAMemberDeliversInTimeWhileItsPathSlowsDownOrCatchesUpIsSent) {
  const struct {
    const char* name;
    const char* clip;
    std::int64_t latency_ms;
    std::vector<member_path> paths;
    std::int64_t loop_ms = 0;  // The clip starts again after this long.
  } cases[] = {
      // The slowing member is sent from when the other, after its loss, cannot place what it has until the next PCR.
      {"while the other counts again after a loss",
       "dense.ts",
       300,
       {{.lost = bursts({{1710, 1729}, {1834, 1839}, {1881, 1930}, {1957, 1977}, {2160, 2189}})},
        {.delay_ms = 20, .growth_from_ms = 4865, .growth_ms_per_s = 860, .longest_growth_ms = 980}},
       2000},
      // The slowing member has handed over all it has for a moment, while the other's streak after a loss is not due
      // yet, though that member's queue still begins with copies, long due, of what went out: the first hands over
      // what the other lost in time, before that streak.
      {"while the other's streak after a loss is not due yet",
       "dense.ts",
       300,
       {{.growth_from_ms = 4788, .growth_ms_per_s = 782, .longest_growth_ms = 1279},
        {.delay_ms = 20, .lost = bursts({{1569, 1601}, {1679, 1706}, {1802, 1844}, {1868, 1868}, {1908, 1961}})}},
       5000},
      // The slowing member holds no more than a few datagrams after the last one sent, and the other lost them.
      {"holding only a few of what the other lost",
       "filler.ts",
       1000,
       {{.growth_from_ms = 4398, .growth_ms_per_s = 676, .longest_growth_ms = 2484},
        {.delay_ms = 20, .lost = bursts({{2215, 2233}})}}},
      // A member that stalls holds what the other lost, and only filler data that came round elsewhere in both.
      {"stalled, holding what the other lost",
       "filler.ts",
       1000,
       {{.stall_from_ms = send_time_ms(index_at(4100) + 1) + 1378,
         .stall_until_ms = send_time_ms(index_at(4100) + 1) + 1378 + 1727},
        {.delay_ms = 20, .lost = bursts({{1559, 1617}, {1754, 1771}, {1792, 1821}, {2038, 2085}})}}},
      // The other lost filler data that comes round a dozen datagrams later, where both have it, while the slowing
      // member's measured lateness trails its path by more than the time between the two.
      {"while filler that the other lost comes round",
       "filler.ts",
       1000,
       {{.lost = bursts({{1560, 1582}, {1738, 1752}, {1926, 1935}, {2037, 2066}})},
        {.delay_ms = 20, .growth_from_ms = 4991, .growth_ms_per_s = 556, .longest_growth_ms = 1430}}},
      // The other member's path catches up: what it handed over while it was later than it is now seems, by its
      // lateness now, to have come after the copies of the member that lost it.
      {"while the other's path catches up",
       "dense.ts",
       1000,
       {{.delay_ms = 1199, .growth_from_ms = 4727, .growth_ms_per_s = -360, .longest_growth_ms = -1199},
        {.delay_ms = 20, .lost = bursts({{2925, 2951}})}}},
      // The same where the burst begins the span of another PCR, so that the other's datagram after the last one
      // sent bears another PCR too.
      {"while the other's path catches up, past a PCR",
       "nulls.ts",
       1000,
       {{.lost = bursts({{1747, 1775}})},
        {.delay_ms = 527, .growth_from_ms = 4429, .growth_ms_per_s = -908, .longest_growth_ms = -507}}},
      // The member that catches up, sent from, holds nothing but null datagrams when the level has to choose, while
      // the other's next datagram follows a burst that it lost: the first goes on, and hands over the burst in time.
      {"while the other's path catches up, holding only null datagrams",
       "nulls.ts",
       1000,
       {{.delay_ms = 1016, .growth_from_ms = 4805, .growth_ms_per_s = -877, .longest_growth_ms = -1016},
        {.delay_ms = 20, .lost = bursts({{1788, 1838}})}}},
  };
  for (const auto& [name, clip, latency, paths, loop_ms] : cases) {
    SCOPED_TRACE(name);
    datagram_list sent = clip_datagrams(clip);
    if (loop_ms > 0) {
      for (std::size_t index = index_at(loop_ms); index < sent.size(); ++index)
        sent[index] = sent[index % index_at(loop_ms)];
    }
    group_rig rig(failover_mode::merge_all, latency);
    for (const member_path& path : paths) rig.join(path);
    std::set<std::size_t> in_time;
    rig.watch_arrivals([&](std::size_t, std::size_t index, std::int64_t time_ms) {
      if (time_ms + 2 < send_time_ms(index) + latency) in_time.insert(index);
    });

    rig.play(sent);

    const std::vector<std::size_t> indices = rig.output_indices();
    const std::set<std::size_t> output(indices.begin(), indices.end());
    // What came too late may be missing.
    std::set<std::size_t> left_out;
    for (std::size_t index = 0; index < sent.size(); ++index) {
      if (!in_time.contains(index) && !output.contains(index)) left_out.insert(index);
    }
    EXPECT_TRUE(has_each_once(rig, sent, left_out));
  }
}

TEST(Merging, AJumpBackOfTheClockCostsNothing) {
  datagram_list looped = looped_clip();
  looped.resize(index_at(6500));
  for (const std::int64_t first_delay_ms : {0, 40}) {
    SCOPED_TRACE(first_delay_ms);
    group_rig rig(failover_mode::merge_all, latency_ms);
    rig.join({.delay_ms = first_delay_ms});
    rig.join({.delay_ms = 40 - first_delay_ms});

    rig.play(looped);

    EXPECT_TRUE(has_each_once(rig, looped));
  }
}

// The clip's first `round_ms` over and over, for `length_ms`: its clock jumps back at each round's end.
datagram_list clip_looped_every(std::int64_t round_ms, std::int64_t length_ms) {
  const datagram_list& clip = clip_datagrams();
  datagram_list looped(index_at(length_ms));
  for (std::size_t index = 0; index < looped.size(); ++index) looped[index] = clip[index % index_at(round_ms)];
  return looped;
}

// The fastest member loses the datagrams around a jump back of a looping stream's clock, hands over a few after them,
// none of which a mark places yet, and its thread stalls for longer than the latency. The other member has
// everything, and its datagram after the jump goes on from the last one sent in its own order: nothing that the
// stalled member holds can lie between the two.
TEST(Merging, WhatGoesOnAcrossAJumpBackComesBeforeAStreakThatNoMarkPlaces) {
  const datagram_list looped = clip_looped_every(2000, 12'000);
  const std::size_t round = index_at(2000);
  const std::size_t jump = 5 * round;
  std::set<std::size_t> lost;
  for (std::size_t index = jump - 6; index < jump + 25; ++index) lost.insert(index);
  const std::int64_t stall_from_ms = send_time_ms(jump + 32);
  group_rig rig(failover_mode::merge_all, 300);
  rig.join({.lost = lost, .stalls = {{stall_from_ms, stall_from_ms + 1500}}});
  rig.join({.delay_ms = 20});
  rig.tick_by(16);

  rig.play(looped);

  EXPECT_TRUE(has_each_once(rig, looped));
}

// The member sent from falls silent from a third of a round before a jump back of a looping stream's clock to
// nearly half a round after it, while the other loses bursts only once it is back. A round on, it hands over the
// bytes that went out from the other right after its known place: they are of the next round, not its late copies
// of that, and what it has of the bursts that the other lost goes out.
TEST(Merging, AMemberBackFromASilenceAcrossAJumpIsNotPlacedARoundOn) {
  const datagram_list looped = clip_looped_every(2000, 12'000);
  const std::size_t round = index_at(2000);
  const std::size_t jump = 3 * round;
  std::set<std::size_t> silent;
  for (std::size_t index = jump - round / 3; index < jump + round * 5 / 11; ++index) silent.insert(index);
  group_rig rig(failover_mode::merge_all, 1000);
  rig.join({.lost = silent});
  rig.join({.delay_ms = 1, .lost = bursts({{jump + 642, jump + 655}, {jump + 890, jump + 918}})});

  rig.play(looped);

  EXPECT_TRUE(has_each_once(rig, looped));
}

TEST(Merging, AMemberThatJoinsAsTheOutputBeginsGetsAWholeQueue) {
  group_rig rig(failover_mode::merge_all, 950);
  const std::size_t capacity = rig.join().queue().capacity();
  const auto beginning = std::span(clip_datagrams()).first(index_at(100));
  rig.play({beginning.begin(), beginning.end()});

  EXPECT_EQ(rig.join().queue().capacity(), capacity);
}

TEST(Merging, AShortOutageOnOnePathCostsNothingThatTheOtherHas) {
  for (const std::int64_t outage_ms : {60, 150, 400, 700}) {
    SCOPED_TRACE(outage_ms);
    const member_path interrupted{.down_from_ms = 4000, .down_until_ms = 4000 + outage_ms};
    // The other path has lost count when the outage begins, and loses it again and again during it.
    member_path lossy{.delay_ms = 20, .lost = {index_at(4000) - 3}};
    for (std::size_t index = index_at(4030); index < index_at(interrupted.down_until_ms - 20); index += 25)
      lossy.lost.insert(index);
    datagram_list sent = clip_datagrams();
    sent.resize(index_at(5500));
    group_rig rig(failover_mode::merge_all, latency_ms);
    rig.join(interrupted);
    rig.join(lossy);

    rig.play(sent);

    const std::set<std::size_t> lost_on_both(lossy.lost.upper_bound(index_at(4000)), lossy.lost.end());
    EXPECT_TRUE(has_each_once(rig, sent, lost_on_both));
  }
}

// After a loss a member cannot place what it receives until the next PCR, and the level takes such a streak a little
// at a time, as its packets come due. Another member that stalled hands over its copies of the rest of the streak all
// at once, late but still in time: they lie after what went out, though before the end of the streak. Here the stream
// loops every 5 s, and the burst falls soon after the loop point.
TEST(Merging, CopiesOfTheRestOfAStreakTakenInPartAreKept) {
  datagram_list sent;
  for (std::size_t index = 0; index < index_at(7000); ++index) sent.push_back(clip_datagrams()[index % index_at(5000)]);
  constexpr std::int64_t short_latency_ms = 300;
  member_path lossy;
  for (std::size_t index = 2123; index <= 2168; ++index) lossy.lost.insert(index);
  // Its copies of the burst come too late.
  const member_path stalled{.delay_ms = 20, .stall_from_ms = 4178, .stall_until_ms = 6013};
  group_rig rig(failover_mode::merge_all, short_latency_ms);
  rig.join(lossy);
  rig.join(stalled);

  rig.play(sent);

  EXPECT_TRUE(has_each_once(rig, sent, lossy.lost));
}

// A member that stalls for longer than the latency hands over all it held at once. Meanwhile the other lost a burst
// and went on with what no mark places until its next PCR, which went out in its time: the stalled member's share of
// the burst lies before that, and comes too late, as do its copies of what went out. Its copies of those lie behind
// its share of the burst in its queue, and where they are filler data, only the stream's rate between its PCRs tells
// when it had them.
TEST(Merging, WhatAStalledMemberHeldBeforeWhatWentOutUnplacedStaysBehindIt) {
  struct stall_case {
    const char* name;
    const char* clip;
    std::int64_t loop_ms;
    std::int64_t latency_ms;
    member_path stalled;
    std::size_t burst_from;
    std::size_t burst_to;
  };
  const std::vector<stall_case> cases{
      {"filler data", "filler.ts", 0, 1000, {.stall_from_ms = 5456, .stall_until_ms = 6586}, 2093, 2113},
      {"a loop", "dense.ts", 5000, 300, {.stall_from_ms = 5271, .stall_until_ms = 6020}, 2142, 2164}};
  for (const stall_case& each : cases) {
    SCOPED_TRACE(each.name);
    const datagram_list clip = clip_datagrams(each.clip);
    datagram_list sent;
    for (std::size_t index = 0; index < index_at(8000); ++index)
      sent.push_back(clip[each.loop_ms > 0 ? index % index_at(each.loop_ms) : index]);
    member_path lossy{.delay_ms = 20};
    for (std::size_t index = each.burst_from; index <= each.burst_to; ++index) lossy.lost.insert(index);
    group_rig rig(failover_mode::merge_all, each.latency_ms);
    rig.join(each.stalled);
    rig.join(lossy);

    rig.play(sent);

    EXPECT_TRUE(has_each_once(rig, sent, lossy.lost));
  }
}

// A member whose thread stalls right after a loss of its own marks nothing of what it held until its next PCR, and
// hands all of it over at once: the times of those datagrams are only that of the hand-over. Where the others stall
// right after, they are the latest copies that tell the members' lateness, and taken for when the member had them
// they would make it seem late by most of its stall and the others early, and so misplace all that each had handed
// over live before. Each member stays as late as its path, give or take a clump of what it hands over.
TEST(Merging, AMembersLatenessStaysThatOfItsPathWhileItHandsOverWhatItHeldAfterItsOwnLoss) {
  const std::vector<member_path> paths = {
      {.delay_ms = 0, .lost = {index_at(6209)}, .stall_from_ms = 6209, .stall_until_ms = 6785},
      {.delay_ms = 10, .stall_from_ms = 6488, .stall_until_ms = 8783},
      {.delay_ms = 25, .stall_from_ms = 6265, .stall_until_ms = 8561}};
  group_rig rig(failover_mode::merge_all, 1000);
  for (const member_path& path : paths) rig.join(path);
  std::int64_t worst_ms = 0;
  std::int64_t seen_ms = 0;
  rig.watch_output([&](const group_rig::output_packet& packet) {
    if (packet.time_ms < 6000 || packet.time_ms >= 8500 || packet.time_ms == seen_ms) return;
    seen_ms = packet.time_ms;
    std::size_t member = 0;
    for (const auto& [id, statistics] : rig.group().get_component_statistics()) {
      worst_ms = std::max(worst_ms, std::abs(statistics.latency_ms - paths.at(member++).delay_ms));
    }
  });

  rig.play(clip_datagrams());

  EXPECT_GT(seen_ms, 7500);
  EXPECT_LE(worst_ms, 20);
}

TEST(Merging, LossesOfUnknownOrderCostAtMostThemselvesAndRepeatNothing) {
  std::vector<member_path> paths(2);
  for (std::size_t index = index_at(merging_from_ms); index < index_at(9000); index += 50) {
    paths[1].lost.insert({index, index + 4});
    paths[0].lost.insert(index + 5);
  }
  group_rig rig(failover_mode::merge_all, latency_ms);
  for (const member_path& path : paths) rig.join(path);

  rig.play(clip_datagrams());

  std::vector<std::size_t> media = rig.output_indices();
  std::erase_if(media, [](std::size_t index) { return is_stuffing(clip_datagrams()[index]); });
  EXPECT_EQ(std::ranges::adjacent_find(media, std::greater_equal()), media.end());
  EXPECT_GE(media.size() + paths[0].lost.size(),
            clip_datagrams().size() - std::ranges::count_if(clip_datagrams(), is_stuffing));
}

// In a stream of mostly stuffing, a member stalls for longer than the latency, and what it still has to offer is
// stuffing alone, while the other goes on after a burst of its own and then loses another. Taken as they are, the
// other's datagrams would go out past that second burst before the stalled member hands over all it held, and the
// end of the burst with it, a few milliseconds before it is due.
TEST(Merging, WhatAStalledMemberHandsOverJustBeforeItIsDueFillsABurstOfTheOther) {
  constexpr std::int64_t stall_latency_ms = 1000;
  const datagram_list& clip = clip_datagrams("nulls.ts");
  const datagram_list sent(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(index_at(8000)));
  const member_path stalled{.stall_from_ms = 4654, .stall_until_ms = 5821};
  member_path lossy;
  for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{1763, 1784}, {1813, 1835}}) {
    for (std::size_t index = from; index <= to; ++index) lossy.lost.insert(index);
  }
  group_rig rig(failover_mode::merge_all, stall_latency_ms);
  rig.join(stalled);
  rig.join(lossy);

  rig.play(sent);

  // What the stalled member handed over less than this before it was due may go out late or not at all.
  constexpr std::int64_t in_time_by_ms = 2;
  const auto too_late = [&](std::size_t index) {
    return lossy.lost.contains(index) && send_time_ms(index) >= stalled.stall_from_ms &&
           send_time_ms(index) + stall_latency_ms <= stalled.stall_until_ms + in_time_by_ms;
  };
  const std::vector<std::size_t> indices = rig.output_indices();
  const std::set<std::size_t> put_out(indices.begin(), indices.end());
  for (std::size_t index = 0; index < sent.size(); ++index) {
    if (!is_stuffing(sent[index]) && !too_late(index) && !put_out.contains(index)) ADD_FAILURE() << index << " missing";
  }
  EXPECT_TRUE(in_order(rig, sent));
}

// Each member loses the datagram that the other has right after a loss of its own, and then the one that lost the
// earlier stalls for seconds: the streaks share nothing, neither member's order tells which of the two comes first,
// nor do marks, for the earlier has none yet, and only when they reached the fastest member does. The later may not
// go out first.
TEST(Merging, NeighboursLostOnDifferentPathsAfterLossesOfTheirOwnGoInTheirOrder) {
  constexpr std::int64_t bitrate = 2'000'000;
  const datagram_list& sent = clip_datagrams("long.ts");
  const datagram_list played(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(index_at(12'000, bitrate)));
  const std::size_t first = 1169;
  member_path stalling{.lost = {first - 6, first, first + 2}};
  stalling.stall_from_ms = send_time_ms(first + 5, bitrate) + 1;
  stalling.stall_until_ms = stalling.stall_from_ms + 3600;
  const member_path lossy{.delay_ms = 10, .lost = {first - 1, first + 1, first + 5}};
  group_rig rig(failover_mode::merge_all, 1000, bitrate);
  rig.join(stalling);
  rig.join(lossy);

  rig.play(played);

  EXPECT_TRUE(in_order(rig, sent));
}

// Random loss on three paths, while the threads of the first two members stall for seconds in turn. With the first
// still stalled, the other two share 1941 and nothing more up to 1950: the second has 1945 and then two null datagrams,
// having lost nothing between, the third has 1943 alone between losses of its own. The video's counter steps exactly
// sixteen times over 1943 to 1945, so it goes on from 1945 into 1943 by coming round, and nothing else ties the two.
// Were 1943 to follow right after 1945, it would lie after those null datagrams too, but it reached the fastest member
// clearly before the second of them: the counter tells nothing, and 1943 may not go out after 1945.
TEST(Merging, ACounterThatComesRoundPastNullDatagramsHeldRightAfterADatagramTellsNothing) {
  constexpr std::int64_t bitrate = 2'000'000;
  const datagram_list& sent = clip_datagrams("long.ts");
  const datagram_list played(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(index_at(12'000, bitrate)));
  group_rig rig(failover_mode::merge_all, 1000, bitrate);
  rig.join(
      {.lost = {1778, 1779, 1786, 1803, 1804, 1811, 1814, 1817, 1819, 1830, 1840, 1843, 1844, 1847, 1854, 1855, 1859,
                1866, 1870, 1882, 1884, 1897, 1899, 1906, 1909, 1911, 1923, 1924, 1929, 1930, 1940, 1941, 1945, 1946},
       .stall_from_ms = 4747,
       .stall_until_ms = 11'568});
  rig.join(
      {.delay_ms = 10,
       .lost = {1775, 1788, 1791, 1793, 1799, 1804, 1809, 1813, 1817, 1828, 1830, 1839, 1850, 1854, 1865, 1867, 1877,
                1884, 1887, 1888, 1901, 1903, 1916, 1926, 1927, 1928, 1931, 1934, 1935, 1942, 1943, 1944, 1948},
       .stall_from_ms = 6296,
       .stall_until_ms = 9345});
  rig.join(
      {.delay_ms = 25, .lost = {1776, 1798, 1801, 1811, 1824, 1829, 1833, 1844, 1845, 1848, 1849, 1868, 1870, 1877,
                                1879, 1891, 1905, 1913, 1915, 1916, 1925, 1940, 1942, 1944, 1945, 1947, 1948, 1949}});

  rig.play(played);

  EXPECT_TRUE(in_order(rig, sent));
}

// Random loss on three paths, while the threads of the last two members stall for seconds in turn. With the third
// still stalled, the first two share nothing around 3090 but null datagrams: the first has 3087, then 3089 after a
// loss of its own and four null datagrams right after it, and loses what follows; the second has 3086, then the null
// datagrams 3090, 3091 and 3093, each after a loss of its own, and 3095. The video's counter ties 3095 right after 3087
// and right before 3089, into the first member's loss, by coming round twice over what both lost; but 3095 may as well
// follow the null datagrams that both held, and the times are too near to tell. 3089 may not go out after 3095.
TEST(Merging, ACounterThatPutsADatagramInsideAnotherMembersLossBeforeNullDatagramsThatBothHeldTellsNothing) {
  const datagram_list& sent = clip_datagrams("dense.ts");
  group_rig rig(failover_mode::merge_all, 1000);
  rig.join({.lost = {2990, 2994, 3008, 3017, 3020, 3021, 3022, 3023, 3037, 3041, 3043,
                     3063, 3066, 3070, 3071, 3081, 3082, 3088, 3094, 3095, 3103, 3105}});
  rig.join({.delay_ms = 10,
            .lost = {2985, 2997, 3006, 3016, 3019, 3031, 3038, 3040, 3049, 3050, 3051, 3055,
                     3063, 3066, 3067, 3069, 3084, 3087, 3088, 3089, 3092, 3094, 3096, 3106},
            .stall_from_ms = 4612,
            .stall_until_ms = 7612});
  rig.join({.delay_ms = 25,
            .lost = {2981, 2986, 3005, 3018, 3019, 3020, 3025, 3037, 3040, 3043, 3044, 3050, 3053, 3057, 3065, 3069,
                     3077, 3083, 3104},
            .stall_from_ms = 6173,
            .stall_until_ms = 9173});

  rig.play(sent);

  EXPECT_TRUE(in_order(rig, sent));
}

// Around one place, the fastest member keeps a datagram of the clock's PID and then one that holds only a table, the
// others the rest of that PID's run and the datagram with its next PCR, and the slowest of them has just handed over
// seconds of backlog. Neither the counters nor the times tell where the table goes among the others' two; the clock
// does: between the PCRs around them the slowest member leaves room for just the fastest one's first, so the table
// goes after both.
TEST(Merging, ADatagramThatTheCountersDoNotPlaceGoesWhereTheClockLeavesRoomForIt) {
  constexpr std::int64_t bitrate = 2'000'000;
  const datagram_list& clip = clip_datagrams("long.ts");
  const datagram_list sent(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(index_at(18'000, bitrate)));
  const std::size_t table = 3040;
  group_rig rig(failover_mode::merge_all, 1000, bitrate);
  rig.join({.lost = {table - 2, table - 1, table + 1, table + 2}, .stall_from_ms = 4533, .stall_until_ms = 10'372});
  rig.join({.delay_ms = 10, .lost = {table - 3, table - 2, table}, .stall_from_ms = 6054, .stall_until_ms = 16'459});
  rig.join({.delay_ms = 25, .lost = {table - 3, table, table + 2}});

  rig.play(sent);

  EXPECT_TRUE(in_order(rig, sent));
}

// While the group's thread starves, an earlier datagram that one member holds may not go out after a later one that
// another member's streak begins with:
// - the fastest member alone delivers two datagrams, right after a loss of its own, and the group goes on without
//   them; a second later, when no streak continues what went out, its streak begins with those two, and the other's
//   with a datagram after a loss of its own: the first came sooner, but long before the latest sent, and may not go
//   out after it (the threads of the fastest and the slowest member starve now and then too, as in the run that found
//   it);
// - the fastest member's thread starves too and hands over all that it held at once, after a loss of its own; the
//   member after it lost the three datagrams after the last sent, and its next goes on from that one by a counter
//   that came round by chance, into the fastest member's next too: the fastest member's first datagram lies before
//   both.
TEST(Merging, WhatCameEarlierWhileTheGroupStarvedDoesNotGoOutAfterALaterOne) {
  const struct {
    const char* name;
    std::vector<member_path> paths;
    std::int64_t starved_from_ms;
    std::int64_t starved_until_ms;
  } cases[] = {
      {"alone long before the latest sent",
       {{.lost = {2872, 2875}, .stalls = {{4850, 5887}, {7569, 9443}}},
        {.delay_ms = 10, .lost = {2873, 2874, 2966}},
        {.delay_ms = 25, .lost = {2873, 2874}, .stalls = {{4514, 6796}, {7827, 10'219}}}},
       4570,
       8829},
      {"tied to the last sent by a chance counter",
       {{.lost = {2741, 2745, 2746, 2751, 2757, 2759, 2761, 2762, 2764, 2766, 2769},
         .stalls = {{5375, 7645}, {9524, 11'405}}},
        {.delay_ms = 10, .lost = {2759, 2760, 2761, 2763}, .stalls = {{4767, 6664}, {7919, 9660}}},
        {.delay_ms = 25, .lost = {2751, 2762, 2768}, .stalls = {{4938, 5708}, {6264, 8531}}}},
       4571,
       7770},
  };
  const datagram_list& clip = clip_datagrams();
  const datagram_list sent(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(index_at(10'000)));
  for (const auto& [name, paths, starved_from_ms, starved_until_ms] : cases) {
    SCOPED_TRACE(name);
    group_rig rig(failover_mode::merge_all, 1000);
    for (const member_path& path : paths) rig.join(path);
    rig.starve_group(starved_from_ms, starved_until_ms);
    rig.tick_by(16);

    rig.play(sent);

    EXPECT_TRUE(in_order(rig, sent));
  }
}

// A member's first datagram after the last sent goes on from that one, and its counters, by a whole round of packets,
// go on into the other member's next as well, while the slowest member's thread has just handed over seconds of
// backlog, or has stalled for long, and the fastest member's thread stalls:
// - where the other's first goes on into the first member's next too, those two ties say nothing of the order;
// - where the first came clearly before the other's next, which a datagram right before it does not.
// The tie from the last sent then keeps both members' datagrams.
TEST(Merging, TiesIntoTheOtherMembersNextThatTellNothingLeaveTheTieToTheLastSent) {
  const struct {
    const char* name;
    const char* clip;
    std::int64_t bitrate;
    std::int64_t duration_ms;
    std::vector<member_path> paths;
    std::vector<std::size_t> kept;
  } cases[] = {
      {"ties each way",
       "dense.ts",
       clip_bitrate,
       10'000,
       {{.lost = {2047, 2048, 2050, 2051, 2054, 2058, 2072, 2074, 2075, 2077, 2083, 2084, 2085, 2088, 2102, 2107},
         .stall_from_ms = 5925,
         .stall_until_ms = 8925},
        {.delay_ms = 10,
         .lost = {2053, 2054, 2064, 2065, 2066, 2072, 2073, 2075, 2076, 2085, 2090, 2092, 2093, 2094, 2096, 2098,
                  2101}},
        {.delay_ms = 25,
         .lost = {2040, 2055, 2058, 2062, 2078, 2083, 2089, 2094, 2105, 2106},
         .stall_from_ms = 4139,
         .stall_until_ms = 7139}},
       {2074, 2076, 2077, 2078}},
      {"the other's next came clearly later",
       "long.ts",
       2'000'000,
       20'000,
       {{.lost = {2695, 2700, 2702, 2711, 2717, 2725, 2726, 2728, 2729, 2734, 2736, 2737, 2747},
         .stall_from_ms = 6321,
         .stall_until_ms = 9411},
        {.delay_ms = 10, .lost = {2692, 2698, 2707, 2716, 2724, 2726, 2727, 2728, 2743, 2746, 2755}},
        {.delay_ms = 25,
         .lost = {2697, 2705, 2710, 2712, 2721, 2722, 2734, 2735, 2743, 2756, 2757, 2760},
         .stall_from_ms = 4350,
         .stall_until_ms = 15'732}},
       {2724, 2725, 2727}},
  };
  for (const auto& [name, clip_name, bitrate, duration_ms, paths, kept] : cases) {
    SCOPED_TRACE(name);
    const datagram_list& clip = clip_datagrams(clip_name);
    const datagram_list sent(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(index_at(duration_ms, bitrate)));
    group_rig rig(failover_mode::merge_all, 1000, bitrate);
    for (const member_path& path : paths) rig.join(path);

    rig.play(sent);

    EXPECT_TRUE(in_order(rig, sent));
    EXPECT_THAT(rig.output_indices(), ::testing::IsSupersetOf(kept));
  }
}

// While the group's thread starves, the threads of members starve too, and each hands over all that it held at once;
// the group catches up with what went out meanwhile, and no datagram may go out after a later one:
// - the fastest member's stall ends right after a loss of its own, so that no mark places the first datagram that it
//   hands over, and its pace knows that one for held only by the next, which has a mark: the others had it long
//   before, and the group went on past it, so it may not go out as if the stream's clock had jumped back;
// - the fastest member loses two datagrams, and the group sends its next, which no mark places; a member whose
//   thread starved hands over the two only afterwards, within milliseconds of that one by its pace, and their marks
//   lie after the last placed; but their counters go on from the datagram before the one sent, not from that one;
// - the group passes over what came while its thread starved and goes on with a datagram that the fastest member
//   lost; that member's streak still holds datagrams from before it, up to a loss of its own, and shares no datagram
//   with what went out: the sent one goes on by the counters from the last of them, and the member's next goes on
//   from the sent one, so they went out before it or were lost;
// - the fastest member loses two datagrams and the group sends its next ones, which no mark places and share no PID
//   with the two, while the slowest member, which had lost the one before them, has them but stalls: they lie before
//   what went out by that member's own clock, for it handed them over right after its copy of the last one sent before
//   them, and after what went out since they may not go out, nor may its copies of that come twice.
// The other losses and stalls are those of the runs that found them.
TEST(Merging, WhatAStarvedMemberHandsOverLateStaysBehindWhatWentOut) {
  const struct {
    const char* name;
    std::vector<member_path> paths;
    std::pair<std::int64_t, std::int64_t> group_starves;
  } cases[] = {
      {"first after its own loss",
       {{.lost = {2106, 2484, 2486}, .stalls = {{5541, 6939}}},
        {.delay_ms = 10, .lost = {2319}, .stalls = {{6122, 7325}}},
        {.delay_ms = 25, .lost = {2487}}},
       {5183, 8574}},
      {"what the output passed over",
       {{.lost = {3225, 3226}},
        {.delay_ms = 10, .lost = {3227}, .stalls = {{8181, 9513}}},
        {.delay_ms = 25, .stalls = {{8061, 9787}}}},
       {5059, 9277}},
      {"before a loss that holds the last sent",
       {{.lost = {1752, 1819, 1823}, .stalls = {{5255, 6640}, {7113, 8652}}},
        {.delay_ms = 10, .lost = {1813, 1821, 1824}, .stalls = {{4422, 6307}, {7941, 9609}}},
        {.delay_ms = 25, .lost = {1802, 1821, 1824}, .stalls = {{6050, 7192}, {9274, 11'035}}}},
       {4260, 6780}},
      {"after a loss that the output passed over",
       {{.lost = {2361, 2362, 2374}, .stalls = {{5382, 7112}}},
        {.delay_ms = 10, .stalls = {{5207, 7619}}},
        {.delay_ms = 25, .lost = {2360}, .stalls = {{6246, 7490}}}},
       {7464, 10'959}},
  };
  const datagram_list& clip = clip_datagrams();
  const datagram_list sent(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(index_at(10'000)));
  for (const auto& [name, paths, group_starves] : cases) {
    SCOPED_TRACE(name);
    group_rig rig(failover_mode::merge_all, 1000);
    for (const member_path& path : paths) rig.join(path);
    rig.starve_group(group_starves.first, group_starves.second);
    rig.tick_by(16);

    rig.play(sent);

    EXPECT_TRUE(in_order(rig, sent));
  }
}

// The group's thread starves while the members' threads stall in turn, and a member's streak begins right after a
// loss of its own longer than the stream takes to come round to the same bytes:
// - over filler data, the fastest member held its datagrams and hands over, after a loss of a round and more, filler
//   whose bytes the other member's streak holds a few datagrams on, at the time of the datagram before that loss;
// - over a stream that loops every 2 s, the queue of one member begins, after a loss of its own, a round or two ahead
//   of the other's, with the same bytes.
// Those are not the copies that the bytes say, and neither may go out before the datagrams that lie between.
TEST(Merging, AStreakAfterItsMembersLossOfARoundIsNotTakenForTheRoundBefore) {
  const auto looped = [](std::int64_t loop_ms, std::int64_t duration_ms) {
    const datagram_list& clip = clip_datagrams();
    datagram_list stream;
    for (std::size_t index = 0; index < index_at(duration_ms); ++index)
      stream.push_back(clip[index % index_at(loop_ms)]);
    return stream;
  };
  const datagram_list& filler = clip_datagrams("filler.ts");
  const struct {
    const char* name;
    datagram_list sent;
    std::int64_t latency_ms;
    std::vector<member_path> paths;
    std::vector<std::pair<std::int64_t, std::int64_t>> group_starves;
  } cases[] = {
      {"filler after a loss of more than its round",
       datagram_list(filler.begin(), filler.begin() + static_cast<std::ptrdiff_t>(index_at(10'000))),
       1000,
       {{.lost = bursts({{2610, 2645}}), .stalls = {{4733, 5483}, {6667, 8844}}},
        {.delay_ms = 20, .lost = bursts({{2500, 2515}, {2670, 2685}}), .stalls = {{5842, 6271}, {8132, 8870}}}},
       {{4950, 8836}}},
      {"a loop two rounds ahead",
       looped(2000, 12'000),
       300,
       {{.lost = bursts({{1591, 1627},
                         {1928, 1965},
                         {2219, 2249},
                         {2385, 2418},
                         {2776, 2787},
                         {2896, 2916},
                         {3277, 3321},
                         {3628, 3631},
                         {3980, 3995},
                         {4221, 4229}}),
         .stalls = {{5315, 7442}, {9124, 10'245}, {11'541, 11'838}, {12'275, 13'263}}},
        {.delay_ms = 20,
         .lost = bursts({{1784, 1803},
                         {2054, 2059},
                         {2306, 2320},
                         {2607, 2614},
                         {2825, 2859},
                         {3106, 3146},
                         {3418, 3430},
                         {3788, 3794},
                         {4143, 4152}}),
         .stalls = {{6464, 8510}, {9020, 11'170}, {11'649, 12'787}}}},
       {{4343, 8768}, {10'289, 13'519}}},
      {"a loop a round ahead",
       looped(2000, 12'000),
       300,
       {{.lost = bursts({{1597, 1605},
                         {1949, 1978},
                         {2207, 2244},
                         {2430, 2474},
                         {2911, 2936},
                         {3080, 3080},
                         {3526, 3533},
                         {3938, 3975},
                         {4219, 4223}}),
         .stalls = {{5912, 8267}, {8789, 10'681}, {11'276, 13'641}}},
        {.delay_ms = 20,
         .lost = bursts({{1740, 1765},
                         {2034, 2054},
                         {2311, 2339},
                         {2687, 2735},
                         {2983, 3037},
                         {3291, 3321},
                         {3754, 3802},
                         {4098, 4103},
                         {4253, 4255}}),
         .stalls = {{5232, 5692}, {7402, 9190}, {9689, 11'200}, {13'035, 14'238}}}},
       {{5011, 7603}, {8735, 11'478}}},
  };
  for (const auto& [name, sent, latency_ms, paths, group_starves] : cases) {
    SCOPED_TRACE(name);
    group_rig rig(failover_mode::merge_all, latency_ms);
    for (const member_path& path : paths) rig.join(path);
    for (const auto& [from_ms, until_ms] : group_starves) rig.starve_group(from_ms, until_ms);
    rig.tick_by(16);

    rig.play(sent);

    EXPECT_TRUE(in_order(rig, sent));
  }
}

// A datagram of nothing but one PID's payload.
bool is_of_one_stream(const byte_vector& datagram) {
  const auto packets = ts_packets(byte_view(datagram));
  const std::uint16_t pid = ts_get_pid(*packets.begin());
  return std::ranges::all_of(
      packets, [&](const std::uint8_t* packet) { return ts_get_pid(packet) == pid && ts_has_payload(packet); });
}

// Their continuity counters tell in which order the datagrams that survived belong.
TEST(Merging, NeighboursLostOnDifferentPathsAreBothKept) {
  const struct {
    const char* name;
    std::vector<std::size_t> first_loses;
    std::vector<std::size_t> second_loses;
  } cases[] = {
      {"one each", {0}, {1}},
      {"two, then one", {0, 1}, {2}},
      {"one, then two", {0}, {1, 2}},
      {"alternating", {0, 2}, {1}},
  };
  const datagram_list& sent = clip_datagrams();
  for (const auto& [name, first_loses, second_loses] : cases) {
    SCOPED_TRACE(name);
    std::vector<member_path> paths{{}, {.delay_ms = 40}};
    for (std::size_t index = index_at(merging_from_ms); index < index_at(9000); index += 60) {
      while (!std::all_of(&sent[index - 1], &sent[index + 4], is_of_one_stream)) ++index;
      for (const std::size_t offset : first_loses) paths[0].lost.insert(index + offset);
      for (const std::size_t offset : second_loses) paths[1].lost.insert(index + offset);
    }
    group_rig rig(failover_mode::merge_all, latency_ms);
    for (const member_path& path : paths) rig.join(path);

    rig.play(sent);

    EXPECT_TRUE(has_each_once(rig, sent));
  }
}

// Two members, each losing its burst of each pair, play the datagrams for so long at a latency of 1000 ms.
struct burst_pair {
  std::pair<std::size_t, std::size_t> first, second;  // Lost by the first member, then by the second.
};
using burst_pairs = std::vector<burst_pair>;
std::unique_ptr<group_rig> play_with_bursts(std::vector<member_path>& paths, const burst_pairs& bursts,
                                            std::int64_t bitrate, const datagram_list& sent, std::int64_t for_ms) {
  for (const burst_pair& each : bursts) {
    for (std::size_t index = each.first.first; index <= each.first.second; ++index) paths[0].lost.insert(index);
    for (std::size_t index = each.second.first; index <= each.second.second; ++index) paths[1].lost.insert(index);
  }
  auto rig = std::make_unique<group_rig>(failover_mode::merge_all, 1000, bitrate);
  for (const member_path& path : paths) rig->join(path);
  rig->play(index_at(for_ms, bitrate), [&](std::size_t index) -> const byte_vector& { return sent[index]; });
  return rig;
}

// In datagrams of four packets, those of null packets alone recur datagram after datagram: the stitcher must not take
// one for a copy of another and so lose the datagram between them, the first that the faster member had after a burst.
TEST(Merging, ShortDatagramsOfStuffingAreNotTakenForCopiesOfEachOther) {
  constexpr std::int64_t bitrate = 7'000'000;  // Datagrams of four packets, as many as at 4 Mbit/s in seven.
  const datagram_list& sent = clip_datagrams("dense.ts", {4});
  const auto only_stuffing = [](const byte_vector& datagram) {
    for (std::size_t at = 0; at < datagram.size(); at += ts_packet_size) {
      if (ts_get_pid(datagram.data() + at) != ts_null_pid) return false;
    }
    return true;
  };
  std::vector<member_path> paths{{}, {.delay_ms = 20}};
  const burst_pairs bursts = {{{2731, 2768}, {2809, 2865}}, {{3053, 3110}, {3185, 3189}}, {{3362, 3369}, {3537, 3563}},
                              {{3661, 3661}, {3765, 3820}}, {{3944, 3953}, {4005, 4015}}, {{4178, 4226}, {4253, 4259}},
                              {{4315, 4329}, {4354, 4377}}, {{4452, 4507}, {4676, 4714}}};
  const std::unique_ptr<group_rig> rig = play_with_bursts(paths, bursts, bitrate, sent, 8000);

  std::vector<std::size_t> media;
  for (const std::size_t index : rig->output_indices()) {
    if (!only_stuffing(sent[index])) media.push_back(index);
  }
  std::vector<std::size_t> expected;
  for (std::size_t index = 0; index < index_at(8000, bitrate); ++index) {
    if (!only_stuffing(sent[index])) expected.push_back(index);
  }
  EXPECT_EQ(media, expected);
}

// In datagrams of one packet, the stuffing after a burst that the slower member lost and the faster member's burst
// right after it hold so many datagrams that a streak counted in datagrams of seven packets would end before the next
// datagram that both members hold: the faster member's streak would go alone, and the slower member's copy of the
// faster one's burst would be lost.
TEST(Merging, StreaksOfSinglePacketDatagramsReachPastABurstAndTheStuffingAroundIt) {
  constexpr std::int64_t bitrate = 28'000'000;  // Datagrams of one packet, as many as at 4 Mbit/s in seven.
  const datagram_list& sent = clip_datagrams("dense.ts", {1});
  std::vector<member_path> paths{{}, {.delay_ms = 20}};
  const burst_pairs bursts = {{{15122, 15160}, {15214, 15247}}, {{15275, 15322}, {15488, 15516}}};
  const std::unique_ptr<group_rig> rig = play_with_bursts(paths, bursts, bitrate, sent, 7000);

  std::vector<std::size_t> media = rig->output_indices();
  std::erase_if(media, [&](std::size_t index) { return is_stuffing(sent[index]); });
  std::vector<std::size_t> expected;
  for (std::size_t index = 0; index < index_at(7000, bitrate); ++index) {
    if (!is_stuffing(sent[index])) expected.push_back(index);
  }
  EXPECT_EQ(media, expected);
}

// At 40 Mbit/s a streak that the stitcher takes may still hold more of what went out than the few datagrams that the
// level remembers sending. Those tell nothing of which of the streaks' datagrams comes first: the faster member's
// burst, which the other member had, came after them.
TEST(Merging, AStreakThatStillHoldsMuchOfWhatWentOutKeepsTheOtherMembersShare) {
  constexpr std::int64_t bitrate = 40'000'000;
  const datagram_list& sent = clip_datagrams("dense_40.ts");
  std::vector<member_path> paths{{.jitter_ms = 5, .jitter_seed = 11},
                                 {.delay_ms = 20, .jitter_ms = 5, .jitter_seed = 12}};
  const burst_pairs bursts = {{{23158, 23165}, {23234, 23292}}, {{23338, 23357}, {23482, 23523}}};
  const std::unique_ptr<group_rig> rig = play_with_bursts(paths, bursts, bitrate, sent, 7000);

  std::set<std::size_t> out;
  for (const std::size_t index : rig->output_indices()) out.insert(index);
  for (std::size_t index = 23338; index <= 23357; ++index) {
    EXPECT_TRUE(is_stuffing(sent[index]) || out.contains(index)) << index;
  }
}

// A member whose thread stalls for seconds keeps the few datagrams it had before at the front of its queue, long
// since sent by the others. Those share nothing with what the others hold, and must not keep the others' streaks
// from being stitched: the datagram that one of them lost, which the other delivered right in time, goes out in its
// place, not after the next ones that the first sent. The losses are those of one run of random loss on every path:
// with fewer of them the streaks meet again too soon to show it.
TEST(Merging, AStalledMembersLeftoversDoNotKeepTheOthersApart) {
  datagram_list sent = clip_datagrams();
  sent.resize(index_at(9500));
  constexpr std::int64_t one_second_ms = 1000;
  std::vector<member_path> paths{
      {.lost = {1571, 1572, 1575, 1578, 1579, 1585, 1604, 1605, 1610, 1613, 1625, 1626, 1640, 1644, 1656, 1672, 1677,
                1682, 1684, 1691, 1702, 1703, 1712, 1715, 1718, 1721, 1727, 1732, 1743, 1750, 1757, 1761, 1772, 1782,
                1790, 1802, 1804, 1813, 1826, 1827, 1842, 1847, 1850, 1855, 1857, 1867, 1875, 1876, 1882, 1885, 1889,
                1890, 1898, 1903, 1912, 1923, 1926, 1931, 1932, 1940, 1946, 1953, 1981, 1992, 2005, 2007, 2008},
       .stall_from_ms = 4422,
       .stall_until_ms = 7424},
      {.delay_ms = 10,
       .lost = {1569, 1575, 1581, 1590, 1614, 1616, 1622, 1625, 1639, 1649, 1652, 1658, 1664, 1675, 1679,
                1682, 1686, 1711, 1712, 1728, 1733, 1735, 1737, 1765, 1781, 1785, 1788, 1791, 1796, 1804,
                1805, 1809, 1814, 1816, 1817, 1823, 1837, 1840, 1868, 1871, 1879, 1883, 1891, 1894, 1897,
                1902, 1923, 1933, 1937, 1944, 1946, 1953, 1954, 1960, 1967, 1969, 1982, 1986, 1994, 2006},
       .stall_from_ms = 6104,
       .stall_until_ms = 9105},
      {.delay_ms = 25,
       .lost = {1578, 1579, 1580, 1581, 1590, 1596, 1602, 1603, 1622, 1627, 1629, 1630, 1633, 1634, 1642,
                1652, 1666, 1669, 1671, 1680, 1683, 1689, 1718, 1730, 1732, 1733, 1745, 1746, 1751, 1753,
                1770, 1771, 1776, 1780, 1785, 1786, 1788, 1797, 1798, 1805, 1810, 1814, 1817, 1823, 1824,
                1840, 1841, 1846, 1849, 1852, 1856, 1861, 1867, 1872, 1876, 1880, 1885, 1888, 1894, 1914,
                1916, 1931, 1934, 1939, 1942, 1947, 1948, 1957, 1958, 1967, 1973, 1977, 2004, 2007, 2008}}};
  group_rig rig(failover_mode::merge_all, one_second_ms);
  for (const member_path& path : paths) rig.join(path);

  rig.play(sent);

  std::vector<std::size_t> media = rig.output_indices();
  std::erase_if(media, [&](std::size_t index) { return is_stuffing(sent[index]); });
  EXPECT_EQ(std::ranges::adjacent_find(media, std::greater_equal()), media.end());
  EXPECT_TRUE(std::ranges::find(media, 2006) != media.end());
}

// Two members' threads stall for seconds in turn, and the first to come back still holds at the front of its queue
// what it had before its stall, long since sent. The fastest member loses a datagram that the first delivered right
// in time, behind those: where nothing but such leftovers stands against the fastest member's streak, that streak
// goes only up to its loss while what follows is not due yet, and the datagram lost there goes out in its place.
TEST(Merging, AStreakWeighedOnlyAgainstAStalledMembersLeftoversWaitsAtItsLoss) {
  constexpr std::int64_t bitrate = 2'000'000;
  const datagram_list& clip = clip_datagrams("long.ts");
  const datagram_list sent(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(index_at(13'000, bitrate)));
  const std::vector<member_path> paths{
      {.lost = {1973, 1994}},
      {.delay_ms = 10, .lost = {848, 1945, 1993, 1995, 1996}, .stall_from_ms = 4473, .stall_until_ms = 10'324},
      {.delay_ms = 25, .stall_from_ms = 6414, .stall_until_ms = 11'509}};
  group_rig rig(failover_mode::merge_all, 1000, bitrate);
  for (const member_path& path : paths) rig.join(path);

  rig.play(sent);

  EXPECT_TRUE(in_order(rig, sent));
  const std::vector<std::size_t> out = rig.output_indices();
  EXPECT_TRUE(std::ranges::find(out, 1994) != out.end());
}

// One member's thread stalls for seconds while the other two go on, each losing some, and both lose the same
// datagram within a streak that no mark places: stitched as it is, their streaks would go out past that loss while
// the stalled member, which holds nothing yet, hands over its copy a few tens of milliseconds before it is due.
TEST(Merging, WhatFollowsALossOfEveryStreakWaitsForAStalledMember) {
  constexpr std::int64_t one_second_ms = 1000;
  datagram_list sent = clip_datagrams();
  sent.resize(index_at(10'500));
  const std::size_t lost_by_both = 3096;
  const std::vector<member_path> paths{
      {.lost = {3047, 3048, 3055, 3061, 3065, 3069, 3086, 3091}, .stall_from_ms = 6108, .stall_until_ms = 9109},
      {.delay_ms = 10,
       .lost = {3047, 3052, 3053, 3056, 3063, 3069, 3074, 3075, 3076, 3077, 3079, 3084, 3089, lost_by_both}},
      {.delay_ms = 25,
       .lost = {3040, 3059, 3070, 3074, lost_by_both, 3102, 3106},
       .stall_from_ms = 4291,
       .stall_until_ms = 7293}};
  const std::vector<std::size_t> out = played_in_order(paths, sent, one_second_ms);
  EXPECT_TRUE(std::ranges::find(out, lost_by_both) != out.end());
}

// As above, but one of the two streaks holds what the other lost right before the loss that it seems to share with
// it: the alignment cannot tell how the two streaks' datagrams there go together and keeps only the first's, which
// makes that loss look shared. The other's datagrams that it left out go back to their member with what follows the
// loss, and are stitched again with that, rather than being let go of.
TEST(Merging, WhatTheStitchedOrderLeftOutBeforeALossOfEveryStreakWaitsWithWhatFollows) {
  constexpr std::int64_t one_second_ms = 1000;
  datagram_list sent = clip_datagrams();
  sent.resize(index_at(10'500));
  const std::vector<member_path> paths{
      {.lost = {2032, 2037, 2038, 2041, 2045, 2046, 2051, 2062, 2067, 2074, 2078,
                2080, 2090, 2099, 2100, 2104, 2117, 2118, 2122, 2134, 2136},
       .stall_from_ms = 4483,
       .stall_until_ms = 7490},
      {.delay_ms = 10,
       .lost = {2034, 2037, 2049, 2053, 2071, 2075, 2079, 2088, 2091, 2092, 2115, 2116, 2123, 2133},
       .stall_from_ms = 6375,
       .stall_until_ms = 9377},
      {.delay_ms = 25,
       .lost = {2033, 2038, 2048, 2058, 2078, 2079, 2090, 2093, 2105, 2106, 2112, 2113, 2117, 2126, 2130, 2137}}};
  const std::vector<std::size_t> out = played_in_order(paths, sent, one_second_ms);
  for (const std::size_t index : {2091, 2092}) EXPECT_TRUE(std::ranges::find(out, index) != out.end()) << index;
}

// As above, but the stitching that put the two live members' datagrams in order holds them back at a loss that both
// streaks share, for the stalled member, and what it gave back is stitched again when due: by then the datagrams
// before it have gone out, and the streaks begin right after them, each holding what the other lost, with no datagram
// of both before them nor a PCR to place them by. The first stitching's order still holds: what each of the two had
// goes out, none left out for a share of the other.
TEST(Merging, WhatWaitsForAStalledMemberAtALossOfEveryStreakKeepsTheOrderThatItWasStitchedIn) {
  constexpr std::int64_t bitrate = 2'000'000;
  const datagram_list& clip = clip_datagrams("long.ts");
  struct shape {
    const char* name;
    const datagram_list sent;
    std::int64_t bitrate;
    std::vector<member_path> paths;
    std::vector<std::size_t> had_by_one;
  };
  const std::vector<shape> shapes{
      {.name = "a table between two datagrams of the video that the other member had",
       .sent = datagram_list(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(index_at(13'500, bitrate))),
       .bitrate = bitrate,
       .paths = {{.lost = {2040, 2047, 2051, 2065, 2074, 2075, 2077, 2096, 2101, 2106, 2110, 2114, 2118, 2122, 2125,
                           2131, 2133, 2137},
                  .stall_from_ms = 6303,
                  .stall_until_ms = 12'407},
                 {.delay_ms = 10, .lost = {2041, 2048, 2050, 2054, 2058, 2060, 2061, 2063, 2064, 2067, 2068, 2077,
                                           2082, 2087, 2089, 2092, 2099, 2104, 2107, 2120, 2125, 2132, 2135}},
                 {.delay_ms = 25,
                  .lost = {2052, 2059, 2071, 2073, 2085, 2088, 2090, 2096, 2102, 2119, 2138},
                  .stall_from_ms = 4591,
                  .stall_until_ms = 10'363}},
       .had_by_one = {2089}},
      {.name = "each member's datagrams of the video in turn, over the denser stream",
       .sent = datagram_list(clip_datagrams().begin(),
                             clip_datagrams().begin() + static_cast<std::ptrdiff_t>(index_at(10'000))),
       .bitrate = clip_bitrate,
       .paths =
           {{.lost = {2045, 2047, 2048, 2056, 2063, 2065, 2073, 2084, 2085, 2088, 2091, 2096, 2098, 2113, 2115, 2119},
             .stall_from_ms = 6172,
             .stall_until_ms = 9172},
            {.delay_ms = 10, .lost = {2040, 2046, 2053, 2056, 2061, 2065, 2072, 2074, 2075, 2087,
                                      2090, 2093, 2101, 2102, 2107, 2111, 2116, 2123, 2126, 2136}},
            {.delay_ms = 25,
             .lost = {2042, 2047, 2074, 2078, 2080, 2088, 2092, 2097, 2098, 2103, 2107, 2108, 2114, 2129, 2135, 2139},
             .stall_from_ms = 4211,
             .stall_until_ms = 7211}},
       .had_by_one = {2087, 2088, 2090, 2091}},
  };
  for (const shape& each : shapes) {
    SCOPED_TRACE(each.name);
    group_rig rig(failover_mode::merge_all, 1000, each.bitrate);
    for (const member_path& path : each.paths) rig.join(path);
    rig.play(each.sent);
    EXPECT_TRUE(in_order(rig, each.sent));
    const std::vector<std::size_t> out = rig.output_indices();
    for (const std::size_t index : each.had_by_one) EXPECT_TRUE(std::ranges::find(out, index) != out.end()) << index;
  }
}

// A stitching held back what follows a loss that every streak shared, for a stalled member, and left out the live
// member's share of a run whose order nothing told: its datagram, the last of the video before a table, against the
// table's next, which the member back from its own stall handed over after a loss of its own and had held for some
// 785 ms. The live member's came within that hold, so it may as well lie before the share kept, and stitched again once
// that had gone out, it would go out after it: it does not wait with what follows the loss.
TEST(Merging, WhatTheStitchedOrderLeftOutWithinAStalledMembersHoldDoesNotGoOutAfterItsShare) {
  datagram_list sent = clip_datagrams();
  sent.resize(index_at(10'000));
  const std::vector<member_path> paths{
      {.lost = {2482, 2489, 2495, 2499, 2505, 2512, 2514, 2515, 2521, 2523, 2528,
                2529, 2534, 2541, 2558, 2559, 2561, 2563, 2564, 2565, 2568}},
      {.delay_ms = 10,
       .lost = {2494, 2499, 2503, 2513, 2515, 2519, 2521, 2522, 2525, 2530, 2535, 2538, 2543, 2564, 2566, 2568, 2569},
       .stall_from_ms = 4394,
       .stall_until_ms = 7394},
      {.delay_ms = 25,
       .lost = {2484, 2487, 2513, 2524, 2530, 2531, 2544, 2546, 2554, 2563, 2569, 2570},
       .stall_from_ms = 6204,
       .stall_until_ms = 9204}};
  played_in_order(paths, sent, 1000);
}

// One member stalls for seconds and another hands over its backlog after a stall of its own, while the third, live,
// lost a datagram of the video and then the next three: the backlog's two datagrams of the video that the live member
// lost go on by their counters from its datagram after its first loss. With a counter that came round, they could as
// well lie inside that loss, but the live member had the datagrams on either side of it 10 ms apart, room for one
// datagram at the stream's rate, where the two and the sixteen packets of the video's PID that the counters then need
// would not fit. Both go out, and what came before them too.
TEST(Merging, WhatTheCountersPutRightAfterALiveMembersLossGoesOutWhereItsPaceLeavesNoRoomInside) {
  constexpr std::int64_t bitrate = 2'000'000;
  const datagram_list& clip = clip_datagrams("long.ts");
  const datagram_list sent(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(index_at(13'000, bitrate)));
  group_rig rig(failover_mode::merge_all, 1000, bitrate);
  rig.join(
      {.lost = {1643, 1661, 1670, 1682, 1693, 1694, 1696, 1705, 1716, 1726, 1727, 1729, 1730, 1735, 1738, 1746, 1751},
       .stall_from_ms = 5877,
       .stall_until_ms = 12'464});
  rig.join({.delay_ms = 10, .lost = {1639, 1653, 1655, 1657, 1658, 1670, 1673, 1677, 1680, 1682, 1683,
                                     1693, 1699, 1701, 1702, 1703, 1708, 1709, 1716, 1733, 1735}});
  rig.join({.delay_ms = 25,
            .lost = {1643, 1644, 1646, 1664, 1675, 1692, 1694, 1698, 1699, 1700, 1703, 1714, 1715, 1717, 1720, 1727,
                     1732, 1736, 1743},
            .stall_from_ms = 4292,
            .stall_until_ms = 9815});
  rig.play(sent);
  EXPECT_TRUE(in_order(rig, sent));
  const std::vector<std::size_t> out = rig.output_indices();
  for (const std::size_t index : {1693, 1701, 1702}) EXPECT_TRUE(std::ranges::find(out, index) != out.end()) << index;
}

// As above, but the live member lost the two datagrams before the one that only it had and the two after it, and the
// stalled member's backlog holds the datagrams on either side of that one, having lost it and the one before it: the
// counters tie it between the two. With a counter that came round, the backlog's later datagram could as well lie
// before it, over a loss that both members share, and the live member's pace leaves room for that. But the PCRs of the
// live member's datagrams before and after it, at the stream's rate, leave at most 23 packets in its loss, where that
// reading needs the backlog's datagram and the 17 packets that the counters then skip: it goes out in its place, and
// so do the backlog's two.
TEST(Merging, WhatTheCountersPutRightInsideAMembersLossGoesOutWhereItsClockLeavesNoRoomForTheOtherReading) {
  constexpr std::int64_t bitrate = 2'000'000;
  const datagram_list& clip = clip_datagrams("long.ts");
  const datagram_list sent(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(index_at(16'500, bitrate)));
  const std::size_t only_from_the_live = 2536;
  group_rig rig(failover_mode::merge_all, 1000, bitrate);
  rig.join({.lost = {2500, 2504, 2524, only_from_the_live, 2539, 2541, 2549, 2553, 2554, 2562, 2565, 2567, 2573, 2577},
            .stall_from_ms = 6523,
            .stall_until_ms = 15'766});
  rig.join({.delay_ms = 10, .lost = {2503, 2527, 2534, 2535, 2537, 2538, 2547, 2549, 2562, 2563, 2566, 2576, 2577}});
  rig.join({.delay_ms = 25,
            .lost = {2503, 2507, 2514, 2529, 2530, 2535, only_from_the_live, 2538, 2557, 2563, 2569, 2579},
            .stall_from_ms = 4585,
            .stall_until_ms = 13'516});
  rig.play(sent);
  EXPECT_TRUE(in_order(rig, sent));
  const std::vector<std::size_t> out = rig.output_indices();
  for (const std::size_t index : {std::size_t{2534}, only_from_the_live, std::size_t{2537}})
    EXPECT_TRUE(std::ranges::find(out, index) != out.end()) << index;
}

// Two members' threads stall for seconds, the second coming back while the first still holds everything: the second
// had lost exactly the two datagrams that went out after its last known place, from the third member, which lost
// nothing there, and then hands over in time the datagram that the third lost next. Its count from its place ties with
// the third's, so only its bytes, which are none of those two, tell that it lies beyond them.
TEST(Merging, AStalledMembersDatagramAfterALossOfWhatOthersSentGoesOut) {
  constexpr std::int64_t bitrate = 2'000'000;
  const datagram_list& clip = clip_datagrams("long.ts");
  const datagram_list sent(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(index_at(14'000, bitrate)));
  const std::size_t only_from_the_stalled = 1762;
  const std::vector<member_path> paths{{.lost = {1711, 1722, 1731, 1739, 1743, 1744, 1748, 1751, 1764, 1765, 1766, 1769,
                                                 1775, 1781, 1782, 1785, 1790, 1811},
                                        .stall_from_ms = 4354,
                                        .stall_until_ms = 11'828},
                                       {.delay_ms = 10,
                                        .lost = {1700, 1701, 1702, 1706, 1707, 1708, 1714, 1723, 1726, 1728, 1760, 1761,
                                                 1767, 1770, 1772, 1780, 1801, 1804, 1816},
                                        .stall_from_ms = 5922,
                                        .stall_until_ms = 10'267},
                                       {.delay_ms = 25,
                                        .lost = {1700, 1723, 1730, 1733, 1742, only_from_the_stalled, 1784, 1787, 1790,
                                                 1791, 1801, 1807, 1808, 1810, 1820}}};
  group_rig rig(failover_mode::merge_all, 1000, bitrate);
  for (const member_path& path : paths) rig.join(path);

  rig.play(sent);

  EXPECT_TRUE(in_order(rig, sent));
  const std::vector<std::size_t> out = rig.output_indices();
  EXPECT_TRUE(std::ranges::find(out, only_from_the_stalled) != out.end());
}

// The first member's thread stalls for three seconds and hands over its whole backlog at once, far behind the output,
// while the third, whose own stall ended long before, delivers in time what the second lost. Stitching takes the
// stalled member's copy of a datagram that both hold, which nothing places yet, so that the last check drops it: the
// third's copy, which came in its time, goes out in its place.
TEST(Merging, WhatAStalledMemberAndALiveOneBothHoldGoesOutAsTheLiveOnesCopy) {
  constexpr std::int64_t one_second_ms = 1000;
  datagram_list sent = clip_datagrams();
  sent.resize(index_at(10'000));
  const std::size_t lost_by_the_second = 3209;
  const std::vector<member_path> paths{
      {.lost = {2956, 2967, 2970, 2977, 3021, 3025, 3028, 3029, 3032, 3041, 3043, 3046, 3049, 3051,
                3053, 3055, 3062, 3079, 3083, 3091, 3092, 3101, 3112, 3124, 3126, 3137, 3140, 3152,
                3158, 3176, 3185, 3186, 3187, 3192, 3193, 3199, 3200, 3205, 3206, 3208},
       .stall_from_ms = 6365,
       .stall_until_ms = 9365},
      {.delay_ms = 10,
       .lost = {2950,
                2952,
                2972,
                2974,
                2984,
                2985,
                2988,
                2990,
                2999,
                3005,
                3011,
                3018,
                3026,
                3036,
                3037,
                3040,
                3042,
                3062,
                3063,
                3065,
                3077,
                3079,
                3097,
                3103,
                3109,
                3114,
                3117,
                3118,
                3125,
                3140,
                3145,
                3153,
                3155,
                3174,
                3180,
                3182,
                3185,
                3193,
                3198,
                3207,
                lost_by_the_second,
                3216,
                3225}},
      {.delay_ms = 25,
       .lost = {2956, 2958, 2978, 2986, 2993, 3002, 3030, 3046, 3048, 3049, 3056, 3063, 3064,
                3074, 3089, 3090, 3104, 3107, 3110, 3121, 3128, 3132, 3138, 3141, 3143, 3154,
                3169, 3170, 3195, 3196, 3197, 3199, 3203, 3208, 3211, 3215, 3216, 3219, 3229},
       .stall_from_ms = 4420,
       .stall_until_ms = 7420}};
  const std::vector<std::size_t> out = played_in_order(paths, sent, one_second_ms);
  EXPECT_TRUE(std::ranges::find(out, lost_by_the_second) != out.end());
}

TEST(Merging, AMemberMayDieWithMoreQueuedThanTheVerdictOutlasts) {
  constexpr std::int64_t long_latency_ms = 4500;
  const datagram_list sent = in_rtp(clip_datagrams());
  group_rig rig(failover_mode::merge_rtp, long_latency_ms);
  rig.join({.down_from_ms = 5600});
  rig.join({.delay_ms = 40});

  rig.play(sent);

  EXPECT_TRUE(has_each_once(rig, sent));
}

TEST(Merging, AStoppedMemberThatNeverHadDataDoesNotHoldUpTheOthers) {
  const datagram_list sent = in_rtp(clip_datagrams());
  group_rig rig(failover_mode::merge_rtp, latency_ms);
  rig.join({.lost = {2000}});
  rig.join({.lost = {2100}});
  rig.join().stop();

  rig.play(sent);

  EXPECT_TRUE(has_each_once(rig, sent));
  EXPECT_EQ(rig.packets_from("c"), 0U);
}

TEST(Merging, TheRtpModeLeavesPlainStreamsToOneSource) {
  group_rig rig(failover_mode::merge_rtp, latency_ms);
  rig.join({.lost = {2000}});
  rig.join({.delay_ms = 40});

  rig.play(clip_datagrams());

  EXPECT_EQ(rig.packets_from("a"), clip_datagrams().size() - 1);
  EXPECT_EQ(rig.packets_from("b"), 0U);
  EXPECT_LE(worst_timing_error_ms(rig, latency_ms), 1);
}

}  // namespace
}  // namespace ulvo::testing
