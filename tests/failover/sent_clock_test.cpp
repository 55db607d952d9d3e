// Where the last datagram sent lies by the program's clock: only by a PCR that it carries itself.
#include "failover/stitching/sent_clock.h"

#include <gtest/gtest.h>

#include <optional>

#include "failover/packets/arrival_log.h"
#include "support/bytes.h"
#include "ts/packets.h"

namespace ulvo::testing {
namespace {

constexpr classification_method ts_content = classification_method::ts_content;
constexpr std::uint16_t video = 256;
constexpr std::int64_t pcr_base = 900'000;

// Seven video packets, the fifth of which carries a PCR, marked `bytes_since_pcr` after the PCR `pcr_27mhz`.
saved_buffer sent_datagram(std::uint64_t pcr_27mhz, packet_mark bytes_since_pcr, bool tells_place = true) {
  byte_vector bytes;
  for (unsigned cc = 0; cc < 7; ++cc)
    bytes = bytes + (cc == 4 ? pcr_packet(video, pcr_base, cc) : plain_packet(video, cc));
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

}  // namespace
}  // namespace ulvo::testing
