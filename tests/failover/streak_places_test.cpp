// Where a datagram of one member's streak lies against one of another's, where their own losses leave it open and
// what a third member holds as neighbours tells it.
#include "failover/stitching/streak_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

const std::string member = "m";

// Datagram `number` of the stream: video on a PID and counter of its own.
saved_buffer_with_hash datagram(int number, bool after_loss, bool tells_place) {
  byte_vector bytes(ts_datagram_size, 0xFF);
  const auto packets = ts_packets(byte_span(bytes));
  for (auto packet = packets.begin(); packet != packets.end(); ++packet)
    ts_write_header(*packet, number % 16, static_cast<std::uint16_t>(256 + number), false);
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(bytes)});
  record.raw_data.set_flag_a(after_loss);
  record.source = &member;
  record.tells_place = tells_place;
  return saved_buffer_with_hash(std::move(record));
}

// Each member's datagrams by their numbers in the stream; a negative number is the first after a loss of its own.
struct held_streaks {
  held_streaks(std::initializer_list<std::vector<int>> members, int filler = 0) {
    for (const std::vector<int>& numbers : members) {
      taken_streaks::streak& streak = streaks.emplace_back();
      this->numbers.emplace_back();
      for (const int number : numbers) {
        streak.packets.push_back(datagram(std::abs(number), number < 0, std::abs(number) != filler));
        this->numbers.back().push_back(std::abs(number));
      }
      sequences.emplace_back();
      for (const saved_buffer_with_hash& packet : streak.packets) sequences.back().push_back(packet.hash);
    }
  }

  sequence_and_index find(std::uint16_t member, int number) const {
    const auto at = std::ranges::find(numbers[member], number);
    return {.sequence = member, .index = static_cast<std::uint16_t>(at - numbers[member].begin())};
  }

  std::optional<bool> lies_before(std::uint16_t member, int number, std::uint16_t other, int other_number) const {
    return ulvo::lies_before(streaks, sequences, find(member, number), find(other, other_number));
  }

  std::vector<taken_streaks::streak> streaks;
  std::vector<sequence_alignment::sequence> sequences;
  std::vector<std::vector<int>> numbers;
};

constexpr std::uint16_t a = 0;
constexpr std::uint16_t b = 1;
constexpr std::uint16_t c = 2;

// Each pair is one that the two members' own counts leave open: they share no datagram near enough that their losses
// tell how far each lies from it.
TEST(StreakPlaces, AThirdMembersNeighboursPlaceTwoDatagramsThatTheirOwnMembersLeaveOpen) {
  const struct {
    const char* what;
    held_streaks held;
    std::uint16_t earlier_member;
    int earlier;
    std::uint16_t later_member;
    int later;
  } cases[] = {
      // b holds 7 right before 8, which c holds before 10.
      {"the one right before the earlier lies before the later",
       held_streaks({{6, -8, -12}, {6, 7, 8, 9, -12}, {6, 7, -10, -13}}), a, 8, c, 10},
      // c holds 8 right before 9, and 7 right before 8; a holds 6 right before 7, which b holds before 10.
      {"back over a run of neighbours", held_streaks({{6, 7, -9}, {5, 6, -10}, {7, 8, 9, -11}}), a, 9, b, 10},
      // b holds 8 right after 7, c 9 right after 8, and a holds 9 after 6.
      {"on from the later into what lies after the earlier", held_streaks({{4, -6, -9}, {-7, 8}, {-8, 9}}), a, 6, b, 7},
  };
  for (const auto& [what, held, earlier_member, earlier, later_member, later] : cases) {
    EXPECT_EQ(held.lies_before(earlier_member, earlier, later_member, later), true) << what;
    EXPECT_EQ(held.lies_before(later_member, later, earlier_member, earlier), false) << what;
  }
}

// Filler data recurs, so its bytes tell no place; nor does a datagram that a streak holds twice, as over a loop.
TEST(StreakPlaces, NeighboursThatDoNotTellTheirPlacesTellNothing) {
  const struct {
    const char* what;
    held_streaks held;
  } cases[] = {
      {"the neighbour is filler", held_streaks({{6, -8, -12}, {6, 7, 8, 9, -12}, {6, 7, -10, -13}}, 7)},
      {"the later's streak holds that neighbour twice",
       held_streaks({{6, -8, -12}, {6, 7, 8, 9, -12}, {6, 7, -10, -7, -13}})},
  };
  for (const auto& [what, held] : cases) {
    EXPECT_EQ(held.lies_before(a, 8, c, 10), std::nullopt) << what;
    EXPECT_EQ(held.lies_before(c, 10, a, 8), std::nullopt) << what;
  }
}

// Its member marks the first datagram after each loss, also where that is a null datagram, which tells no place; the
// null datagrams that it held next to a datagram end at such a mark.
TEST(StreakPlaces, ALossNextToADatagramCountsAcrossNullDatagramsOnly) {
  const auto null_datagram = [](bool after_loss) {
    byte_vector bytes(ts_datagram_size, 0xFF);
    for (std::uint8_t* packet : ts_packets(byte_span(bytes))) ts_write_null_packet(packet);
    saved_buffer record(member_packet{.raw_data = copy_to_buffer(bytes)});
    record.raw_data.set_flag_a(after_loss);
    return saved_buffer_with_hash(std::move(record));
  };
  // 5, then stuffing after a loss, 7, 8 after a loss, stuffing, 10.
  std::vector<saved_buffer_with_hash> streak;
  streak.push_back(datagram(5, false, true));
  streak.push_back(null_datagram(true));
  streak.push_back(datagram(7, false, true));
  streak.push_back(datagram(8, true, true));
  streak.push_back(null_datagram(false));
  streak.push_back(datagram(10, false, true));
  ASSERT_TRUE(is_null(streak[1]));
  const struct {
    std::size_t index;
    bool lost_before;
    bool lost_after;
    std::optional<std::size_t> null_before;
    std::optional<std::size_t> null_after;
    std::optional<std::size_t> next_media;
  } cases[] = {{0, false, true, std::nullopt, std::nullopt, 2},
               {2, true, true, 1, std::nullopt, 3},
               {3, true, false, std::nullopt, 4, 5},
               {5, false, false, 4, std::nullopt, std::nullopt}};
  for (const auto& [index, lost_before, lost_after, null_before, null_after, next_media] : cases) {
    EXPECT_EQ(lost_right_before(streak, index), lost_before) << index;
    EXPECT_EQ(lost_right_after(streak, index), lost_after) << index;
    EXPECT_EQ(first_null_right_before(streak, index), null_before) << index;
    EXPECT_EQ(last_null_right_after(streak, index), null_after) << index;
    EXPECT_EQ(last_null_before(streak, index), null_before) << index;
    EXPECT_EQ(next_media_after(streak, index), next_media) << index;
  }
  streak.front().record.raw_data.set_flag_a(true);
  EXPECT_TRUE(lost_right_before(streak, 0));
  // A null datagram before a loss lies before the datagram after it all the same, though not right before it.
  streak.back().record.raw_data.set_flag_a(true);
  EXPECT_EQ(first_null_right_before(streak, 5), std::nullopt);
  EXPECT_EQ(last_null_before(streak, 5), 4u);
}

// A datagram of packets of these PIDs and counters, the rest stuffing.
struct counted {
  std::uint16_t pid = 0;
  std::vector<unsigned> counters;
};
byte_vector bytes_of(const std::vector<counted>& carried) {
  byte_vector bytes(ts_datagram_size, 0xFF);
  const auto packets = ts_packets(byte_span(bytes));
  auto packet = packets.begin();
  for (const counted& each : carried) {
    for (const unsigned counter : each.counters) ts_write_header(*packet++, counter, each.pid, false);
  }
  for (; packet != packets.end(); ++packet) ts_write_null_packet(*packet);
  return bytes;
}

// Video on PID 256, a table on 17. The member lost what came right before each datagram marked so; the other member's
// datagram goes between `earlier` and `later` where its counters mend the member's own, broken at that loss.
// A streak of datagrams that carry what is counted, each marked where its member lost what came before it.
std::vector<saved_buffer_with_hash> streak_carrying(const std::vector<std::pair<std::vector<counted>, bool>>& held) {
  std::vector<saved_buffer_with_hash> streak;
  for (const auto& [carried, after_loss] : held) {
    saved_buffer record(member_packet{.raw_data = copy_to_buffer(bytes_of(carried))});
    record.raw_data.set_flag_a(after_loss);
    record.source = &member;
    streak.emplace_back(std::move(record));
  }
  return streak;
}

TEST(StreakPlaces, CountsADatagramOfAnotherStreakIntoTheOneLossWhoseCountersItMends) {
  const counted video_6_to_8{.pid = 256, .counters = {6, 7, 8}};
  const struct {
    const char* what;
    std::vector<std::pair<std::vector<counted>, bool>> streak;
    std::size_t earlier;
    std::size_t later;
    std::vector<counted> between;
    std::vector<counted> before_streak;
    bool into;
  } cases[] = {
      {"it mends the video's counters",
       {{{{256, {4, 5}}}, false}, {{{256, {9}}}, true}},
       0,
       1,
       {video_6_to_8},
       {},
       true},
      {"the video before the loss lies a table back",
       {{{{256, {5}}}, false}, {{{17, {1}}}, false}, {{{256, {9}}}, true}},
       1,
       2,
       {video_6_to_8},
       {},
       true},
      {"and that table came after another loss",
       {{{{256, {5}}}, false}, {{{17, {1}}}, true}, {{{256, {9}}}, true}},
       1,
       2,
       {video_6_to_8},
       {},
       false},
      {"the video after the loss lies a table on",
       {{{{256, {5}}}, false}, {{{17, {1}}}, true}, {{{256, {9}}}, false}},
       0,
       1,
       {video_6_to_8},
       {},
       true},
      {"it leaves room for more video",
       {{{{256, {5}}}, false}, {{{256, {10}}}, true}},
       0,
       1,
       {video_6_to_8},
       {},
       false},
      {"it does not go on from the video before",
       {{{{256, {4}}}, false}, {{{256, {9}}}, true}},
       0,
       1,
       {video_6_to_8},
       {},
       false},
      {"the member lost nothing between",
       {{{{256, {5}}}, false}, {{{256, {9}}}, false}},
       0,
       1,
       {video_6_to_8},
       {},
       false},
      {"the member lost twice between",
       {{{{256, {5}}}, false}, {{{17, {1}}}, true}, {{{256, {9}}}, true}},
       0,
       2,
       {video_6_to_8},
       {},
       false},
      {"the streak opens after the datagram sent",
       {{{{17, {1}}}, false}, {{{256, {9}}}, true}},
       0,
       1,
       {video_6_to_8},
       {{256, {5}}},
       true},
      {"nothing known before the streak",
       {{{{17, {1}}}, false}, {{{256, {9}}}, true}},
       0,
       1,
       {video_6_to_8},
       {},
       false},
  };
  for (const auto& [what, held, earlier, later, between, before_streak, into] : cases) {
    const std::vector<saved_buffer_with_hash> streak = streak_carrying(held);
    const byte_vector other = bytes_of(between);
    const byte_vector sent = before_streak.empty() ? byte_vector{} : bytes_of(before_streak);
    EXPECT_EQ(counted_into_loss(streak, earlier, byte_view(other), later, byte_view(sent)), into) << what;
  }
}

// The two seams that place the datagram are the streak's video right before the loss and right after it, across the
// table on either side, or the datagram sent before the streak; a doubt of either leaves the datagram out.
TEST(StreakPlaces, CountsADatagramIntoALossOnlyBySeamsThatAreTrusted) {
  const counted video_6_to_8{.pid = 256, .counters = {6, 7, 8}};
  const struct {
    const char* what;
    std::vector<std::pair<std::vector<counted>, bool>> streak;
    std::size_t earlier;
    std::size_t later;
    std::vector<counted> before_streak;
    std::optional<std::size_t> left_off;
    std::size_t next;
  } cases[] = {
      {"a table before the loss", {{{{256, {5}}}, false}, {{{17, {1}}}, false}, {{{256, {9}}}, true}}, 1, 2, {}, 0, 2},
      {"a table after the loss", {{{{256, {5}}}, false}, {{{17, {1}}}, true}, {{{256, {9}}}, false}}, 0, 1, {}, 0, 2},
      {"the datagram sent", {{{{17, {1}}}, false}, {{{256, {9}}}, true}}, 0, 1, {{256, {5}}}, std::nullopt, 1},
  };
  const byte_vector other = bytes_of({video_6_to_8});
  for (const auto& [what, held, earlier, later, before_streak, left_off, next] : cases) {
    SCOPED_TRACE(what);
    const std::vector<saved_buffer_with_hash> streak = streak_carrying(held);
    const byte_vector sent = before_streak.empty() ? byte_vector{} : bytes_of(before_streak);
    const auto counted_with = [&](bool doubt_left_off, bool doubt_next) {
      return counted_into_loss(streak, earlier, byte_view(other), later, byte_view(sent),
                               [&](std::optional<std::size_t> from, std::size_t to) {
                                 EXPECT_EQ(from, left_off);
                                 EXPECT_EQ(to, next);
                                 return !(doubt_left_off && from) && !doubt_next;
                               });
    };
    EXPECT_TRUE(counted_with(false, false));
    EXPECT_EQ(counted_with(true, false), !left_off.has_value());
    EXPECT_FALSE(counted_with(false, true));
  }
}

}  // namespace
}  // namespace ulvo::testing
