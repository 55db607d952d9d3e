// How much of each streak stitching keeps where no datagram occurs in all of them: the member sent from goes on with
// its backlog, and the others fill its losses within the stretch that it reaches.
#include "failover/stitching/taken_streaks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

const std::string member = "m";
constexpr int null_datagram = 0;
constexpr int filler_datagram = -1;

// Datagram `number` of the stream, on a PID and counter of its own, its payload no filler data; null_datagram is
// stuffing, filler_datagram filler data, whose bytes come round.
saved_buffer_with_hash datagram(int number) {
  byte_vector bytes(ts_datagram_size, 0xFF);
  const auto packets = ts_packets(byte_span(bytes));
  for (auto packet = packets.begin(); packet != packets.end(); ++packet) {
    if (number == null_datagram) {
      ts_write_null_packet(*packet);
    } else if (number == filler_datagram) {
      ts_write_header(*packet, 0, 255, false);
    } else {
      ts_write_header(*packet, number % 16, static_cast<std::uint16_t>(256 + number), false);
    }
  }
  if (number > 0) {
    for (std::size_t at = ts_header_size; at < bytes.size(); at += ts_packet_size) bytes[at] = 0;
  }
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(bytes)});
  record.source = &member;
  return saved_buffer_with_hash(std::move(record));
}

// Each member's streak by the numbers of its datagrams in the stream.
std::vector<taken_streaks::streak> streaks_of(std::initializer_list<std::vector<int>> members) {
  std::vector<taken_streaks::streak> streaks;
  for (const std::vector<int>& numbers : members) {
    taken_streaks::streak& streak = streaks.emplace_back();
    for (const int number : numbers) streak.packets.push_back(datagram(number));
  }
  return streaks;
}

using lengths = std::vector<std::size_t>;

TEST(TakenStreaks, KeepsOfEachStreakWithoutCommonGroundWhatLiesWithinTheSendersStretch) {
  const struct {
    const char* what;
    std::vector<taken_streaks::streak> streaks;
    std::size_t sender;
    std::optional<lengths> kept;
  } cases[] = {
      // b sends its backlog, 10 to 17, and lost 15 and 16; c came live from 13 on; a's front, 20, lies far ahead.
      {"a front far ahead, which only the third reaches",
       streaks_of({{20, 21, 22, 23}, {10, 11, 12, 13, 14, 17}, {13, 15, 16, 17, 18, 19, 20, 21}}), 1, lengths{0, 6, 4}},
      {"the same, with the sender first",
       streaks_of({{10, 11, 12, 13, 14, 17}, {13, 15, 16, 17, 18, 19, 20, 21}, {20, 21, 22, 23}}), 0, lengths{6, 4, 0}},
      {"stuffing is no datagram shared",
       streaks_of({{null_datagram, 20, 21}, {10, 11, null_datagram, 12}, {11, 12, 13, 20}}), 1, lengths{0, 4, 2}},
      // b holds 11 and stuffing; c lost 11 and holds 10, which a lost, within the stretch.
      {"one that shares nothing with the sender but lies within the stretch",
       streaks_of({{8, 9, 11, 12, 14}, {11, null_datagram, null_datagram}, {8, 10, 12, 13, 14}}), 1, std::nullopt},
      // b sent 9 and lost 10, which a and a stalled c had; a lost 13, which b holds.
      {"one that holds only what a kept streak holds within the stretch",
       streaks_of({{10, 11, 12, 14, 15, 16, 17}, {11, 12, 13, 14, 16}, {10}}), 1, lengths{6, 5, 0}},
      {"one that holds a datagram beside those that no kept streak holds",
       streaks_of({{10, 11, 12, 14, 15, 16, 17}, {11, 12, 13, 14, 16}, {9, 10}}), 1, std::nullopt},
      {"one whose filler data a kept streak holds, which may be filler that came round",
       streaks_of({{10, filler_datagram, 12, 14, 15, 16, 17}, {12, 13, 14, 16}, {filler_datagram}}), 1, std::nullopt},
      {"one that shares with no other", streaks_of({{30, 31}, {10, 11, 12}, {11, 12, 13}}), 1, std::nullopt},
      {"all share with the sender, so nothing is left out", streaks_of({{12, 20, 21}, {10, 11, 12}, {11, 12, 13}}), 1,
       std::nullopt},
      {"none shares with the sender", streaks_of({{20, 21}, {10, 11, 12}, {20, 21, 22}}), 1, std::nullopt},
      {"those that share with the sender share nothing among them",
       streaks_of({{10, 20}, {10, 11, 12, 13}, {13, 14}, {30, 31}}), 1, std::nullopt},
  };
  for (const auto& [what, streaks, sender, kept] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(lengths_within_stretch_of(streaks, sender), kept);
  }
}

}  // namespace
}  // namespace ulvo::testing
