// Where the clock puts datagrams that neither the counters nor the times place: between two PCRs lie as many
// datagrams as the clock ran for at the stream's rate, and each member's losses take a datagram at least.
#include "failover/stitching/clock_spans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace ulvo::testing
