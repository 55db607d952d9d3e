// Where the clock puts datagrams that neither the counters nor the times place: between two PCRs lie as many
// datagrams as the clock ran for at the stream's rate, and each member's losses take a datagram at least.
#include "failover/stitching/clock_spans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "failover/merging/compound_stream.h"
#include "failover/stitching/own_clocks.h"
#include "support/bytes.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

constexpr std::uint16_t video = 256;
// A datagram of seven packets lasts this long at 4 Mbit/s, in ticks of the 27 MHz clock.
constexpr std::uint64_t ticks_per_datagram = 71'064;
constexpr std::uint64_t first_pcr = 27'000'000;
// Every twelfth datagram carries a PCR in its first packet.
constexpr int pcr_every = 12;
constexpr packet_mark after_pcr_in_own = 6 * ts_packet_size;

// Datagram `number` of the stream, placed by the latest PCR its member had, as its member marks it; none where
// the member lost what came since. `ticks_per_datagram` is the rate the stream runs at.
saved_buffer_with_hash datagram(int number, bool after_loss, bool placed, std::uint64_t ticks = ticks_per_datagram) {
  byte_vector bytes(ts_datagram_size, 0xFF);
  const auto packets = ts_packets(byte_span(bytes));
  for (auto packet = packets.begin(); packet != packets.end(); ++packet)
    ts_write_header(*packet, number % 16, static_cast<std::uint16_t>(video + 1 + number), false);
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(bytes)});
  record.raw_data.set_flag_a(after_loss);
  record.clock_pid = video;
  const int pcr_at = number - number % pcr_every;
  if (placed) {
    record.marks[classification_method::ts_content] =
        ts_content_mark(first_pcr + static_cast<std::uint64_t>(pcr_at) * ticks,
                        after_pcr_in_own + static_cast<packet_mark>(number - pcr_at) * ts_datagram_size);
  }
  return saved_buffer_with_hash(std::move(record));
}

// Each member's datagrams by their numbers in the stream; a negative number is the first after a loss of its own,
// which its member places only where it carries a PCR.
struct held_streaks {
  held_streaks(std::initializer_list<std::vector<int>> members, std::uint64_t ticks = ticks_per_datagram) {
    for (const std::vector<int>& held : members) {
      taken_streaks::streak& streak = streaks.emplace_back();
      numbers.emplace_back();
      bool placed = false;
      for (const int number : held) {
        placed = (placed && number > 0) || std::abs(number) % pcr_every == 0;
        streak.packets.push_back(datagram(std::abs(number), number < 0, placed, ticks));
        numbers.back().push_back(std::abs(number));
      }
      sequences.emplace_back();
      for (const saved_buffer_with_hash& packet : streak.packets) sequences.back().push_back(packet.hash);
    }
  }

  sequence_and_index find(std::uint16_t member, int number) const {
    const auto at = std::ranges::find(numbers[member], number);
    return {.sequence = member, .index = static_cast<std::uint16_t>(at - numbers[member].begin())};
  }

  std::vector<taken_streaks::streak> streaks;
  std::vector<sequence_alignment::sequence> sequences;
  std::vector<std::vector<int>> numbers;
};

std::vector<int> run_of(int first, int last) {
  std::vector<int> numbers;
  for (int number = first; number <= last; ++number) numbers.push_back(number);
  return numbers;
}

constexpr std::uint16_t a = 0;
constexpr std::uint16_t b = 1;

// A live member a and a stalled one b lost what lies between 37 and 47 in turn, and both lost 38: where the counters
// would tie 45 right before 39 as well as right after 44, only the clock tells. Between the PCRs of 36 and 48 lie
// eleven datagrams; 45 before 39 would need more, with a datagram at least for each loss of a member.
TEST(ClockSpans, PlaceWhatMembersDeliveredBetweenTwoPcrsAsTheClockRanAtTheStreamsRate) {
  const std::vector<int> live = {36, 37, -41, -43, -45, -47, 48};
  const std::vector<int> stalled = {-36, -39, 40, 41, 42, -44, -46, 47, 48};
  const held_streaks earlier_runs({run_of(0, 25)});
  const held_streaks changed_rate({run_of(0, 13)}, ticks_per_datagram * 3);
  const held_streaks one_run({run_of(0, 13)});
  clock_rate known;
  known.measure(earlier_runs.streaks);
  clock_rate changed = known;
  changed.measure(changed_rate.streaks);
  clock_rate unknown;
  unknown.measure(one_run.streaks);

  const struct {
    const char* what;
    held_streaks held;
    const clock_rate& rate;
    std::uint16_t member;
    int number;
    std::uint16_t other_member;
    int other;
    std::optional<bool> lies_before;
  } cases[] = {
      {"the stalled member's 39 lies before the live one's 45", {live, stalled}, known, b, 39, a, 45, true},
      {"the other way round", {live, stalled}, known, a, 45, b, 39, false},
      {"losses that leave room for either order", {{36, -41, -48}, {36, -39, -48}}, known, a, 41, b, 39, std::nullopt},
      {"a rate measured from one run alone", {live, stalled}, unknown, b, 39, a, 45, std::nullopt},
      {"runs that disagree, as where the rate changed", {live, stalled}, changed, b, 39, a, 45, std::nullopt},
      {"a clock that ran for less than what was delivered", held_streaks({live, stalled}, ticks_per_datagram / 2),
       known, b, 39, a, 45, std::nullopt},
  };
  for (const auto& [what, held, rate, member, number, other_member, other, lies_before] : cases) {
    const clock_spans spans(held.streaks, held.sequences, rate);
    EXPECT_EQ(spans.lies_before(held.find(member, number), held.find(other_member, other)), lies_before) << what;
  }
}

// As above, where each member lost something between each two PCRs of the streaks, which hold no run to measure by:
// the rate that each member learned from its own earlier runs, and told with each datagram that the clock places,
// tells in their place, where the members agree.
TEST(ClockSpans, PlaceByTheRateThatTheMembersToldWhereTheStreaksHoldNoRuns) {
  constexpr double rate = static_cast<double>(ts_datagram_size) / static_cast<double>(ticks_per_datagram);
  const member_rate told{.slowest = static_cast<float>(rate * (1 - 1e-6)),
                         .fastest = static_cast<float>(rate * (1 + 1e-6))};
  const member_rate faster{.slowest = static_cast<float>(rate * 1.01), .fastest = static_cast<float>(rate * 1.01)};
  const struct {
    const char* what;
    member_rate live;
    member_rate stalled;
    std::optional<bool> lies_before;
  } cases[] = {
      {"both told the rate", told, told, true},
      {"one told it", told, {}, true},
      {"they disagree", told, faster, std::nullopt},
      {"neither told one", {}, {}, std::nullopt},
  };
  for (const auto& [what, live, stalled, lies_before] : cases) {
    held_streaks held({{36, 37, -41, -43, -45, -47, 48}, {-36, -39, 40, 41, 42, -44, -46, 47, 48}});
    for (const auto& [streak, rate_told] : {std::pair{a, live}, std::pair{b, stalled}}) {
      for (saved_buffer_with_hash& packet : held.streaks[streak].packets) {
        if (carries_own_pcr(packet.record)) packet.record.tell_rate_by_member(rate_told);
      }
    }
    const clock_spans spans(held.streaks, held.sequences, clock_rate());
    EXPECT_EQ(spans.lies_before(held.find(b, 39), held.find(a, 45)), lies_before) << what;
  }
}

// As after a loss of 16 packets that brought a counter round: the last sent, 36, carries its own PCR; member b had its
// own copy of it, lost 37 and 38, delivered 39, lost 40 and 41 and delivered 42, none of which its clock places. Member
// a lost 37, 39 and 42, and its 38 lies where the PCR of 48 puts it. b's 42 lies after a's 38 only by what b delivered
// since its copy of 36: a datagram at least for each of its losses, and 39.
TEST(ClockSpans, PutWhatAMemberDeliveredAfterItsCopyOfTheLastSentAfterThat) {
  const held_streaks earlier_runs({run_of(0, 25)});
  clock_rate rate;
  rate.measure(earlier_runs.streaks);
  constexpr std::uint32_t sent_place = 0x36;
  const sent_clock last_sent{.clock_pid = video,
                             .pcr = static_cast<std::int64_t>(first_pcr + 36 * ticks_per_datagram),
                             .bytes_after = static_cast<std::int64_t>(after_pcr_in_own),
                             .place = sent_place};
  sent_clock other_clock = last_sent;
  other_clock.clock_pid = video + 1;

  const struct {
    const char* what;
    std::optional<sent_clock> sent;
    std::uint32_t previous_place;
    std::optional<bool> lies_before;
  } cases[] = {
      {"after its member's copy of the last sent", last_sent, sent_place, true},
      {"its member's latest place before it was another", last_sent, sent_place + 1, std::nullopt},
      {"no last sent that the clock places", std::nullopt, sent_place, std::nullopt},
      {"a last sent of another clock", other_clock, sent_place, std::nullopt},
  };
  for (const auto& [what, sent, previous_place, lies_before] : cases) {
    held_streaks held({{-38, -40, 41, -43, 44, 45, 46, 47, 48}, {-39, -42, -47, 48}});
    saved_buffer& first_of_b = held.streaks[b].packets.front().record;
    first_of_b.previous_place = previous_place;
    first_of_b.lost_since_previous_place = true;
    const clock_spans spans(held.streaks, held.sequences, rate, sent);
    EXPECT_EQ(spans.lies_before(held.find(a, 38), held.find(b, 42)), lies_before) << what;
    EXPECT_EQ(spans.lies_before(held.find(b, 42), held.find(a, 38)),
              lies_before.has_value() ? std::optional<bool>(!*lies_before) : std::nullopt)
        << what;
  }
}

// Two datagrams that are not copies of one lie at two places, the one ending no later than the other begins: member
// a's 45, which it had right before its loss up to the PCR of 48, ends within a packet's time of where the earliest
// that member b's 46 may end, after five losses of b's own since 36. Neither alone fits before the other by its ends;
// 46 could only lie before 45 by ending a datagram earlier than the earliest it may.
TEST(ClockSpans, PutOfTwoDatagramsThatMayEndNearOneAnotherTheOneThatCannotEndBeforeTheOtherBeginsAfterIt) {
  const held_streaks earlier_runs({run_of(0, 25)});
  clock_rate rate;
  rate.measure(earlier_runs.streaks);
  const held_streaks held({{36, -45, -48}, {36, -38, -40, -42, -44, -46}});
  const clock_spans spans(held.streaks, held.sequences, rate);
  EXPECT_EQ(spans.lies_before(held.find(a, 45), held.find(b, 46)), true);
  EXPECT_EQ(spans.lies_before(held.find(b, 46), held.find(a, 45)), false);
  EXPECT_EQ(spans.lies_before(held.find(a, 36), held.find(b, 36)), std::nullopt) << "copies of one datagram";
}

// A streak that ends before its member's next PCR: member b lost 47 and 48 and holds 49 to 59, so nothing in the
// streaks bounds its 46 from above, which may then lie after a's 48 as well as before it. Its next datagram, 60, which
// it had right after 59 and still holds in its queue, carries a PCR: 49 lies where that puts it, and 46 before 48.
TEST(ClockSpans, BoundWhatAStreakHoldsByTheNextDatagramThatItsMemberStillHoldsWhereThatCarriesAPcr) {
  const held_streaks earlier_runs({run_of(0, 25)});
  clock_rate rate;
  rate.measure(earlier_runs.streaks);
  std::vector<int> stalled = {36, -46, -49};
  for (const int number : run_of(50, 59)) stalled.push_back(number);

  const struct {
    const char* what;
    std::optional<int> next;  // The next datagram in b's queue: negative after a loss of its own.
    bool handed_over_again;
    std::optional<bool> lies_before;
  } cases[] = {
      {"the next carries a PCR", 60, false, true},
      {"it follows a loss of its own", -60, false, true},
      {"nothing in the queue", std::nullopt, false, std::nullopt},
      {"the next carries no PCR", 61, false, std::nullopt},
      {"the next was handed over again", 60, true, std::nullopt},
  };
  for (const auto& [what, next, handed_over_again, lies_before] : cases) {
    const auto level = std::make_shared<compound_stream>(failover_settings{});
    const auto candidate =
        std::make_shared<compound_stream_candidate>(candidate_settings{.component_id = "b", .level = level});
    compound_stream_candidate_status owner(candidate);
    held_streaks held({{-37, -48, -51}, stalled});
    held.streaks[b].owner = &owner;
    if (next) {
      saved_buffer record = datagram(std::abs(*next), *next < 0, std::abs(*next) % pcr_every == 0).record;
      record.breaks_continuity = handed_over_again;
      ASSERT_TRUE(owner.queue().push(std::move(record))) << what;
    }
    const clock_spans spans(held.streaks, held.sequences, rate);
    EXPECT_EQ(spans.lies_before(held.find(b, 46), held.find(a, 48)), lies_before) << what;
  }
}

}  // namespace
}  // namespace ulvo::testing
