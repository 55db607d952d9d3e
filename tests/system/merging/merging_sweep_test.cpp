// Merging groups from outside: members fed by live senders over separate lossy paths, the group read through the C
// API, and its output compared with the source packet by packet. Each family of paths is swept over seeds; a few
// seeds here, many in the long form that scripts/soak runs (set ULVO_MERGE_SWEEP_RUNS, the runs of each family, and
// optionally ULVO_MERGE_SWEEP_SEED, the first seed).
#include <gmock/gmock.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <random>
#include <string>

#include "system/merging/merging_run.h"
#include "ulvo.h"

namespace ulvo::testing {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// The sanitizers run a few runs, and none faster than a member of theirs keeps up with. Under Wine every socket call
// and every wait of a thread goes through the one server of the prefix: members at 20 Mbit/s fall seconds behind,
// beyond the latency, and so do members at 8 Mbit/s where several runs go at once, for one group of three members and
// its source alone keep that server busy nearly half the time. There the runs go one at a time, and one of each family.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool slow_build = true;
constexpr bool one_run_at_a_time = true;
constexpr std::uint64_t highest_bitrate = 8'000'000;
#elif defined(_WIN32)
constexpr bool slow_build = false;
constexpr bool one_run_at_a_time = true;
constexpr std::uint64_t highest_bitrate = 8'000'000;
#else
constexpr bool slow_build = false;
constexpr bool one_run_at_a_time = false;
constexpr std::uint64_t highest_bitrate = 20'000'000;
#endif

std::uint64_t datagrams_in(std::uint64_t bitrate, milliseconds duration) {
  return datagrams_per_second(bitrate) * static_cast<std::uint64_t>(duration.count()) / 1000;
}

// Merging has begun three seconds after the members were configured; what it promises holds a second later.
void place_window(run_plan& plan, milliseconds events) {
  const std::uint64_t bitrate = plan.shape.bitrate;
  plan.check_from = datagrams_in(bitrate, 4500ms);
  plan.check_to = plan.check_from + datagrams_in(bitrate, events) + datagrams_in(bitrate, 500ms);
  plan.count = plan.check_to + datagrams_in(bitrate, 1000ms);
  if (!plan.loop) plan.shape.length = milliseconds(plan.count * 1000 / datagrams_per_second(bitrate) + 1000);
}

struct burst_rules {
  std::uint64_t shortest = 1;
  std::uint64_t longest = 60;
  std::uint64_t least_gap = 20;  // After a burst, before one on another path.
  std::uint64_t most_gap = 80;
  bool in_turn = false;  // Each burst on another path than the one before.
};

// Bursts on one path at a time between the ends of the window.
void add_bursts(run_plan& plan, std::mt19937_64& random, const burst_rules& rules) {
  const auto between = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
  };
  const std::uint64_t end = plan.check_to - datagrams_in(plan.shape.bitrate, 500ms);
  std::size_t path = between(0, plan.paths.size() - 1);
  for (std::uint64_t at = plan.check_from + between(0, rules.most_gap); at < end;) {
    const std::uint64_t length = between(rules.shortest, rules.longest);
    for (std::uint64_t index = at; index < at + length; ++index) plan.paths[path].drops.insert(index);
    at += length + between(rules.least_gap, rules.most_gap);
    path = rules.in_turn ? (path + between(1, plan.paths.size() - 1)) % plan.paths.size()
                         : between(0, plan.paths.size() - 1);
  }
}

// Bursts on every path but `spared`, in turn where there are several of them, from `from` on where that is not 0.
void add_bursts_beside(run_plan& plan, std::mt19937_64& random, std::size_t spared, burst_rules rules,
                       std::uint64_t from = 0) {
  run_plan others = plan;
  if (from != 0) others.check_from = from;
  others.paths.erase(others.paths.begin() + static_cast<std::ptrdiff_t>(spared));
  rules.in_turn = others.paths.size() > 1;
  add_bursts(others, random, rules);
  for (std::size_t path = 0, other = 0; path < plan.paths.size(); ++path) {
    if (path != spared) plan.paths[path].drops = others.paths[other++].drops;
  }
}

// Each path loses this share at random, but never all paths the same datagram.
void add_random_loss(run_plan& plan, std::mt19937_64& random, double share) {
  std::uniform_real_distribution<double> chance(0, 1);
  for (std::uint64_t index = plan.check_from; index < plan.check_to; ++index) {
    std::vector<std::size_t> losing;
    for (std::size_t path = 0; path < plan.paths.size(); ++path) {
      if (chance(random) < share) losing.push_back(path);
    }
    if (losing.size() == plan.paths.size())
      losing.erase(losing.begin() + static_cast<std::ptrdiff_t>(index % losing.size()));
    for (const std::size_t path : losing) plan.paths[path].drops.insert(index);
  }
}

std::vector<path_plan> paths_apart(std::mt19937_64& random, std::size_t count, milliseconds most_apart,
                                   milliseconds most_jitter) {
  std::vector<path_plan> paths(count);
  for (path_plan& path : paths) {
    path.delay =
        std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, most_apart.count() * 1000)(random));
    if (random() % 2 == 0) path.jitter = std::chrono::microseconds(most_jitter);
  }
  return paths;
}

// Three members of a dense stream at the highest rate, 20 ms apart give or take 5, each with 5 ms of jitter.
void three_fast_paths(run_plan& plan, std::mt19937_64& random) {
  plan.shape.bitrate = highest_bitrate;
  plan.shape.null_share = 0.1;
  plan.paths.resize(3);
  for (std::size_t path = 0; path < 3; ++path) {
    plan.paths[path].delay = milliseconds(20 * path + random() % 5);
    plan.paths[path].jitter = 5ms;
  }
}

enum class family {
  bursts_in_turn,
  copies_in_both_bursts,
  silent_member,
  three_members_fast,
  random_loss,
  slower_than_latency,
  loops,
  filler,
  native_bursts,
  native_random_loss,
  native_rtp,
  falls_behind,
  falls_behind_in_a_loop,
  source_falls_behind,
  native_three_fast,
  native_loops,
  mixed_members,
  three_one_slower,
  other_latencies,
  reordering_path,
  sender_starts_again,
  member_comes_and_goes,
  small_datagrams,
  strays_from_another_port,
  strays_from_the_sender,
  // From here on last, so that the other families' runs stay as they were for each seed.
  catches_up,
  short_bursts_apart,
  loops_random_loss,
  silent_over_a_jump,
  silent_again_and_again,
  joins_late_in_a_loop,
  mixed_loops,
  away_longer_than_latency,
  latencies_between,
  reordering_in_a_loop,
  three_fast_one_away,
  mixed_members_fast,
};

constexpr family every_family[] = {family::bursts_in_turn,
                                   family::copies_in_both_bursts,
                                   family::silent_member,
                                   family::three_members_fast,
                                   family::random_loss,
                                   family::slower_than_latency,
                                   family::loops,
                                   family::filler,
                                   family::native_bursts,
                                   family::native_random_loss,
                                   family::native_rtp,
                                   family::falls_behind,
                                   family::falls_behind_in_a_loop,
                                   family::source_falls_behind,
                                   family::native_three_fast,
                                   family::native_loops,
                                   family::mixed_members,
                                   family::three_one_slower,
                                   family::other_latencies,
                                   family::reordering_path,
                                   family::sender_starts_again,
                                   family::member_comes_and_goes,
                                   family::small_datagrams,
                                   family::strays_from_another_port,
                                   family::strays_from_the_sender,
                                   family::catches_up,
                                   family::short_bursts_apart,
                                   family::loops_random_loss,
                                   family::silent_over_a_jump,
                                   family::silent_again_and_again,
                                   family::joins_late_in_a_loop,
                                   family::mixed_loops,
                                   family::away_longer_than_latency,
                                   family::latencies_between,
                                   family::reordering_in_a_loop,
                                   family::three_fast_one_away,
                                   family::mixed_members_fast};

std::string name_of(family chosen) {
  switch (chosen) {
    case family::bursts_in_turn: return "BurstsInTurn";
    case family::copies_in_both_bursts: return "CopiesInBothBursts";
    case family::silent_member: return "SilentMember";
    case family::three_members_fast: return "ThreeMembersFast";
    case family::random_loss: return "RandomLoss";
    case family::slower_than_latency: return "SlowerThanLatency";
    case family::loops: return "Loops";
    case family::filler: return "Filler";
    case family::native_bursts: return "NativeBursts";
    case family::native_random_loss: return "NativeRandomLoss";
    case family::native_rtp: return "NativeRtp";
    case family::falls_behind: return "FallsBehind";
    case family::falls_behind_in_a_loop: return "FallsBehindInALoop";
    case family::source_falls_behind: return "SourceFallsBehind";
    case family::catches_up: return "CatchesUp";
    case family::native_three_fast: return "NativeThreeFast";
    case family::native_loops: return "NativeLoops";
    case family::mixed_members: return "MixedMembers";
    case family::three_one_slower: return "ThreeOneSlower";
    case family::other_latencies: return "OtherLatencies";
    case family::reordering_path: return "ReorderingPath";
    case family::sender_starts_again: return "SenderStartsAgain";
    case family::member_comes_and_goes: return "MemberComesAndGoes";
    case family::small_datagrams: return "SmallDatagrams";
    case family::strays_from_another_port: return "StraysFromAnotherPort";
    case family::strays_from_the_sender: return "StraysFromTheSender";
    case family::short_bursts_apart: return "ShortBurstsApart";
    case family::loops_random_loss: return "LoopsRandomLoss";
    case family::silent_over_a_jump: return "SilentOverAJump";
    case family::silent_again_and_again: return "SilentAgainAndAgain";
    case family::joins_late_in_a_loop: return "JoinsLateInALoop";
    case family::mixed_loops: return "MixedLoops";
    case family::away_longer_than_latency: return "AwayLongerThanLatency";
    case family::latencies_between: return "LatenciesBetween";
    case family::reordering_in_a_loop: return "ReorderingInALoop";
    case family::three_fast_one_away: return "ThreeFastOneAway";
    case family::mixed_members_fast: return "MixedMembersFast";
  }
  return "";
}

run_plan plan_for(family chosen, std::uint32_t seed) {
  std::mt19937_64 random(seed * 7919 + static_cast<std::uint32_t>(chosen));
  run_plan plan{.family = name_of(chosen), .seed = seed, .shape = {.seed = seed}};
  // Null-heavy and dense streams in turn.
  plan.shape.null_share = seed % 2 == 1 ? 0.83 : 0.3;
  plan.start_after = milliseconds(random() % 1000);
  switch (chosen) {
    case family::bursts_in_turn:
      plan.paths = paths_apart(random, 2, seed % 3 == 0 ? 0ms : 65ms, 20ms);
      place_window(plan, 4000ms);
      add_bursts(plan, random, {.shortest = 20, .most_gap = 700, .in_turn = true});
      break;
    case family::copies_in_both_bursts: {
      // A datagram of tables comes back byte for byte sixteen tables later; each path loses one of the copies.
      plan.shape.null_share = 0.83;
      plan.paths = paths_apart(random, 2, seed % 3 == 0 ? 0ms : 30ms, 5ms);
      place_window(plan, 4000ms);
      const std::uint64_t tables = datagrams_per_second(plan.shape.bitrate) / 10;
      const std::uint64_t again = 16 * tables * (1 + random() % 2);
      const std::uint64_t last = plan.check_to - datagrams_in(plan.shape.bitrate, 500ms) - again - 60;
      const std::uint64_t first = (plan.check_from + 60 + random() % (last - plan.check_from - 60)) / tables * tables;
      const std::size_t losing = random() % 2;
      for (const std::uint64_t copy : {first, first + again}) {
        // The second copy comes early in its burst, so that the burst outlasts the moment the copies are compared.
        const std::uint64_t length = 20 + random() % 41;
        const std::uint64_t from = copy - random() % (copy == first ? length : 10);
        for (std::uint64_t index = from; index < from + length; ++index) {
          plan.paths[copy == first ? losing : 1 - losing].drops.insert(index);
        }
      }
      break;
    }
    case family::silent_member: {
      // One path carries nothing for a while, reports neither; the others lose bursts once it is back, while the
      // group takes it in again.
      plan.paths = paths_apart(random, seed % 2 == 0 ? 3 : 2, 40ms, 10ms);
      place_window(plan, 5000ms);
      const std::size_t silent = random() % plan.paths.size();
      const std::uint64_t from = plan.check_from + random() % datagrams_in(plan.shape.bitrate, 1000ms);
      const std::uint64_t to = from + datagrams_in(plan.shape.bitrate, milliseconds(300 + random() % 1700));
      plan.paths[silent].silences.emplace_back(from, to);
      add_bursts_beside(plan, random, silent, {.most_gap = 200}, to + 20);
      break;
    }
    case family::three_members_fast:
    case family::native_three_fast:
      // Native paths hold a datagram back now and then by up to the jitter, where RIST ones keep the order.
      if (chosen == family::native_three_fast) plan.members = member_kind::native;
      three_fast_paths(plan, random);
      place_window(plan, 2500ms);
      add_bursts(plan, random, {});
      break;
    case family::random_loss:
      plan.paths = paths_apart(random, 3, 20ms, 5ms);
      plan.shape.filler_share = seed % 3 == 0 ? 0.5 : 0;
      place_window(plan, 3000ms);
      add_random_loss(plan, random, 0.15);
      // Losses on every path at once lie beyond what the group promises for missing datagrams: what each member holds
      // alone between two datagrams that the others hold cannot always be placed. Nothing comes after a later one.
      plan.inside_envelope = false;
      break;
    case family::slower_than_latency: {
      plan.latency_ms = seed % 2 == 0 ? 300 : 500;
      plan.paths.resize(2);
      plan.paths[1].delay = plan.latency_ms == 300 ? 400ms : 800ms;
      plan.paths[1].counts = false;
      place_window(plan, 4000ms);
      // What only the slower path has comes too late; what the faster one has must all come out.
      add_bursts(plan, random, {.shortest = 10, .most_gap = 400, .in_turn = true});
      break;
    }
    case family::loops: {
      const milliseconds loop = seed % 2 == 0 ? 2000ms : 5000ms;
      plan.latency_ms = seed % 4 < 2 ? 300 : 1000;
      plan.loop = true;
      plan.shape.length = loop;
      plan.paths = paths_apart(random, 2, 30ms, 10ms);
      place_window(plan, 6000ms);
      add_bursts(plan, random, {.shortest = 10, .most_gap = 300, .in_turn = true});
      break;
    }
    case family::filler:
      plan.shape.filler_share = 0.6;
      plan.shape.null_share = 0.3;
      if (seed % 2 == 0) plan.shape.bitrate = highest_bitrate;
      plan.paths = paths_apart(random, seed % 3 == 0 ? 3 : 2, 40ms, 10ms);
      place_window(plan, plan.shape.bitrate > 4'000'000 ? 2500ms : 4000ms);
      // Filler, also among null packets, recurs byte for byte; what a member had must come out all the same.
      add_bursts(plan, random, {.most_gap = seed % 2 == 0 ? 80U : 400U});
      break;
    case family::falls_behind:
    case family::falls_behind_in_a_loop: {
      // One member falls behind by more than the latency, its thread starving and then delivering all it held at
      // once, or its path slowing down over seconds, while the others lose bursts: much of what it delivers then
      // went out long before from the others, and must not go out again. In a loop, what it still delivers of the
      // round before once the next has begun lies after what went out by its marks, but is older.
      if (chosen == family::falls_behind_in_a_loop) {
        plan.loop = true;
        plan.shape.length = 5000ms;
        plan.latency_ms = seed / 2 % 2 == 0 ? 300 : 1000;
      }
      plan.paths = paths_apart(random, seed % 3 == 0 ? 3 : 2, 40ms, 5ms);
      place_window(plan, 5000ms);
      const std::size_t lagging = random() % plan.paths.size();
      path_plan& behind = plan.paths[lagging];
      const std::uint64_t from = plan.check_from + random() % datagrams_in(plan.shape.bitrate, 1000ms);
      if (seed % 2 == 1) {
        behind.stall_from = from;
        behind.stall_for = milliseconds(plan.latency_ms + 200 + static_cast<std::int64_t>(random() % 1500));
      } else {
        behind.growth_from = from;
        behind.growth_ms_per_s = 300 + static_cast<std::int64_t>(random() % 700);
        behind.longest_growth = milliseconds(plan.latency_ms + 200 + static_cast<std::int64_t>(random() % 1800));
      }
      // What it holds for more than part of the latency, the group need not wait for.
      behind.late_beyond = milliseconds(plan.latency_ms / 2);
      add_bursts_beside(plan, random, lagging, {.most_gap = 300});
      break;
    }
    case family::source_falls_behind: {
      // The source falls behind: every path slows down alike, over seconds, to well past twice the latency, and
      // stays there, while they lose bursts one at a time. No member is late against another, so all that they
      // deliver must come out, once and in order.
      plan.paths = paths_apart(random, seed % 3 == 0 ? 3 : 2, 40ms, 5ms);
      place_window(plan, 5000ms);
      const std::uint64_t from = plan.check_from + random() % datagrams_in(plan.shape.bitrate, 1000ms);
      const std::int64_t growth_ms_per_s = 300 + static_cast<std::int64_t>(random() % 700);
      const milliseconds longest_growth(3 * plan.latency_ms + 200 + static_cast<std::int64_t>(random() % 1800));
      for (path_plan& path : plan.paths) {
        path.growth_from = from;
        path.growth_ms_per_s = growth_ms_per_s;
        path.longest_growth = longest_growth;
      }
      add_bursts(plan, random, {.most_gap = 300});
      break;
    }
    case family::catches_up: {
      // One member's path starts late by half a latency to one and a half, then its delay shrinks by 0.3 to 1 s each
      // second to the others', while the others lose bursts. Its listener follows the faster path bit by bit, and
      // hands over what came sooner still as late as its clock gives it: what it hands over within half a latency of
      // the others must all come out, also while it catches up.
      plan.paths = paths_apart(random, seed % 3 == 0 ? 3 : 2, 40ms, 5ms);
      place_window(plan, 5000ms);
      const std::size_t lagging = random() % plan.paths.size();
      path_plan& behind = plan.paths[lagging];
      behind.late_at_first = milliseconds(plan.latency_ms / 2 + static_cast<std::int64_t>(random() % plan.latency_ms));
      behind.growth_from = plan.check_from + random() % datagrams_in(plan.shape.bitrate, 1000ms);
      behind.growth_ms_per_s = -(300 + static_cast<std::int64_t>(random() % 700));
      behind.longest_growth = -behind.late_at_first;
      behind.late_beyond = milliseconds(plan.latency_ms / 2);
      add_bursts_beside(plan, random, lagging, {.most_gap = 300});
      break;
    }
    case family::native_loops:
      plan.members = member_kind::native;
      plan.latency_ms = seed % 4 < 2 ? 300 : 1000;
      plan.loop = true;
      plan.shape.length = seed % 2 == 0 ? 2000ms : 5000ms;
      plan.paths = paths_apart(random, 2, 30ms, 0ms);
      place_window(plan, 6000ms);
      add_bursts(plan, random, {.shortest = 10, .most_gap = 300, .in_turn = true});
      break;
    case family::mixed_members:
      // RIST and native members of one stream in one group.
      plan.paths = paths_apart(random, seed % 2 == 0 ? 3 : 2, 40ms, 0ms);
      for (std::size_t path = 0; path < plan.paths.size(); ++path) {
        plan.kinds.push_back((path + seed) % 2 == 0 ? member_kind::rist : member_kind::native);
      }
      place_window(plan, 4000ms);
      add_bursts(plan, random, {.most_gap = 300, .in_turn = true});
      break;
    case family::three_one_slower: {
      plan.latency_ms = seed % 2 == 0 ? 300 : 500;
      plan.paths = paths_apart(random, 3, 40ms, 5ms);
      path_plan& slower = plan.paths[random() % 3];
      slower.delay = plan.latency_ms == 300 ? 400ms : 800ms;
      slower.jitter = 0ms;
      slower.counts = false;
      place_window(plan, 4000ms);
      add_bursts(plan, random, {.shortest = 10, .most_gap = 300, .in_turn = true});
      break;
    }
    case family::other_latencies:
      plan.latency_ms = seed % 2 == 0 ? 500 : 2000;
      plan.paths = paths_apart(random, seed % 3 == 0 ? 3 : 2, 65ms, 10ms);
      place_window(plan, 4000ms);
      add_bursts(plan, random, {.most_gap = 300, .in_turn = true});
      break;
    case family::reordering_path:
      // The member puts its path's datagrams back in order; the group must find them in it. Every fourth run the
      // stream is dense and fast, and datagrams overtake one another by up to 50 ms.
      if (seed % 4 == 0) {
        plan.shape.bitrate = highest_bitrate;
        plan.shape.null_share = 0.1;
      }
      plan.paths = paths_apart(random, seed % 4 == 0 ? 3 : 2, 30ms, 0ms);
      for (std::size_t path = 0; path < plan.paths.size(); ++path) {
        if (path == seed % 2 || seed % 3 == 0) {
          plan.paths[path].jitter = milliseconds(5 + random() % (seed % 4 == 0 ? 46 : 16));
          plan.paths[path].reorders = true;
        }
      }
      place_window(plan, 4000ms);
      add_bursts(plan, random, {.most_gap = 300, .in_turn = true});
      break;
    case family::sender_starts_again: {
      // One path's sender starts again from another port, with another SSRC and sequence numbers, while the others
      // lose bursts; once its member has taken the new sender, its path loses bursts too.
      plan.paths = paths_apart(random, seed % 2 == 0 ? 3 : 2, 40ms, 5ms);
      place_window(plan, 5000ms);
      path_plan& again = plan.paths[random() % plan.paths.size()];
      again.restart_at = plan.check_from + random() % datagrams_in(plan.shape.bitrate, 1500ms);
      again.restart_grace = 1500ms;
      add_bursts(plan, random, {.most_gap = 300, .in_turn = true});
      // Until its member takes the new sender, it cannot tell what that one's path lost.
      again.drops.erase(again.drops.lower_bound(again.restart_at),
                        again.drops.lower_bound(again.restart_at + datagrams_in(plan.shape.bitrate, 1500ms)));
      break;
    }
    case family::member_comes_and_goes: {
      // Of three members, one joins seconds late or stops for good, while the other two lose bursts in turn.
      plan.paths = paths_apart(random, 3, 40ms, 5ms);
      place_window(plan, 5000ms);
      const std::size_t odd = random() % 3;
      const std::uint64_t at = plan.check_from + random() % datagrams_in(plan.shape.bitrate, 2000ms);
      if (seed % 2 == 1) {
        plan.paths[odd].silences.emplace_back(0, at);
      } else {
        plan.paths[odd].silences.emplace_back(at, plan.count);
      }
      add_bursts_beside(plan, random, odd, {.most_gap = 300});
      break;
    }
    case family::small_datagrams:
      // Each datagram goes as RTP packets of one to seven TS packets; every other run, fast, over three members. Over
      // null packets mostly, those of null packets alone recur all through the stream: seed 3 lost the end of one
      // member's burst where two such pieces were taken for copies of one another. Every third run the video carries
      // filler data, whose pieces come round byte for byte as soon.
      plan.in_pieces = true;
      if (seed % 3 == 1) plan.shape.filler_share = 0.5;
      if (seed % 2 == 0) plan.shape.bitrate = highest_bitrate;
      plan.paths = paths_apart(random, seed % 2 == 0 ? 3 : 2, 40ms, 5ms);
      place_window(plan, seed % 2 == 0 ? 2500ms : 4000ms);
      add_bursts(plan, random, {.most_gap = 300, .in_turn = true});
      break;
    case family::strays_from_another_port:
    case family::strays_from_the_sender:
      plan.paths = paths_apart(random, 2, 30ms, 5ms);
      for (std::size_t path = 0; path < plan.paths.size(); ++path) {
        if (path == seed % 2 || seed % 3 == 0) {
          plan.paths[path].strays_per_100 = 10;
          plan.paths[path].strays_from_sender = chosen == family::strays_from_the_sender;
        }
      }
      place_window(plan, 4000ms);
      add_bursts(plan, random, {.most_gap = 300, .in_turn = true});
      break;
    case family::short_bursts_apart:
      // Bursts of any length close together, one path at a time, on two paths 65 ms apart.
      plan.paths = paths_apart(random, 2, 0ms, 5ms);
      plan.paths[1].delay = 65ms;
      place_window(plan, 4000ms);
      add_bursts(plan, random, {});
      break;
    case family::loops_random_loss:
      // Every path loses at random while the stream loops, so that what comes round meets copies of itself.
      plan.latency_ms = seed % 4 < 2 ? 300 : 1000;
      plan.loop = true;
      plan.shape.length = seed % 2 == 0 ? 2000ms : 5000ms;
      plan.paths = paths_apart(random, 3, 20ms, 5ms);
      place_window(plan, 6000ms);
      add_random_loss(plan, random, 0.1);
      plan.inside_envelope = false;
      break;
    case family::silent_over_a_jump: {
      // The stream loops; one member falls silent across the moment its clock jumps back and comes back in the next
      // round, while the others lose bursts: in turn all along where two remain, after its silence where one does.
      plan.latency_ms = seed % 4 < 2 ? 300 : 1000;
      plan.loop = true;
      plan.shape.length = seed % 2 == 0 ? 2000ms : 5000ms;
      plan.paths = paths_apart(random, seed % 3 == 0 ? 3 : 2, 30ms, 5ms);
      place_window(plan, 6000ms);
      const std::uint64_t round = datagrams_in(plan.shape.bitrate, plan.shape.length);
      const std::uint64_t jump = (plan.check_from / round + 1) * round;
      const std::size_t silent = random() % plan.paths.size();
      const std::uint64_t from = jump - datagrams_in(plan.shape.bitrate, milliseconds(50 + random() % 600));
      const std::uint64_t to = jump + datagrams_in(plan.shape.bitrate, milliseconds(50 + random() % 900));
      plan.paths[silent].silences.emplace_back(from, to);
      add_bursts_beside(plan, random, silent, {.shortest = 10, .most_gap = 300}, plan.paths.size() == 2 ? to + 20 : 0);
      break;
    }
    case family::silent_again_and_again: {
      // Of three members, one falls silent for a tenth of a second to seven again and again, while the other two lose
      // bursts in turn all along.
      plan.paths = paths_apart(random, 3, 40ms, 5ms);
      place_window(plan, 5000ms);
      const std::size_t silent = random() % 3;
      for (std::uint64_t at = plan.check_from + random() % datagrams_in(plan.shape.bitrate, 500ms);
           at < plan.check_to;) {
        const std::uint64_t to = at + datagrams_in(plan.shape.bitrate, milliseconds(100 + random() % 600));
        plan.paths[silent].silences.emplace_back(at, to);
        at = to + datagrams_in(plan.shape.bitrate, milliseconds(200 + random() % 800));
      }
      add_bursts_beside(plan, random, silent, {.most_gap = 300});
      break;
    }
    case family::joins_late_in_a_loop: {
      // Of three members, one joins up to three seconds into the checked stretch while the stream loops, and the
      // other two lose bursts in turn: what it holds at first may meet copies of its bytes from the round before.
      plan.latency_ms = seed % 4 < 2 ? 300 : 1000;
      plan.loop = true;
      plan.shape.length = seed % 2 == 0 ? 2000ms : 5000ms;
      plan.paths = paths_apart(random, 3, 30ms, 5ms);
      place_window(plan, 6000ms);
      const std::size_t odd = random() % 3;
      plan.paths[odd].silences.emplace_back(0, plan.check_from + random() % datagrams_in(plan.shape.bitrate, 3000ms));
      add_bursts_beside(plan, random, odd, {.shortest = 10, .most_gap = 300});
      break;
    }
    case family::mixed_loops:
      // RIST and native members of one stream that loops, each fed by a sender of its own kind.
      plan.latency_ms = seed % 4 < 2 ? 300 : 1000;
      plan.loop = true;
      plan.shape.length = seed % 2 == 0 ? 2000ms : 5000ms;
      plan.paths = paths_apart(random, seed % 3 == 0 ? 3 : 2, 30ms, 0ms);
      for (std::size_t path = 0; path < plan.paths.size(); ++path) {
        plan.kinds.push_back((path + seed) % 2 == 0 ? member_kind::rist : member_kind::native);
      }
      place_window(plan, 6000ms);
      add_bursts(plan, random, {.shortest = 10, .most_gap = 300, .in_turn = true});
      break;
    case family::away_longer_than_latency: {
      // One member goes away for more than twice the latency and comes back. Of three, the other two lose bursts in
      // turn all along; of two, the other loses bursts once it is back.
      plan.latency_ms = seed / 2 % 2 == 0 ? 300 : 1000;
      plan.paths = paths_apart(random, seed % 2 == 0 ? 3 : 2, 40ms, 5ms);
      place_window(plan, 6000ms);
      const std::size_t away = random() % plan.paths.size();
      const std::uint64_t from = plan.check_from + random() % datagrams_in(plan.shape.bitrate, 500ms);
      const std::uint64_t to =
          from + datagrams_in(plan.shape.bitrate, milliseconds(2 * plan.latency_ms + 200 + random() % 2000));
      plan.paths[away].silences.emplace_back(from, to);
      add_bursts_beside(plan, random, away, {.most_gap = 300}, plan.paths.size() == 2 ? to + 20 : 0);
      break;
    }
    case family::latencies_between:
      // Any latency from 300 to 2000 ms, over two or three members up to 65 ms apart.
      plan.latency_ms = 300 + static_cast<std::int32_t>(random() % 1701);
      plan.paths = paths_apart(random, seed % 3 == 0 ? 3 : 2, 65ms, 10ms);
      place_window(plan, 4000ms);
      add_bursts(plan, random, {.most_gap = 300, .in_turn = true});
      break;
    case family::reordering_in_a_loop:
      // A path puts datagrams out of order by up to 20 ms, which its member puts right, while the stream loops.
      plan.latency_ms = seed % 4 < 2 ? 300 : 1000;
      plan.loop = true;
      plan.shape.length = seed % 2 == 0 ? 2000ms : 5000ms;
      plan.paths = paths_apart(random, 2, 30ms, 0ms);
      plan.paths[seed / 4 % 2].jitter = milliseconds(5 + random() % 16);
      plan.paths[seed / 4 % 2].reorders = true;
      place_window(plan, 6000ms);
      add_bursts(plan, random, {.shortest = 10, .most_gap = 300, .in_turn = true});
      break;
    case family::three_fast_one_away: {
      // Three members of a dense stream at the highest rate; one goes away for longer than the latency and comes
      // back, while the other two lose bursts in turn all along.
      plan.latency_ms = seed / 2 % 2 == 0 ? 300 : 1000;
      three_fast_paths(plan, random);
      place_window(plan, 5000ms);
      const std::size_t away = random() % 3;
      const std::uint64_t from = plan.check_from + random() % datagrams_in(plan.shape.bitrate, 500ms);
      const std::uint64_t to =
          from + datagrams_in(plan.shape.bitrate, milliseconds(plan.latency_ms + 200 + random() % 1500));
      plan.paths[away].silences.emplace_back(from, to);
      add_bursts_beside(plan, random, away, {});
      break;
    }
    case family::mixed_members_fast:
      // RIST and native members of one dense stream at the highest rate, bursts on one path after another.
      plan.shape.bitrate = highest_bitrate;
      plan.shape.null_share = 0.1;
      plan.paths = paths_apart(random, seed % 2 == 0 ? 3 : 2, 40ms, 5ms);
      for (std::size_t path = 0; path < plan.paths.size(); ++path) {
        plan.kinds.push_back((path + seed) % 2 == 0 ? member_kind::rist : member_kind::native);
      }
      place_window(plan, 2500ms);
      add_bursts(plan, random, {.in_turn = true});
      break;
    case family::native_bursts:
    case family::native_random_loss:
    case family::native_rtp:
      plan.members = member_kind::native;
      plan.paths = paths_apart(random, 2, 40ms, 0ms);
      place_window(plan, 4000ms);
      if (chosen == family::native_rtp) {
        plan.mode = ULVO_FAILOVER_MERGE_RTP;
        plan.rtp = true;
      }
      if (chosen == family::native_random_loss || (chosen == family::native_rtp && seed % 2 == 0)) {
        add_random_loss(plan, random, 0.1);
        plan.inside_envelope = chosen == family::native_rtp;
      } else {
        add_bursts(plan, random, {.most_gap = 400, .in_turn = true});
      }
      break;
  }
  return plan;
}

// Runs the plans at once, each mostly waiting for its stream, or one after another where runs go one at a time.
void expect_all_hold(const std::vector<run_plan>& plans) {
  std::vector<std::future<run_result>> running;
  for (const run_plan& plan : plans) {
    running.push_back(std::async(one_run_at_a_time ? std::launch::deferred : std::launch::async, run_merging, plan));
  }
  for (std::size_t index = 0; index < plans.size(); ++index) {
    const run_result result = running[index].get();
    EXPECT_TRUE(result.members_match_their_paths()) << describe(plans[index], result);
    EXPECT_FALSE(result.failed(plans[index])) << describe(plans[index], result);
  }
}

// The judge itself: a made output with one datagram left out, one given twice and one given late.
TEST(MergingFromOutside, TheComparisonTellsMissingDoubledAndLateDatagramsApart) {
  const byte_vector stream = make_stream({.null_share = 0.3, .length = 1000ms});
  const auto datagram = [&](std::uint64_t index) {
    return byte_view(stream).subspan(index * merged_datagram_size, merged_datagram_size);
  };
  output_check check(stream, 300, 0);
  for (const std::uint64_t index : {0, 1, 2, 4, 5, 5, 6, 8, 7, 9}) check.feed(datagram(index));
  for (std::uint64_t index = 10; index < 300; ++index) check.feed(datagram(index));

  const verdict result = check.judge(std::vector<bool>(300, true), 1, 290);
  EXPECT_EQ(result.missing, std::vector<std::uint64_t>{3});
  EXPECT_EQ(result.doubled, std::vector<std::uint64_t>{5});
  EXPECT_EQ(result.out_of_order, std::vector<std::uint64_t>{7});
  EXPECT_EQ(result.reached, 299U);
}

// A stream played again: a jump ahead of more than half a pass, as where a starved group passes over what grew too old,
// leaves datagrams missing and nothing else; a datagram given again from further back still counts as a fault.
TEST(MergingFromOutside, TheComparisonFollowsAJumpOfMoreThanHalfAPassOfALoop) {
  const byte_vector stream = make_stream({.null_share = 0.3, .length = 1000ms});
  const std::uint64_t pass = stream.size() / merged_datagram_size;
  const std::uint64_t count = 4 * pass;
  const auto datagram = [&](std::uint64_t index) {
    return byte_view(stream).subspan(index % pass * merged_datagram_size, merged_datagram_size);
  };
  const std::uint64_t jump_from = pass + 10;
  const std::uint64_t jump_to = jump_from + pass * 3 / 4;

  output_check jumping(stream, count, 0);
  for (std::uint64_t index = 0; index < count; index = index == jump_from ? jump_to : index + 1)
    jumping.feed(datagram(index));
  const verdict jumped = jumping.judge(std::vector<bool>(count, true), 1, count - 1);
  EXPECT_TRUE(jumped.doubled.empty());
  EXPECT_TRUE(jumped.out_of_order.empty());
  EXPECT_EQ(jumped.reached, count - 1);
  ASSERT_FALSE(jumped.missing.empty());
  EXPECT_GT(jumped.missing.front(), jump_from);
  EXPECT_LT(jumped.missing.back(), jump_to);

  output_check doubling(stream, count, 0);
  for (std::uint64_t index = 0; index < count; ++index) {
    doubling.feed(datagram(index));
    if (index == jump_from) doubling.feed(datagram(jump_from - pass / 4));
  }
  EXPECT_FALSE(doubling.judge(std::vector<bool>(count, true), 1, count - 1).clean());
}

// Each path loses a burst that holds a datagram of tables, and the other path's burst holds the same datagram sixteen
// tables on. The group compares its members at its own moments, so the stream starts at ten moments after them, a
// tenth of a second apart; some of them once put the second member on standby, which lost the whole second burst.
TEST(MergingFromOutside, BurstsOverTwoCopiesOfOneDatagramCostNothing) {
  constexpr std::uint64_t tables = 2849;  // Tables come every 37 datagrams, the same ones every 592.
  constexpr std::uint64_t again = tables + 16 * 37;
  std::vector<run_plan> plans;
  for (std::uint32_t step = one_run_at_a_time ? 1 : 0; step < 10; step += one_run_at_a_time ? 2 : 1) {
    run_plan& plan = plans.emplace_back(run_plan{.family = "copies in both bursts",
                                                 .seed = step + 1,
                                                 .shape = {.length = 12s},
                                                 .count = 4200,
                                                 .paths = std::vector<path_plan>(2),
                                                 .start_after = step * 100ms,
                                                 .check_from = 1700,
                                                 .check_to = 3800});
    for (std::uint64_t index = tables - 2; index < tables + 58; ++index) plan.paths[1].drops.insert(index);
    for (std::uint64_t index = again - 14; index < again + 37; ++index) plan.paths[0].drops.insert(index);
  }
  const byte_vector stream = make_stream(plans.front().shape);
  const auto datagram = [&](std::uint64_t index) {
    return byte_view(stream).subspan(index * merged_datagram_size, merged_datagram_size);
  };
  ASSERT_TRUE(std::ranges::equal(datagram(tables), datagram(again)));

  expect_all_hold(plans);
}

// Seeds whose members handed over their packets in clumps, tens of milliseconds after they had them, where a path
// lost a burst: the group sent the burst that the others had after newer datagrams, or lost it (three at 20 Mbit/s);
// and where a loop brought datagrams round, the group took its members for different streams, stood one by and lost
// a burst that it had (Loops 14); and where the fast member lost a burst that only a member beyond the latency had,
// the group sent one of it late, after what the fast member could not place until its next PCR (SlowerThanLatency 12,
// in two of three runs); and where a member stalled in a loop, the round's start brought the bytes of a datagram of
// tables again two tables on, and the other member had lost the earlier copy, the group took the stalled member's
// earlier copy for the later one, and dropped the loop's first datagram after it as handed over again
// (FallsBehindInALoop 275); and where the member sent from fell silent across a loop's jump and came back in the next
// round, its copies of what went out from the other right after its silence began, a round on, were taken for late
// ones, and everything it had of the other's later bursts was dropped as sent (SilentOverAJump 2); and so where the
// member that fell silent was not the one sent from, and only its copies had placed it (SilentOverAJump 410, and 414
// with three members); and so where that member came back with a table of the new round whose bytes the round before
// carried later, and went out after it came, which placed it there, 167 datagrams behind (SilentOverAJump 422).
TEST(MergingFromOutside, BurstsThatOtherMembersHadComeInTheirPlace) {
  std::vector<run_plan> plans{plan_for(family::loops, 14)};
  if (!slow_build) {
    for (const std::uint32_t seed : {9U, 17U, 19U}) plans.push_back(plan_for(family::three_members_fast, seed));
    plans.push_back(plan_for(family::slower_than_latency, 12));
    plans.push_back(plan_for(family::falls_behind_in_a_loop, 275));
    plans.push_back(plan_for(family::silent_over_a_jump, 2));
    plans.push_back(plan_for(family::silent_over_a_jump, 410));
    plans.push_back(plan_for(family::silent_over_a_jump, 414));
    plans.push_back(plan_for(family::silent_over_a_jump, 422));
  }
  expect_all_hold(plans);
}

// Seeds where a member joined while the stream looped, a latency ahead of the output: its first datagrams held the
// bytes of a table that went out near the end of the round before (JoinsLateInALoop 370), or of a run that went out a
// whole round before (367), and the group took it to stand there, so that it dropped all that the member alone had
// once the others lost a burst.
TEST(MergingFromOutside, AMemberThatJoinsALoopIsPlacedInItsOwnRound) {
  std::vector<run_plan> plans{plan_for(family::joins_late_in_a_loop, 370)};
  if (!slow_build) plans.push_back(plan_for(family::joins_late_in_a_loop, 367));
  expect_all_hold(plans);
}

std::uint32_t from_environment(const char* name, std::uint32_t otherwise) {
  const char* value = std::getenv(name);
  return value == nullptr ? otherwise : static_cast<std::uint32_t>(std::stoul(value));
}

void PrintTo(family chosen, std::ostream* out) { *out << name_of(chosen); }

std::string family_name(const ::testing::TestParamInfo<family>& info) { return name_of(info.param); }

class MergingSweep : public ::testing::TestWithParam<family> {};

// The runs of a family go at once: each is mostly waiting for its stream.
TEST_P(MergingSweep, NothingDeliveredGoesMissingAndNothingComesTwiceOrLate) {
  const std::uint32_t runs = from_environment("ULVO_MERGE_SWEEP_RUNS", one_run_at_a_time ? 1 : 3);
  const std::uint32_t first_seed = from_environment("ULVO_MERGE_SWEEP_SEED", 1);
  const std::uint32_t at_once = from_environment("ULVO_MERGE_SWEEP_AT_ONCE", one_run_at_a_time ? 1 : 4);

  struct tally {
    std::uint32_t runs = 0, missing = 0, doubled = 0, out_of_order = 0, unjudged = 0, failed = 0, members_off = 0;
  } counts;
  for (std::uint32_t seed = first_seed; seed < first_seed + runs; seed += at_once) {
    std::vector<run_plan> plans;
    std::vector<std::future<run_result>> running;
    for (std::uint32_t each = seed; each < std::min(seed + at_once, first_seed + runs); ++each) {
      plans.push_back(plan_for(GetParam(), each));
    }
    for (const run_plan& plan : plans) running.push_back(std::async(std::launch::async, run_merging, plan));
    for (std::size_t index = 0; index < plans.size(); ++index) {
      const run_plan& plan = plans[index];
      const run_result result = running[index].get();
      ++counts.runs;
      counts.missing += result.output.missing.empty() ? 0 : 1;
      counts.doubled += result.output.doubled.empty() ? 0 : 1;
      counts.out_of_order += result.output.out_of_order.empty() ? 0 : 1;
      counts.unjudged += result.trouble.empty() ? 0 : 1;
      counts.members_off += result.members_match_their_paths() ? 0 : 1;
      // Each member's own count of losses shows that what it lacked was its path's doing, not the group's.
      EXPECT_TRUE(result.members_match_their_paths()) << describe(plan, result);
      if (result.failed(plan)) {
        ++counts.failed;
        ADD_FAILURE() << describe(plan, result);
      } else if (!result.output.missing.empty() || !result.output.out_of_order.empty()) {
        std::cout << "beyond what the group promises: " << describe(plan, result) << "\n";
      }
    }
  }
  std::cout << name_of(GetParam()) << ": " << counts.runs << " runs, " << counts.missing
            << " with a datagram missing although delivered, " << counts.doubled << " with one doubled, "
            << counts.out_of_order << " with one out of order, " << counts.unjudged << " not judged, "
            << counts.members_off << " with a member's count off its path; " << counts.failed << " failed\n";
}

INSTANTIATE_TEST_SUITE_P(Families, MergingSweep, ::testing::ValuesIn(every_family), family_name);

}  // namespace
}  // namespace ulvo::testing
