#include "failover/stitching/sequence_alignment.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

namespace ulvo {
namespace {

using sequence = sequence_alignment::sequence;
using copies = std::vector<sequence>;

constexpr std::uint64_t null = 0;

sequence counting(std::uint64_t first, std::size_t length) {
  sequence values(length);
  std::iota(values.begin(), values.end(), first);
  return values;
}

using told_steps = std::map<std::pair<std::uint64_t, std::uint64_t>, bool>;

// Tells of the listed pairs of values whether the later goes on right after the earlier, and nothing of the rest.
sequence_alignment::continuity continuity_of(const copies& inputs, const told_steps& steps) {
  return [&inputs, &steps](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    const auto found = steps.find({inputs[earlier.sequence][earlier.index], inputs[later.sequence][later.index]});
    if (found == steps.end()) return std::nullopt;
    return found->second;
  };
}

sequence values_of(const sequence_alignment::merged_sequence& order, const copies& inputs) {
  sequence values;
  for (const auto [input, index] : order) values.push_back(inputs.at(input).at(index));
  return values;
}

std::optional<sequence> merge(sequence_alignment& alignment, const copies& inputs,
                              const sequence_alignment::continuity& continues = {},
                              const sequence_alignment::opening& opens = {}) {
  const auto order = alignment.align(inputs, 0, 0, continues, nullptr, opens);
  if (!order) return std::nullopt;
  sequence values;
  for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
  return values;
}

TEST(PairAligner, ScoresMatchesAboveGaps) {
  using symbols = std::vector<pair_aligner::symbol>;
  pair_aligner aligner(1000);
  EXPECT_EQ(aligner.align_pair(symbols{1, 2, 3, 4}, symbols{1, 3, 4, 5}, 0).score, 2998);
  EXPECT_EQ(aligner.align_pair(symbols{1, 2, 3}, symbols{4, 5, 6}, 0).score, -6);
  EXPECT_EQ(aligner.align_pair(symbols{1, 2}, symbols{2}, 1).score, 1000);

  std::ostringstream matrix;
  aligner.dump_matrix(matrix);
  EXPECT_EQ(matrix.str(), "0\t0\n0\t-1\n-1\t1000\n");
}

// One object serves all cases, as it does in a level.
TEST(SequenceAlignment, MergesWhatItCanOrder) {
  const struct {
    const char* name;
    copies inputs;
    std::optional<sequence> merged;
  } cases[] = {
      {"gaps filled", {{1, 2, 3, 4}, {1, 3, 4, 5}}, sequence{1, 2, 3, 4, 5}},
      {"order unknown: the first wins a tie", {{1, 2, 4, 5}, {1, 3, 4, 5}}, sequence{1, 2, 4, 5}},
      {"order unknown: the longer wins", {{1, 2, 5}, {1, 3, 4, 5}}, sequence{1, 3, 4, 5}},
      {"order unknown in two runs: each keeps its longer share",
       {{1, 2, 3, 4, 9, 20}, {1, 5, 9, 21, 22, 23, 24, 25}},
       sequence{1, 2, 3, 4, 9, 21, 22, 23, 24, 25}},
      {"short strangers", {{1, 2, 3}, {4, 5, 6}}, sequence{1, 2, 3}},
      {"long strangers are refused", {counting(1, 300), counting(1000, 300)}, counting(1000, 300)},
      {"nulls return", {{null, 7, null, null, 8}, {7, 8}}, sequence{null, 7, null, null, 8}},
      {"only nulls", {{null}, {null}}, std::nullopt},
      {"cut to length", {counting(1, 399), counting(11, 399)}, counting(1, 400)},
      {"too long", {counting(1, 400), {1}}, std::nullopt},
      {"thirty", copies(30, {1, 2}), sequence{1, 2}},
      {"too many", copies(31, {1, 2}), std::nullopt},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, merged] : cases) EXPECT_EQ(merge(alignment, inputs), merged) << name;
}

// As continuity counters do: a value tells whether another follows it right away, unless it is one of those that
// tell nothing.
TEST(SequenceAlignment, KeepsBothCopiesShareWhereTheElementsTellTheirOrder) {
  constexpr std::uint64_t mute = 100;
  const struct {
    const char* name;
    copies inputs;
    sequence merged;
  } cases[] = {
      {"neighbours lost on each", {{1, 3, 4}, {1, 2, 4}}, {1, 2, 3, 4}},
      {"the first lost the later", {{1, 2, 4, 5}, {1, 3, 4, 5}}, {1, 2, 3, 4, 5}},
      {"two against one", {{1, 4, 5}, {1, 2, 3, 5}}, {1, 2, 3, 4, 5}},
      {"losses that alternate", {{1, 3, 5}, {1, 2, 4, 5}}, {1, 2, 3, 4, 5}},
      {"at the start", {{3, 4}, {2, 4}}, {2, 3, 4}},
      {"elements that tell nothing", {{1, mute + 3, 4}, {1, mute + 2, 4}}, {1, mute + 3, 4}},
      {"a match among them", {{1, 2, 3, 4}, {1, 3, 2, 4}}, {1, 2, 3, 4}},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, merged] : cases) {
    const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      const std::uint64_t first = inputs[earlier.sequence][earlier.index];
      const std::uint64_t second = inputs[later.sequence][later.index];
      if (first > mute || second > mute) return std::nullopt;
      return second == first + 1;
    };
    const auto order = alignment.align(inputs, 0, 0, continues);
    ASSERT_TRUE(order) << name;
    sequence values;
    for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
    EXPECT_EQ(values, merged) << name;
  }
}

// Each copy holds its own elements in order: where it lost some between two of them, that they do not follow one
// another says nothing against the order. Where the counters cannot tell, weaker signs may, as the time of arrival
// does; and they overrule a counter that came round to the next value by chance.
TEST(SequenceAlignment, OrdersWhatOnlyOneCopyHasByWhatElseTells) {
  constexpr std::uint64_t round_trip = 100;  // A counter that comes round: 103 may follow 108.
  const struct {
    const char* name;
    copies inputs;
    bool told_when;
    sequence merged;
  } cases[] = {
      {"a copy lost one of its own among them", {{1, 2, 3, 5, 7}, {6, 7}}, false, {1, 2, 3, 5, 6, 7}},
      {"losses on both", {{1, 2, 5, 9}, {1, 7, 9}}, true, {1, 2, 5, 7, 9}},
      {"losses on both, nothing else told", {{1, 2, 5, 9}, {1, 7, 9}}, false, {1, 2, 5, 9}},
      {"a counter come round",
       {{round_trip + 3, 10}, {round_trip + 8, 10}},
       true,
       {round_trip + 3, round_trip + 8, 10}},
      // The first copy's share could follow the second's whole, by a counter come round; it fits into the gap that
      // the second copy's counters show.
      {"a counter come round beside a gap",
       {{round_trip, round_trip + 3, round_trip + 4, round_trip + 5, round_trip + 6, round_trip + 7, 20},
        {round_trip, round_trip + 1, round_trip + 2, round_trip + 8, 20}},
       false,
       {round_trip, round_trip + 1, round_trip + 2, round_trip + 3, round_trip + 4, round_trip + 5, round_trip + 6,
        round_trip + 7, round_trip + 8, 20}},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, told_when, merged] : cases) {
    const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
    const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      const std::uint64_t first = value(earlier);
      const std::uint64_t second = value(later);
      return second == first + 1 || (first == round_trip + 8 && second == round_trip + 3);
    };
    const auto precedes = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      return value(earlier) % round_trip < value(later) % round_trip;
    };
    const auto order =
        alignment.align(inputs, 0, 0, continues, told_when ? sequence_alignment::continuity(precedes) : nullptr);
    ASSERT_TRUE(order) << name;
    sequence values;
    for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
    EXPECT_EQ(values, merged) << name;
  }
}

// Where each copy lost some of a few neighbours and no single step is told, the order may still be: every other way
// to interleave the two shares breaks somewhere. Before the first shared element, what the copies' own members tell
// of what came right after the last element sent decides. Where neither tells, one copy's share is kept, as ever.
TEST(SequenceAlignment, OrdersWhatOnlyOneCopyHasWhereEveryOtherOrderBreaks) {
  constexpr std::uint64_t mute = 100;  // Tells nothing of what follows it.
  constexpr std::uint64_t no_opener = 0;
  const struct {
    const char* name;
    copies inputs;
    std::uint64_t opener;  // Told to come first.
    sequence merged;
  } cases[] = {
      {"one place left for it", {{1, 2, 4, 5}, {3, 5}}, no_opener, {1, 2, 3, 4, 5}},
      {"places it could take", {{1, 2, 4, 5}, {mute + 3, 5}}, no_opener, {1, 2, 4, 5}},
      {"the first after what was sent", {{mute + 1, 4}, {mute + 2, 4}}, mute + 2, {mute + 2, mute + 1, 4}},
      {"what came first lies in another copy", {{mute + 1, 4}, {mute + 2, 4}}, mute + 3, {mute + 1, 4}},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, opener, merged] : cases) {
    const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
    // As a member's own neighbours and the continuity counters tell: across copies, only the very next follows.
    const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      if (value(earlier) > mute || value(later) > mute) return std::nullopt;
      if (value(later) == value(earlier) + 1) return true;
      if (earlier.sequence != later.sequence) return false;
      return std::nullopt;
    };
    const auto opens = [&](sequence_and_index first) -> std::optional<bool> {
      if (opener == no_opener) return std::nullopt;
      return value(first) == opener;
    };
    const auto order = alignment.align(inputs, 0, 0, continues, nullptr, opens);
    ASSERT_TRUE(order) << name;
    sequence values;
    for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
    EXPECT_EQ(values, merged) << name;
  }
}

// Where every way to place one copy's datagram but one breaks a counter, and each of those breaks lies across a loss
// that both copies show, the break tells only that something both lost lies between, as the one way left may hold it
// too: nothing orders the run, and one copy's share is kept, unless the counters tie the way left where it joins the
// two copies.
// - The first copy lost 96 and 97 and 99 and 100, the second 94 to 96 and 98 and 100; 97 carries none of the PIDs of
//   98, and only at 95 → 97 do both copies show a loss.
// - The first copy lost 64 and 65 and 67, the second 63 and 64 and 66; 65 goes on into 66, and 66 into 67.
TEST(SequenceAlignment, KeepsOneShareWhereTheOnlyOrderRestsOnBreaksAcrossALossThatBothShow) {
  const struct {
    const char* name;
    copies inputs;
    told_steps steps;
    // The datagrams after and before which their own copy lost something.
    std::set<std::uint64_t> lost_after;
    std::set<std::uint64_t> lost_before;
    sequence merged;
  } cases[] = {
      {"both lost between 95 and 97",
       {{94, 95, 98, 101}, {97, 101}},
       {{{94, 95}, true}, {{95, 97}, false}, {{94, 97}, false}, {{97, 94}, false}},
       {95, 98, 97},
       {94, 98, 101, 97},
       {94, 95, 98, 101}},
      {"the second lost nothing before 97, nor the first before 94",
       {{94, 95, 98, 101}, {97, 101}},
       {{{94, 95}, true}, {{95, 97}, false}, {{94, 97}, false}, {{97, 94}, false}},
       {95, 98, 97},
       {98, 101},
       {94, 95, 98, 97, 101}},
      {"the way left told where it joins the copies",
       {{63, 66, 68}, {65, 67, 68}},
       {{{65, 66}, true}, {{66, 67}, true}, {{66, 65}, false}, {{65, 63}, false}, {{67, 66}, false}, {{67, 63}, false}},
       {63, 66, 65},
       {63, 66, 68, 65, 67},
       {63, 65, 66, 67, 68}},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, steps, lost_after, lost_before, merged] : cases) {
    const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
    const auto lost_between = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      if (earlier.sequence == later.sequence) return std::nullopt;
      return lost_after.contains(value(earlier)) && lost_before.contains(value(later));
    };
    const auto order = alignment.align(inputs, 0, 0, continuity_of(inputs, steps), {}, {}, {}, {}, lost_between);
    ASSERT_TRUE(order) << name;
    EXPECT_EQ(values_of(*order, inputs), merged) << name;
  }
}

// Where nothing orders the two copies' shares of a run, the share kept is the first's, and the second's goes in only
// where the counters put each of its datagrams into the one loss of the first that it mends, and into no other: the
// first lost 103 and 110, the second 102, 108, 109 and 111.
TEST(SequenceAlignment, PutsADatagramOfTheShareLeftOutIntoTheOneLossThatItsCountersMend) {
  using triple = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
  const copies inputs{{101, 102, 108, 109, 111, 112}, {101, 103, 110, 112}};
  const told_steps steps{{{101, 102}, true},  {{101, 103}, false}, {{108, 103}, false},
                         {{111, 103}, false}, {{108, 110}, false}, {{111, 110}, false}};
  const struct {
    const char* name;
    std::set<triple> counted;
    sequence merged;
  } cases[] = {
      {"nothing counted", {}, {101, 102, 108, 109, 111, 112}},
      {"each counted into a loss of its own",
       {{102, 103, 108}, {109, 110, 111}},
       {101, 102, 103, 108, 109, 110, 111, 112}},
      {"one counted into none, as a table alone in its datagram", {{109, 110, 111}}, {101, 102, 108, 109, 111, 112}},
      {"one counted into two losses",
       {{102, 103, 108}, {109, 110, 111}, {102, 110, 108}},
       {101, 102, 108, 109, 111, 112}},
      {"two counted into one loss", {{109, 110, 111}, {109, 103, 111}}, {101, 102, 108, 109, 111, 112}},
      {"counted against their own order", {{102, 110, 108}, {109, 103, 111}}, {101, 102, 108, 109, 111, 112}},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, counted, merged] : cases) {
    const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
    const auto precedes = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      if (earlier.sequence != later.sequence) return std::nullopt;
      return earlier.index < later.index;
    };
    const auto counted_into_loss = [&](sequence_and_index earlier, sequence_and_index between,
                                       sequence_and_index later) {
      return counted.contains({value(earlier), value(between), value(later)});
    };
    const auto order =
        alignment.align(inputs, 0, 0, continuity_of(inputs, steps), precedes, {}, {}, {}, {}, counted_into_loss);
    ASSERT_TRUE(order) << name;
    EXPECT_EQ(values_of(*order, inputs), merged) << name;
  }
}

// Where the order of the copies' shares is told only at their start, what is told to come first is kept from either
// copy, and only the rest is left to one: the second copy's 2 follows 1 right after, as a member that lost nothing
// between them tells, and the first copy's 30 cannot, as a counter that jumps tells; nothing tells where 35 goes.
TEST(SequenceAlignment, KeepsWhatIsToldToComeFirstWhereTheRestIsLeftToOneCopy) {
  const copies inputs = {{1, 30, 40, 99}, {1, 2, 35, 99}};
  const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
  const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (value(later) == value(earlier) + 1) return true;
    if (value(earlier) == 1 && value(later) >= 30) return false;
    return std::nullopt;
  };
  sequence_alignment alignment(400, null);
  EXPECT_EQ(merge(alignment, inputs, continues), (sequence{1, 2, 30, 40, 99}));
}

// The two copies that agree best, having lost each other's neighbours, may be merged first in an order that nothing in
// them forbids, as where a continuity counter came round by chance: 62 seems to go on in 60. A third copy holds 60
// right before 61, which the merge of the first two put before it: the copies are merged again from another pair.
TEST(SequenceAlignment, KeepsTheOrderOfEveryCopyWhereTheFirstPairLeftItOpen) {
  const copies inputs = {{55, 56, 57, 58, 60, 63, 64, 65}, {55, 56, 57, 58, 59, 61, 62, 65}, {55, 58, 60, 61, 65}};
  const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
  const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (value(later) == value(earlier) + 1 || (value(earlier) == 62 && value(later) == 60)) return true;
    if (earlier.sequence != later.sequence) return false;
    return std::nullopt;
  };
  sequence_alignment alignment(400, null);
  const auto order = alignment.align(inputs, 0, 0, continues);
  ASSERT_TRUE(order);
  sequence values;
  for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
  EXPECT_EQ(values, counting(55, 11));
}

// Each of three copies lost one or two of the first few datagrams after the last one sent, and the two that agree
// best hold only 13 and 11 of them: the counters tell against either order of the two, 11 going on neither into 13 nor
// into 16, and the pair merged first puts 13 first. The third copy holds 12 right before 13, and the counters tell 11
// to go right before 12: merged from another pair, every datagram lands in its place.
TEST(SequenceAlignment, PlacesWhatTheCountersTellWhereTheFirstPairMisplacedIt) {
  const copies inputs = {{13, 16, 17, 18, 19}, {11, 16, 17, 18, 19}, {12, 13, 16, 19}};
  const told_steps steps = {{{11, 12}, true},  {{12, 13}, true}, {{11, 13}, false}, {{11, 16}, false},
                            {{12, 16}, false}, {{16, 17}, true}, {{17, 18}, true},  {{18, 19}, true}};
  sequence_alignment alignment(400, null);
  EXPECT_EQ(merge(alignment, inputs, continuity_of(inputs, steps)), (sequence{11, 12, 13, 16, 17, 18, 19}));
}

// The two copies that agree best lost each other's datagram after 9: one holds 9 and 12, the other only 13, and the
// pair puts 13 right after 9, which it goes on from, and 12 after it, which goes on into 15. The first copy came with
// 13 right after 9 and before 14, and its copy of 13 goes on only from 12: folded into the pair's order, it puts 12
// after 14, which the counters tell 12 not to go on from. Merged from another pair, every datagram lands in its place.
TEST(SequenceAlignment, PlacesWhatTheCountersTellWhereThePairMergedFirstGuessedTheOrder) {
  const copies inputs = {
      {6, 7, 8, 9, 13, 14, 16, 17}, {6, 7, 8, 9, 12, 15, 16, 17, 18, 19}, {6, 7, 8, 13, 15, 17, 18, 19}};
  const told_steps steps = {{{8, 9}, true},   {{9, 12}, false},  {{9, 13}, true},  {{14, 12}, false},
                            {{12, 15}, true}, {{13, 15}, false}, {{14, 15}, true}, {{15, 16}, true}};
  const sequence_alignment::continuity told = continuity_of(inputs, steps);
  const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
    const sequence_and_index first_copys_13 = {.sequence = 0, .index = 4};
    if (earlier == first_copys_13) return value(later) == 14;
    if (later == first_copys_13) return value(earlier) == 12;
    return told(earlier, later);
  };
  sequence_alignment alignment(400, null);
  EXPECT_EQ(merge(alignment, inputs, continues), (sequence{6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19}));
}

// Where nothing tells which of two copies' elements comes first, only one copy's share is kept: a missing element
// costs less than one put after a later one. As after losses on both copies right before them, where one element
// tells only that something lies between it and the last shared one, not that the other's is what lies there; or
// where each share's start is told to go on from the other share, for a continuity counter came round by chance in one
// of the two, though one of those seams would put one whole share right after the other; or where one share goes on
// into the other's start only by a counter that came round, and that start goes on from a datagram of the first share
// too, whose next one nothing ties to it. Nor does a datagram come right after one that it goes on from where nothing
// tells what lies between: a counter runs on past datagrams that carry none of its PID. Nor does one share go right
// after the other where the other's start also goes on from the datagram that both hold before them: one of the two
// counters came round, and nothing else tells which.
TEST(SequenceAlignment, PutsNoElementAfterALaterOneOnAGuess) {
  using tells = std::map<std::pair<std::uint64_t, std::uint64_t>, bool>;
  const struct {
    const char* name;
    copies inputs;
    tells continuing;  // Whatever is not listed tells nothing.
    sequence merged;
  } cases[] = {
      {"one tells only that something lies between",
       {{47, 49, 53, 54}, {47, 50, 54}},
       {{{47, 49}, false}, {{53, 50}, false}, {{53, 54}, true}},
       {47, 49, 53, 54}},
      {"each share told to go on from the other",
       {{23, 25, 26, 30, 31}, {23, 29, 31}},
       {{{25, 26}, true},
        {{26, 29}, true},
        {{29, 25}, true},
        {{23, 25}, false},
        {{23, 29}, false},
        {{25, 29}, false},
        {{26, 30}, false},
        {{30, 29}, false}},
       {23, 25, 26, 30, 31}},
      {"one share's start told to follow two datagrams of the other",
       {{78, 79, 81, 82, 85}, {78, 80, 84, 85}},
       {{{78, 79}, true},
        {{79, 80}, true},
        {{80, 81}, true},
        {{81, 82}, true},
        {{82, 80}, true},
        {{80, 84}, true},
        {{84, 85}, true},
        {{78, 80}, false},
        {{79, 84}, false},
        {{80, 82}, false},
        {{84, 79}, false}},
       {78, 79, 80, 81, 82, 85}},
      {"one share's end told to go on into the other's start, which goes on into that share",
       {{24, 29, 36}, {25, 26, 36}},
       {{{24, 25}, true},
        {{25, 26}, true},
        {{26, 24}, true},
        {{24, 29}, true},
        {{29, 36}, true},
        {{25, 24}, false},
        {{25, 29}, false},
        {{25, 36}, false},
        {{24, 26}, false},
        {{24, 36}, false},
        {{29, 26}, false},
        {{29, 24}, false}},
       {24, 29, 36}},
      {"goes on from one with a gap after it",
       {{50, 53, 55, 56}, {50, 54, 56}},
       {{{50, 54}, true}, {{54, 55}, true}, {{55, 56}, true}, {{54, 56}, false}, {{55, 54}, false}},
       {50, 53, 55, 56}},
      {"one share's end told to go on into the other's start, which goes on from the one before both",
       {{4, 9, 11}, {4, 7, 11}},
       {{{4, 7}, true}, {{9, 7}, true}, {{4, 9}, false}, {{7, 9}, false}, {{9, 11}, false}, {{7, 11}, false}},
       {4, 9, 11}},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, continuing, merged] : cases) {
    const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
    const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      const auto found = continuing.find({value(earlier), value(later)});
      if (found == continuing.end()) return std::nullopt;
      return found->second;
    };
    const auto order = alignment.align(inputs, 0, 0, continues);
    ASSERT_TRUE(order) << name;
    sequence values;
    for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
    EXPECT_EQ(values, merged) << name;
  }
}

// Where one copy's datagram may lie between two that the counters tie over a loss, nothing places it against either,
// and nothing else tells: one copy's share is kept.
// - After losses on both copies, 6 goes on from 3 by a counter that 5 does not carry, and 5 does not go on from 3 only
//   over 4, which both lost: 5 may lie between 3 and 6, and that 3 goes on into 6 and not into 5 does not put 6 first.
// - After a long stall the first copy lost 66 and 67 and the second 65 and 66, and nothing but 70 is shared. 65 opens
//   the run; its counters go on into 68 over the first copy's loss, and 67 keeps the PIDs that tie them going, but
//   does not go on from 65, as 66 lies between. The one order without a break would put 67 after 68, where nothing
//   places it: that is a guess.
TEST(SequenceAlignment, PutsNothingOnEitherSideOfTwoThatItMayLieBetween) {
  struct fitting_between {
    std::uint64_t earlier, between, later;
  };
  struct alignment_case {
    const char* name;
    copies inputs;
    told_steps continuing;
    std::optional<std::uint64_t> opener;  // The one value told to open the run, if any.
    fitting_between fits;
    std::vector<sequence> shares;  // Either may be kept.
  };
  const std::vector<alignment_case> cases = {
      {"before one that may lie between the last and it",
       {{2, 3, 6, 8}, {2, 5, 7, 8}},
       {{{2, 3}, true}, {{3, 6}, true}, {{6, 7}, true}, {{7, 8}, true}, {{2, 5}, false}, {{3, 5}, false}},
       std::nullopt,
       {3, 5, 6},
       {{2, 3, 6, 8}}},
      {"after a seam over a loss that it may lie inside",
       {{65, 68, 70}, {67, 70}},
       {{{65, 68}, true}, {{65, 67}, false}, {{67, 65}, true}, {{68, 70}, true}, {{67, 70}, true}},
       65,
       {65, 67, 68},
       {{65, 68, 70}, {65, 67, 70}}},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, continuing, opener, fits, shares] : cases) {
    const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
    const sequence_alignment::opening opens =
        opener ? sequence_alignment::opening([&](sequence_and_index first) { return value(first) == *opener; })
               : sequence_alignment::opening();
    const auto fits_between = [&](sequence_and_index earlier, sequence_and_index between, sequence_and_index later) {
      return value(between) == fits.between && value(earlier) == fits.earlier && value(later) == fits.later;
    };
    const auto order =
        alignment.align(inputs, 0, 0, continuity_of(inputs, continuing), nullptr, opens, nullptr, fits_between);
    ASSERT_TRUE(order) << name;
    EXPECT_THAT(shares, ::testing::Contains(values_of(*order, inputs))) << name;
  }
}

// A copy whose member fell silent comes back in the middle of a loss of the other, so that their shares have nothing
// in common before the next shared element, and nothing tells the seam between them: both lost what lay there. The
// ends of the run still tell the order: the first copy's share goes on from what was sent, and the second's goes on
// into the shared element. Where the second's does not, as where its member lost again, one copy's share is kept.
TEST(SequenceAlignment, OrdersTheSharesOfTwoCopiesByTheEndsOfTheirRun) {
  const struct {
    const char* name;
    copies inputs;
    sequence merged;
  } cases[] = {
      {"back in the middle of the other's loss", {{1, 2, 3, 9, 10}, {6, 7, 8, 9, 10}}, {1, 2, 3, 6, 7, 8, 9, 10}},
      {"lost again before the shared one", {{1, 2, 3, 9, 10}, {6, 7, 9, 10}}, {1, 2, 3, 9, 10}},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, merged] : cases) {
    const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
    // As a member's own neighbours and the continuity counters tell: only the very next follows.
    const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      return value(later) == value(earlier) + 1;
    };
    const auto opens = [&](sequence_and_index first) -> std::optional<bool> { return value(first) == 1; };
    EXPECT_EQ(merge(alignment, inputs, continues, opens), merged) << name;
  }
}

// A member joins while the other is losing a stretch, and both lost what came right after the last one sent and
// right before the joining member's first: nothing tells either share's start from what was sent, nor their seam. That
// the first share's start came well before the second's still tells their order, for neither share can go inside the
// other. Where the two starts came too near to tell, one copy's share is kept.
TEST(SequenceAlignment, OrdersTheSharesOfTwoCopiesByTheirStartsWhereNothingOpensThem) {
  const struct {
    const char* name;
    copies inputs;
    sequence merged;
  } cases[] = {
      {"starts well apart", {{3, 4, 5, 9, 10}, {7, 8, 9, 10}}, {3, 4, 5, 7, 8, 9, 10}},
      {"starts too near", {{5, 9, 10}, {7, 8, 9, 10}}, {7, 8, 9, 10}},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, merged] : cases) {
    const auto value = [&](sequence_and_index element) {
      return static_cast<std::int64_t>(inputs[element.sequence][element.index]);
    };
    const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      return value(later) == value(earlier) + 1;
    };
    // As the times of arrival tell, beyond the spread of copies.
    const auto precedes = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      if (value(later) - value(earlier) >= 3) return true;
      if (value(earlier) - value(later) >= 3) return false;
      return std::nullopt;
    };
    const auto order = alignment.align(inputs, 0, 0, continues, precedes);
    ASSERT_TRUE(order) << name;
    sequence values;
    for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
    EXPECT_EQ(values, merged) << name;
  }
}

// After a long stall each copy lost some of a few neighbours, and both lost 84. Nothing but the time of arrival tells
// that 83 came before 85, too near to place it; the continuity counters tell only that 85 does not go on from 83. In
// the one other way that nothing else forbids, 79 goes on from 85 by a counter that came round, though 79 came well
// before 85: that tells against it, and the time of 83 lets the right way hold.
TEST(SequenceAlignment, OrdersSharesAfterAStallByWhatCameClearlyBefore) {
  const copies inputs = {{77, 78, 82, 85, 87, 89}, {77, 79, 80, 83, 89}};
  // Whatever is not listed tells nothing.
  const std::map<std::pair<std::uint64_t, std::uint64_t>, bool> continuing = {
      {{77, 78}, true},  {{78, 82}, true},  {{82, 85}, false}, {{77, 79}, false}, {{78, 79}, true},
      {{79, 80}, true},  {{82, 83}, true},  {{87, 89}, true},  {{83, 89}, false}, {{78, 80}, false},
      {{78, 83}, false}, {{79, 78}, false}, {{80, 78}, false}, {{83, 78}, false}, {{79, 82}, false},
      {{82, 80}, false}, {{83, 82}, false}, {{79, 85}, false}, {{85, 80}, false}, {{83, 85}, false},
      {{85, 83}, false}, {{79, 87}, false}, {{87, 79}, false}, {{87, 80}, false}, {{87, 83}, false}};
  const std::map<std::uint64_t, std::int64_t> arrival_ms = {{77, 0},  {78, 2},  {79, 5},  {80, 6}, {82, 17},
                                                            {83, 20}, {85, 31}, {87, 35}, {89, 40}};
  constexpr std::int64_t doubt_ms = 10;
  const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
  const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    const auto found = continuing.find({value(earlier), value(later)});
    if (found == continuing.end()) return std::nullopt;
    return found->second;
  };
  // Counted from 78, the one that both hold before, and from 87, which both lost.
  const auto precedes = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (value(earlier) == 78 || value(later) == 87) return true;
    if (value(later) == 78 || value(earlier) == 87) return false;
    return std::nullopt;
  };
  const auto came_before = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    const std::int64_t apart_ms = arrival_ms.at(value(later)) - arrival_ms.at(value(earlier));
    if (apart_ms > doubt_ms) return true;
    if (apart_ms < -doubt_ms) return false;
    return std::nullopt;
  };
  sequence_alignment alignment(400, null);
  const auto order = alignment.align(inputs, 0, 0, continues, precedes, nullptr, came_before);
  ASSERT_TRUE(order);
  sequence values;
  for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
  EXPECT_EQ(values, (sequence{77, 78, 79, 80, 82, 83, 85, 87, 89}));
}

// After a long stall each copy lost some of a few neighbours, and both lost 64. The first copy's share, 58 63 65, ends
// going on into the second's, 59 66, by a counter that came round over exactly sixteen packets, and nothing else tells
// a seam wrong either way; but 59 came before 63, as the PCRs that both carry tell. One share right after the other
// would put 59 after what it came before: the steps decide.
TEST(SequenceAlignment, PutsNoShareAfterTheOtherWhereOneOfItCameBeforeTheOthers) {
  const copies inputs = {{57, 58, 63, 65, 67}, {57, 59, 66, 67}};
  // Whatever is not listed tells nothing.
  const told_steps continuing = {{{57, 58}, true},  {{57, 59}, false}, {{58, 59}, true},  {{58, 63}, true},
                                 {{58, 66}, true},  {{59, 58}, false}, {{59, 63}, true},  {{59, 65}, false},
                                 {{59, 66}, true},  {{59, 67}, false}, {{63, 59}, false}, {{63, 65}, false},
                                 {{63, 66}, false}, {{65, 59}, true},  {{65, 66}, true},  {{66, 58}, false},
                                 {{66, 63}, false}, {{66, 65}, false}, {{66, 67}, true}};
  const told_steps preceding = {{{58, 59}, true}, {{58, 63}, true}, {{58, 66}, true}, {{65, 66}, true}};
  const told_steps coming_before = {{{59, 63}, true}, {{63, 59}, false}};
  sequence_alignment alignment(400, null);
  const auto order = alignment.align(inputs, 0, 0, continuity_of(inputs, continuing), continuity_of(inputs, preceding),
                                     nullptr, continuity_of(inputs, coming_before));
  ASSERT_TRUE(order);
  EXPECT_EQ(values_of(*order, inputs), (sequence{57, 58, 59, 63, 65, 66, 67}));
}

// After a long stall both copies lost the one between their shares' datagrams, and one copy's end goes on into the
// other's start by a counter that came round over exactly sixteen packets: a step told by that seam alone would put
// the later share first. The whole run tells more: the right order has more seams that the counters tell.
TEST(SequenceAlignment, OrdersARunByAllItsToldSeamsWhereOneStepIsToldBySeamAlone) {
  using pairs = std::set<std::pair<std::uint64_t, std::uint64_t>>;
  const struct {
    const char* name;
    copies inputs;
    sequence stream;   // Each goes on into the next.
    pairs came_round;  // Told to go on, by chance.
    pairs share_none;  // Tell nothing.
    std::uint64_t
        counted_right_after_shared;  // Lies before all the other copy's share, as its count from the shared one tells.
  } cases[] = {
      {"a share between two shared",
       {{24, 25, 27, 28, 34, 35}, {24, 29, 35}},
       {24, 25, 26, 27, 28, 29, 34, 35},
       {{29, 27}},
       {},
       25},
      {"at the start",
       {{73, 75, 76, 79}, {72, 74, 77, 79}},
       {72, 73, 74, 75, 76, 77, 79},
       {{77, 75}},
       {{74, 77}, {76, 79}, {77, 79}, {72, 77}, {75, 79}, {76, 72}, {76, 74}, {77, 73}},
       0},
      // Each copy's counters go on over its own loss: the first lost only 21, which carries no payload, the second
      // 18 to 20, sixteen packets of the one PID, over which its counter came round. 21 goes on into 18 by chance, the
      // only seam that puts one share after the other; taken alone, it would send 21 before 18.
      {"each copy's counters going on over its own loss",
       {{16, 18, 19, 20, 22, 23}, {16, 17, 21, 23}},
       {16, 17, 18, 19, 20, 21, 22, 23},
       {{17, 21}, {21, 18}, {20, 22}},
       {},
       0},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, stream, came_round, share_none, counted_right_after_shared] : cases) {
    const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
    const auto place = [&](std::uint64_t of) { return std::ranges::find(stream, of) - stream.begin(); };
    const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      const std::pair seam{value(earlier), value(later)};
      if (came_round.contains(seam)) return true;
      if (share_none.contains(seam)) return std::nullopt;
      return place(seam.second) == place(seam.first) + 1;
    };
    const auto precedes = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      if (earlier.sequence == later.sequence) return earlier.index < later.index;
      if (value(earlier) == counted_right_after_shared) return true;
      if (value(later) == counted_right_after_shared) return false;
      return std::nullopt;
    };
    const auto order = alignment.align(inputs, 0, 0, continues, precedes);
    ASSERT_TRUE(order) << name;
    sequence values;
    for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
    sequence expected = stream;
    std::erase_if(expected, [&](std::uint64_t each) {
      return std::ranges::none_of(inputs,
                                  [&](const sequence& input) { return std::ranges::find(input, each) != input.end(); });
    });
    EXPECT_EQ(values, expected) << name;
  }
}

// After a long stall each copy lost some of a run of neighbours, and both lost 73 and 75. 68 goes on from 67 by the
// counters of the one PID that they carry, but 74 comes right after 67 in the other copy's own order, with a loss
// between, and goes on into 68 by a counter that came round over exactly sixteen packets, though it came well after
// 68; the step alone would keep that copy's share together across its loss, and 68 would go out after 74. 74 cannot
// lie between 67 and 68, as it does not keep their counter going: it goes after both, and where exactly nothing tells,
// as both lost what lay before it, so nothing comes out of order.
TEST(SequenceAlignment, PutsNothingBetweenTwoThatTheCountersTieWhereItCannotLie) {
  struct datagram {
    std::uint8_t first_counter = 0;
    std::uint8_t last_counter = 0;
    std::int64_t arrival_ms = 0;
  };
  const std::map<std::uint64_t, datagram> stream = {{66, {8, 14, 816}}, {67, {15, 3, 819}}, {68, {4, 10, 821}},
                                                    {69, {11, 1, 824}}, {72, {2, 5, 832}},  {74, {13, 3, 837}},
                                                    {76, {11, 1, 842}}, {77, {2, 8, 845}}};
  const copies inputs = {{66, 68, 69, 72, 76, 77}, {66, 67, 74, 77}};
  constexpr std::int64_t doubt_ms = 10;
  const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
  const auto of = [&](sequence_and_index element) -> const datagram& { return stream.at(value(element)); };
  const auto goes_on = [](const datagram& earlier, const datagram& later) {
    return (earlier.last_counter + 1) % 16 == later.first_counter;
  };
  const auto came_clearly_before = [&](sequence_and_index first, sequence_and_index second) {
    return of(first).arrival_ms + doubt_ms < of(second).arrival_ms;
  };
  // By the counters; a copy's own neighbours with no loss between follow one another, and a counter that goes on into
  // one that came clearly before tells nothing.
  const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (earlier.sequence == later.sequence && later.index == earlier.index + 1 && value(later) == value(earlier) + 1)
      return true;
    const bool verdict = goes_on(of(earlier), of(later));
    if (verdict && earlier.sequence != later.sequence && came_clearly_before(later, earlier)) return std::nullopt;
    return verdict;
  };
  // Counted from 66, which both hold: 67 comes right after it, and the other copy lost what came after it. Counted
  // back from 77: 76 comes right before it, and 74 over a loss.
  const auto precedes = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (earlier.sequence == later.sequence) return earlier.index < later.index;
    if (value(earlier) == 67 || value(later) == 76) return true;
    if (value(later) == 67 || value(earlier) == 76) return false;
    return std::nullopt;
  };
  const auto came_before = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (came_clearly_before(earlier, later)) return true;
    if (came_clearly_before(later, earlier)) return false;
    return std::nullopt;
  };
  const auto fits_between = [&](sequence_and_index earlier, sequence_and_index between, sequence_and_index later) {
    return goes_on(of(earlier), of(between)) && goes_on(of(between), of(later));
  };
  sequence_alignment alignment(400, null);
  const auto order = alignment.align(inputs, 0, 0, continues, precedes, nullptr, came_before, fits_between);
  ASSERT_TRUE(order);
  sequence values;
  for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
  EXPECT_TRUE(std::ranges::is_sorted(values)) << ::testing::PrintToString(values);
  EXPECT_TRUE(std::ranges::any_of(inputs, [&](const sequence& input) { return std::ranges::includes(values, input); }))
      << ::testing::PrintToString(values);
}

// Two copies of a stream and what tells their seams.
struct told_copies {
  using pairs = std::set<std::pair<std::uint64_t, std::uint64_t>>;
  const char* name;
  copies inputs;
  sequence stream;   // Each goes on into the next.
  pairs came_round;  // Told to go on, by chance.
  pairs share_none;  // Tell nothing.
  pairs counted;     // Told to lie before, by the counts from a datagram that both hold.
  std::map<std::uint64_t, std::int64_t> arrival_ms;
  bool keeps_pids_going = false;  // Each may lie between any two that the counters tie.
};

// Each copy lost datagrams next to the same places, and both lost one between two of their shares. Where one copy's
// datagram does not go on into the other's next, that one still lies after it where the block that it opens is told
// to go right before the first one's next in its own copy; the order that keeps that seam apart from the counters
// that came round, and puts a datagram before the one that it is told to follow, would send one after a later one.
// Where nothing ties the share before the seam to the other copy's datagram ahead of it, the counter that came round
// is the likelier tie to be wrong, and the order that it alone tells against stands. The block may also run into the
// shared datagram after it, where both lost one on either side of it: the seam kept apart is then told by the counts
// too, and the one that came round by a counter alone. Nor do the ends of a run pin one whole share before the other
// where counters that go on past datagrams without their PIDs make each look unbroken, while the counts tie a datagram
// of one to the other's start. A block may follow a share that opens the copies, or one that follows a datagram that
// both hold, where the other order rests on a counter that came round alone, as where a stalled member left the other
// two to lose the same datagram between their shares.
TEST(SequenceAlignment, PlacesABlockBeforeTheNextThatItIsToldToGoRightBefore) {
  const told_copies cases[] = {
      {"each lost its own between shared ones",
       {{78, 80, 84, 86, 87}, {78, 81, 82, 85, 87}},
       {78, 79, 80, 81, 82, 83, 84, 85, 86, 87},
       {},
       {{82, 80}, {82, 86}},
       {{81, 86}, {82, 86}, {85, 86}},
       {{78, 6}, {80, 11}, {81, 13}, {82, 16}, {84, 21}, {85, 24}, {86, 27}, {87, 29}},
       false},
      {"a block of neighbours",
       {{91, 92, 96, 97, 99, 100}, {91, 93, 98, 100}},
       {91, 92, 93, 94, 95, 96, 97, 98, 99, 100},
       {{97, 93}, {92, 98}},
       {},
       {{92, 93}, {93, 99}, {98, 99}},
       {{91, 50}, {92, 53}, {93, 55}, {96, 63}, {97, 66}, {98, 69}, {99, 71}, {100, 74}},
       false},
      {"no block where nothing ties the share before it",
       {{59, 62, 63}, {60, 61, 62, 63}},
       {58, 59, 60, 61, 62, 63},
       {{59, 61}},
       {{59, 60}, {60, 61}},
       {{59, 61}},
       {{59, 10}, {60, 12}, {61, 25}, {62, 30}, {63, 33}},
       false},
      {"a block after a share that opens the copies, where the other order rests on a counter that came round",
       {{40, 43, 44}, {42, 44}},
       {39, 40, 41, 42, 43, 44},
       {{42, 40}},
       {},
       {{42, 43}},
       {{40, 0}, {42, 5}, {43, 11}, {44, 22}},
       false},
      {"a block after a share that follows a shared one, where the other order rests on a counter that came round",
       {{28, 32, 38}, {28, 30, 35, 36, 37, 38}},
       {28, 29, 30, 31, 32, 35, 36, 37, 38},
       {{32, 30}},
       {},
       {{32, 35}},
       {{28, 0}, {30, 7}, {32, 11}, {35, 20}, {36, 23}, {37, 25}, {38, 27}},
       false},
      {"a block that runs into the shared one after it",
       {{69, 70, 73, 75}, {69, 71, 75}},
       {69, 70, 71, 72, 73, 74, 75},
       {{73, 71}},
       {{71, 75}},
       {{70, 71}},
       {{69, 0}, {70, 6}, {71, 12}, {73, 21}, {75, 32}},
       false},
      {"shares that the ends pin against what the counts tie",
       {{42, 43, 46, 49}, {42, 44, 45, 48, 49}},
       {42, 43, 44, 45, 46, 48, 49},
       {{43, 46}, {45, 48}},
       {{45, 46}, {46, 44}, {46, 48}},
       {{43, 44}, {46, 48}},
       {{42, 6}, {43, 9}, {44, 11}, {45, 14}, {46, 17}, {48, 22}, {49, 24}},
       false},
      {"a block that runs into the shared one after it past a seam that the counters tell",
       {{71, 72, 75, 77}, {71, 73, 77}},
       {71, 72, 73, 74, 75, 76, 77},
       {{75, 73}, {73, 77}},
       {{72, 75}, {75, 77}},
       {{72, 73}},
       {{71, 0}, {72, 12}, {73, 8}, {75, 15}, {77, 17}},
       true},
  };
  constexpr std::int64_t doubt_ms = 10;
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, stream, came_round, share_none, counted, arrival_ms, keeps_pids_going] : cases) {
    const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
    const auto place = [&](std::uint64_t of) { return std::ranges::find(stream, of) - stream.begin(); };
    const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      const std::pair seam{value(earlier), value(later)};
      if (came_round.contains(seam)) return true;
      if (share_none.contains(seam)) return std::nullopt;
      return place(seam.second) == place(seam.first) + 1;
    };
    const auto precedes = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      if (earlier.sequence == later.sequence) return earlier.index < later.index;
      if (value(earlier) == stream.front() || value(later) == stream.back()) return true;
      if (value(later) == stream.front() || value(earlier) == stream.back()) return false;
      if (counted.contains({value(earlier), value(later)})) return true;
      if (counted.contains({value(later), value(earlier)})) return false;
      return std::nullopt;
    };
    const auto came_before = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      const std::int64_t apart_ms = arrival_ms.at(value(later)) - arrival_ms.at(value(earlier));
      if (apart_ms > doubt_ms) return true;
      if (apart_ms < -doubt_ms) return false;
      return std::nullopt;
    };
    const auto fits_between = [](sequence_and_index, sequence_and_index, sequence_and_index) { return true; };
    const auto order =
        alignment.align(inputs, 0, 0, continues, precedes, nullptr, came_before,
                        keeps_pids_going ? sequence_alignment::fitting(fits_between) : sequence_alignment::fitting());
    ASSERT_TRUE(order) << name;
    sequence values;
    for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
    sequence expected = stream;
    std::erase_if(expected, [&](std::uint64_t each) {
      return std::ranges::none_of(inputs,
                                  [&](const sequence& input) { return std::ranges::find(input, each) != input.end(); });
    });
    EXPECT_EQ(values, expected) << name;
  }
}

// Where nothing tells the order of two copies' shares but counters that may have come round, one copy's share is kept:
// a datagram left out is a loss, one put after a later datagram is not sound. What both hold is placed by the counts
// and by when it came.
TEST(SequenceAlignment, PutsNothingAfterALaterOneOnACounterThatMayHaveComeRound) {
  const auto holds = [](const sequence& values, std::uint64_t value) {
    return std::ranges::find(values, value) != values.end();
  };
  const told_copies cases[] = {
      // The one order with no break rests on the counter that came round, and 93 is filler data that carries none of
      // the PIDs that tie 90 to 94: it may lie between them, and nothing tells whether it goes before 94 or after it.
      {"filler that tells no place past a seam that a counter tells",
       {{89, 90, 93, 96, 98}, {89, 94, 97, 98}},
       counting(88, 12),
       {{90, 94}},
       {{90, 93}, {93, 94}, {94, 93}, {93, 96}, {93, 97}},
       {{90, 94}, {90, 97}, {93, 97}, {96, 97}},
       {},
       true},
      // 82 is told to go on into 83, and by a counter that came round into 88 and to follow 84: the order that puts
      // 82 last has one told seam more, but only at the run's end, and each order undoes one.
      {"two orders told alike inside the run",
       {{79, 82, 88}, {79, 80, 83, 84, 88}},
       counting(78, 12),
       {{84, 82}, {82, 88}},
       {},
       {{80, 82}},
       {},
       false},
      // Both copies lost 29 and 31. 30 is told by a counter that came round to follow 32, which its copy had after a
      // loss of its own: it could as well have filled that gap, and nothing else places it against 28 or 32.
      {"a seam past a gap of the earlier's own copy",
       {{26, 28, 32, 35}, {26, 27, 30, 35}},
       counting(26, 10),
       {{32, 30}},
       {},
       {},
       {},
       false},
      // 51, which both hold, goes on into 54 and not into 56; both lost 55, so the true order breaks between 54 and
      // 56, and the one order with no break opens with 56 on a counter that came round into 54.
      {"an order that nothing else tells wrong against what goes on from the datagram before the run",
       {{51, 56, 59}, {51, 54, 57, 58, 59}},
       {50, 51, 54, 55, 56, 57, 58, 59},
       {{56, 54}},
       {},
       {},
       {},
       false},
      // Both lost 79 and 83. The counts tell 80 to lie before 81, into which it goes on; the one order with no break
      // puts it after 82, where nothing tells the seam.
      {"an order that nothing else tells wrong against what the counts tell",
       {{75, 80, 84}, {75, 76, 77, 78, 81, 82, 84}},
       counting(75, 10),
       {},
       {{82, 80}},
       {{80, 81}},
       {},
       false},
      // Both lost 28 and 29. 33 is told by counters that came round to go on from 27 and into 30, and by its own
      // counters to go right between 32 and 34, which its copy lost and the other copy holds: the order that opens
      // with it on the counter that came round puts 30 to 32 after it.
      {"a datagram told into the other copy's gap and opening the run on a counter that came round",
       {{26, 27, 33, 35, 36}, {26, 27, 30, 31, 32, 34, 36}},
       counting(26, 11),
       {{27, 33}, {33, 30}},
       {},
       {},
       {},
       false},
  };
  sequence_alignment alignment(400, null);
  for (const auto& [name, inputs, stream, came_round, share_none, counted, arrival_ms, keeps_pids_going] : cases) {
    const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
    const auto place = [&](std::uint64_t of) { return std::ranges::find(stream, of) - stream.begin(); };
    const auto shared = [&](sequence_and_index element) {
      return std::ranges::all_of(inputs, [&](const sequence& input) { return holds(input, value(element)); });
    };
    const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      const std::pair seam{value(earlier), value(later)};
      if (came_round.contains(seam)) return true;
      if (share_none.contains(seam)) return std::nullopt;
      return place(seam.second) == place(seam.first) + 1;
    };
    const auto by_place = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      if (earlier.sequence == later.sequence) return earlier.index < later.index;
      if (shared(earlier) || shared(later)) return place(value(earlier)) < place(value(later));
      return std::nullopt;
    };
    const auto precedes = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      if (counted.contains({value(earlier), value(later)})) return true;
      if (counted.contains({value(later), value(earlier)})) return false;
      return by_place(earlier, later);
    };
    const auto fits_between = [](sequence_and_index, sequence_and_index, sequence_and_index) { return true; };
    const auto order =
        alignment.align(inputs, 0, 0, continues, precedes, nullptr, by_place,
                        keeps_pids_going ? sequence_alignment::fitting(fits_between) : sequence_alignment::fitting());
    ASSERT_TRUE(order) << name;
    sequence values;
    for (const auto [input, index] : *order) values.push_back(inputs.at(input).at(index));
    EXPECT_TRUE(std::ranges::is_sorted(values)) << name << ": " << ::testing::PrintToString(values);
    for (const sequence& input : inputs) {
      for (const std::uint64_t each : input) {
        if (std::ranges::all_of(inputs, [&](const sequence& other) { return holds(other, each); })) {
          EXPECT_TRUE(holds(values, each)) << name << ": " << each;
        }
      }
    }
  }
}

// A stalled member handed over 48, 51, 55 and 59 late, a live one had 49, 50, 57 and 59: they share nothing before 59,
// and each lost right next to most of its own. 57 goes on into 55 by a counter that came round after sixteen packets
// of one PID, and nothing else places the two, as the stalled member's times tell only when it handed them over: 55
// may as well lie before 57, across 56, which both lost. The one order that nothing else tells wrong rests on that
// counter alone, and it is not taken.
TEST(SequenceAlignment, PutsNothingAfterOneThatItMayPrecedeAcrossALossOfBoth) {
  const copies inputs = {{48, 51, 55, 59}, {49, 50, 57, 59}};
  const std::uint64_t last_sent = 47;
  const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
  const auto had = [&](sequence_and_index element, std::uint64_t of) {
    return of == last_sent || std::ranges::find(inputs[element.sequence], of) != inputs[element.sequence].end();
  };
  const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (value(earlier) == 57 && value(later) == 55) return true;
    return value(later) == value(earlier) + 1;
  };
  const auto opens = [&](sequence_and_index first) -> std::optional<bool> { return value(first) == last_sent + 1; };
  const auto came_before = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (earlier.sequence == later.sequence) return earlier.index < later.index;
    if (value(earlier) == 51 && value(later) == 57) return true;
    if (value(earlier) == 57 && value(later) == 51) return false;
    return std::nullopt;
  };
  const auto fits_between = [](sequence_and_index, sequence_and_index, sequence_and_index) { return true; };
  const auto lost_between = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (earlier.sequence == later.sequence) return std::nullopt;
    const bool lost_after =
        std::size_t{earlier.index} + 1 < inputs[earlier.sequence].size() && !had(earlier, value(earlier) + 1);
    return lost_after && !had(later, value(later) - 1);
  };
  sequence_alignment alignment(400, null);
  const auto order = alignment.align(inputs, 0, 0, continues, nullptr, opens, came_before, fits_between, lost_between);
  ASSERT_TRUE(order);
  const sequence values = values_of(*order, inputs);
  EXPECT_TRUE(std::ranges::is_sorted(values)) << ::testing::PrintToString(values);
  EXPECT_THAT(values, ::testing::IsSupersetOf({48, 59}));
}

// One copy lost 49 and holds 50 and 51 as neighbours, with no loss between; the other lost 48, a null datagram, and
// 50 to 51, and its thread starved, so its 46 to 49 came well after 50. 49 carries only nulls and a packet without
// payload, so the counters let it lie anywhere, and the counts from elsewhere put it after 50. Neither may split the
// first copy's own run: 49 goes before 50 or after 51, never between them, or one copy's share is kept.
TEST(SequenceAlignment, PutsNothingBetweenTwoThatACopyHeldAsNeighbours) {
  const copies inputs = {{50, 51, 52}, {46, 47, 49, 52}};
  const told_steps continuing = {
      {{50, 51}, true},  {{51, 52}, true},  {{46, 47}, true},  {{47, 49}, true},  {{49, 52}, false}, {{50, 49}, false},
      {{49, 51}, false}, {{51, 49}, false}, {{47, 50}, true},  {{49, 50}, true},  {{47, 51}, false}, {{46, 50}, false},
      {{46, 51}, false}, {{50, 46}, false}, {{51, 46}, false}, {{50, 47}, false}, {{51, 47}, false}};
  const auto value = [&](sequence_and_index element) { return inputs[element.sequence][element.index]; };
  // Counted from elsewhere, 49 lies between 50 and 51.
  const auto precedes = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (earlier.sequence == later.sequence) return earlier.index < later.index;
    if ((value(earlier) == 50 && value(later) == 49) || (value(earlier) == 49 && value(later) == 51)) return true;
    if ((value(earlier) == 49 && value(later) == 50) || (value(earlier) == 51 && value(later) == 49)) return false;
    return std::nullopt;
  };
  // 49 came clearly after 50; its pace by its own PCR tells nothing against 51.
  const auto came_before = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (earlier.sequence == later.sequence) return earlier.index < later.index;
    if (value(earlier) == 50 && value(later) == 49) return true;
    if (value(earlier) == 49 && value(later) == 50) return false;
    return std::nullopt;
  };
  const auto fits_between = [&](sequence_and_index earlier, sequence_and_index between, sequence_and_index later) {
    const bool held = (value(earlier) == 50 && value(later) == 51) || (value(earlier) == 46 && value(later) == 47);
    return !held && value(between) == 49;
  };
  sequence_alignment alignment(400, null);
  const auto order =
      alignment.align(inputs, 0, 0, continuity_of(inputs, continuing), precedes, nullptr, came_before, fits_between);
  ASSERT_TRUE(order);
  const sequence values = values_of(*order, inputs);
  EXPECT_TRUE(std::ranges::is_sorted(values)) << ::testing::PrintToString(values);
  const auto fifty = std::ranges::find(values, 50);
  EXPECT_TRUE(fifty == values.end() || (std::next(fifty) != values.end() && *std::next(fifty) == 51))
      << ::testing::PrintToString(values);
}

// Tells that the later follows right after the earlier where it does in the sequence that they are taken from, or
// where a counter ties the two, and nothing of the untold pair, and that each member lost what lay right between two
// elements where the one's member lost what came right after it and the other's what came right before.
struct counted_copies {
  const copies& inputs;
  std::pair<std::uint64_t, std::uint64_t> tied;

  std::uint64_t value(sequence_and_index element) const { return inputs[element.sequence][element.index]; }
  bool had(sequence_and_index element, std::uint64_t of) const {
    return std::ranges::find(inputs[element.sequence], of) != inputs[element.sequence].end();
  }
  std::optional<std::pair<std::uint64_t, std::uint64_t>> untold = {};  // As where one carries none of the other's PIDs.

  std::optional<bool> continues(sequence_and_index earlier, sequence_and_index later) const {
    const std::pair seam{value(earlier), value(later)};
    if (seam == tied) return true;
    if (seam == untold) return std::nullopt;
    return value(later) == value(earlier) + 1;
  }
  std::optional<bool> lost_between(sequence_and_index earlier, sequence_and_index later) const {
    if (earlier.sequence == later.sequence) return std::nullopt;
    const bool lost_after =
        std::size_t{earlier.index} + 1 < inputs[earlier.sequence].size() && !had(earlier, value(earlier) + 1);
    return lost_after && !had(later, value(later) - 1);
  }
};

// A counter's seam that may as well be turned over a loss of both members decides nothing before it: only the datagram
// that it places is left out, and the share that holds the two on either side of it as neighbours stays.
// - The shape of the test above: 57 goes on into 55 by a counter that may have come round, and 55 may as well lie
//   before 57, over 56, which both lost. 49 goes on from 48 and into 50, and 50 into 51: only 57 is left out.
// - 36 goes on into 37, and 37 may as well lie before 36, over 35 and 38; 36 carries none of 34's PIDs. 34 and 37
//   stay, and only 36 is left out.
TEST(SequenceAlignment, LeavesOutOnlyTheDatagramThatAGuessedSeamPlaces) {
  using seam = std::pair<std::uint64_t, std::uint64_t>;
  const struct {
    const char* name;
    copies inputs;
    seam tied;
    std::optional<seam> untold;
    std::optional<seam> came_clearly_before;
    sequence merged;
  } cases[] = {
      {"the earlier's member held its datagrams",
       {{48, 51, 55, 59}, {49, 50, 57, 59}},
       {57, 55},
       {},
       seam{51, 57},
       {48, 49, 50, 51, 55, 59}},
      {"the later's share is the shorter",
       {{32, 33, 36, 40}, {34, 37, 40}},
       {36, 37},
       seam{34, 36},
       {},
       {32, 33, 34, 37, 40}},
  };
  for (const auto& [name, inputs, tied, untold, came_clearly_before, merged] : cases) {
    const counted_copies counted{inputs, tied, untold};
    const auto came_before = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
      if (earlier.sequence == later.sequence) return earlier.index < later.index;
      const seam values{counted.value(earlier), counted.value(later)};
      if (values == came_clearly_before) return true;
      if (came_clearly_before && values == seam{came_clearly_before->second, came_clearly_before->first}) return false;
      return std::nullopt;
    };
    const auto opens = [&](sequence_and_index first) -> std::optional<bool> {
      return counted.value(first) == std::ranges::min(inputs.front().front(), inputs.back().front());
    };
    const auto fits_between = [](sequence_and_index, sequence_and_index, sequence_and_index) { return true; };
    sequence_alignment alignment(400, null);
    const auto order =
        alignment.align(inputs, 0, 0, std::bind_front(&counted_copies::continues, &counted), nullptr, opens,
                        came_before, fits_between, std::bind_front(&counted_copies::lost_between, &counted));
    ASSERT_TRUE(order) << name;
    EXPECT_EQ(values_of(*order, inputs), merged) << name;
  }
}

TEST(SequenceAlignment, RebuildsASequenceFromCopiesWithScatteredLosses) {
  const sequence original = counting(1, 60);
  sequence_alignment alignment(100);
  std::mt19937 random(1);
  for (int trial = 0; trial < 200; ++trial) {
    copies inputs(2 + trial % 2);
    bool after_loss = false;
    for (const std::uint64_t value : original) {
      const std::size_t loser = after_loss ? inputs.size() : random() % 10;
      after_loss = loser < inputs.size();
      for (std::size_t copy = 0; copy < inputs.size(); ++copy) {
        if (copy != loser) inputs[copy].push_back(value);
      }
    }
    ASSERT_EQ(merge(alignment, inputs), original) << "trial " << trial;
  }
}

}  // namespace
}  // namespace ulvo
