// Where the last datagram sent lies by the program's clock: only by a PCR that it carries itself, or that one sent
// right before it carries, where the member of the last delivered them in a row, the first of them perhaps as its own
// copy of one that went out from another member.
#include "failover/stitching/sent_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "failover/packets/arrival_log.h"
#include "support/bytes.h"
#include "ts/packets.h"

namespace ulvo::testing {
namespace {

constexpr classification_method ts_content = classification_method::ts_content;
constexpr std::uint16_t video = 256;
constexpr std::int64_t pcr_base = 900'000;

// Seven video packets, the fifth of which carries a PCR where `with_pcr`, marked `bytes_since_pcr` after the PCR
// `pcr_27mhz`.
saved_buffer sent_datagram(std::uint64_t pcr_27mhz, packet_mark bytes_since_pcr, bool tells_place = true,
                           bool with_pcr = true) {
  byte_vector bytes;
  for (unsigned cc = 0; cc < 7; ++cc)
    bytes = bytes + (cc == 4 && with_pcr ? pcr_packet(video, pcr_base, cc) : plain_packet(video, cc));
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(bytes)});
  record.marks[ts_content] = ts_content_mark(pcr_27mhz, bytes_since_pcr);
  record.clock_pid = video;
  record.place_read = true;
  record.tells_place = tells_place;
  record.fingerprint = place_fingerprint(byte_view(bytes));
  return record;
}

TEST(SentClock, PlacesTheLastSentOnlyByAPcrThatItCarriesItself) {
  constexpr std::uint64_t own_pcr = pcr_base * 300;
  constexpr packet_mark after_own = 2 * ts_packet_size;
  const struct {
    const char* what;
    saved_buffer record;
    bool placed;
  } cases[] = {
      {"its own PCR, two packets before its end", sent_datagram(own_pcr, after_own), true},
      {"a mark counted from an earlier PCR", sent_datagram(own_pcr - 300'000, 5 * ts_datagram_size), false},
      {"a mark that puts the PCR in another of its packets", sent_datagram(own_pcr, after_own + ts_packet_size), false},
      {"a datagram that told no place", sent_datagram(own_pcr, after_own, false), false},
  };
  for (const auto& [what, record, placed] : cases) {
    sent_history sent(8'000'000);
    sent.note_sent(record, ts_content);
    const std::optional<sent_clock> clock = clock_of_last_sent(sent);
    ASSERT_EQ(clock.has_value(), placed) << what;
    if (!placed) continue;
    EXPECT_EQ(clock->clock_pid, video);
    EXPECT_EQ(clock->pcr, static_cast<std::int64_t>(own_pcr));
    EXPECT_EQ(clock->bytes_after, static_cast<std::int64_t>(after_own));
    EXPECT_EQ(clock->place, place_tag(record.fingerprint));
  }
}

TEST(SentClock, PlacesTheLastSentByAnEarlierPcrWhereItsMemberDeliveredAllSinceInARowAndAllWentOut) {
  constexpr std::uint64_t pcr = pcr_base * 300;
  constexpr packet_mark after_pcr = 2 * ts_packet_size;
  const std::string one = "one";
  const std::string other = "other";
  // The one that carries the PCR, then two without, each of `sources`, at those arrival orders, after a loss where
  // marked so, and right after the arrival order of its member's own copy of the one sent before, where one is given.
  struct sent {
    const std::string* source;
    std::uint64_t arrival_order;
    bool after_loss = false;
    std::uint64_t own_copy_of_previous = 0;
  };
  const struct {
    const char* what;
    std::vector<sent> run;
    bool placed;
  } cases[] = {
      {"delivered in a row", {{&one, 7}, {&one, 8}, {&one, 9}}, true},
      {"the PCR's own datagram after a loss", {{&one, 7, true}, {&one, 8}, {&one, 9}}, true},
      {"a loss after the PCR's datagram", {{&one, 7}, {&one, 8, true}, {&one, 9}}, false},
      {"one between that did not go out", {{&one, 7}, {&one, 8}, {&one, 10}}, false},
      {"one between from another member", {{&one, 7}, {&other, 8}, {&one, 9}}, false},
      {"the PCR's datagram from another member, right after whose copy the last one's member had the rest",
       {{&other, 4}, {&one, 8, false, 7}, {&one, 9}},
       true},
      {"the last one's member had another's copy between, not that of the PCR's datagram",
       {{&one, 7}, {&other, 4}, {&one, 9, false, 8}},
       false},
  };
  for (const auto& [what, run, placed] : cases) {
    sent_history history(8'000'000);
    for (std::size_t index = 0; index < run.size(); ++index) {
      const packet_mark after = after_pcr + index * ts_datagram_size;
      saved_buffer record = sent_datagram(pcr, after, true, index == 0);
      record.source = run[index].source;
      record.arrival_order = run[index].arrival_order;
      record.raw_data.set_flag_a(run[index].after_loss);
      const std::uint64_t own_copy = run[index].own_copy_of_previous;
      history.note_sent(record, ts_content, {.arrival_order = own_copy, .sent = own_copy != 0 ? index : 0});
    }
    const std::optional<sent_clock> clock = clock_of_last_sent(history);
    ASSERT_EQ(clock.has_value(), placed) << what;
    if (!placed) continue;
    EXPECT_EQ(clock->pcr, static_cast<std::int64_t>(pcr)) << what;
    EXPECT_EQ(clock->bytes_after, static_cast<std::int64_t>(after_pcr + 2 * ts_datagram_size)) << what;
  }
}

}  // namespace
}  // namespace ulvo::testing
