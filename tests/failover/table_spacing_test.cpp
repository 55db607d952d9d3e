#include "failover/packets/table_spacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "failover/packets/arrival_log.h"
#include "failover/packets/datagram_hash.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/saved_buffer.h"
#include "failover/packets/table_sections.h"
#include "foundation/buffer/buffer_ptr.h"
#include "support/bytes.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

constexpr std::uint16_t table_pid = 0x30;

// A datagram of stuffing whose first packet carries a section of the table on table_pid, as a multiplexer gives its
// tables datagrams of their own; `version` tells two tables on one PID apart.
byte_vector table_copy(unsigned counter, std::uint8_t version = 0) {
  byte_vector bytes(ts_datagram_size, 0xFF);
  for (std::uint8_t* packet : ts_packets(byte_span(bytes))) ts_write_header(packet, 0, ts_null_pid, false);
  std::uint8_t* packet = bytes.data();
  ts_write_header(packet, counter & ts_cc_mask, table_pid, true);
  byte_vector section = from_hex("00 42 F0 0D 0001 C1 00 00 0001 FF 00 00 00 00");
  section[6] = static_cast<std::uint8_t>(0xC1 | version << 1);
  std::ranges::copy(section, packet + ts_header_size);
  return bytes;
}

struct copy {
  std::uint64_t order;
  std::int64_t ms;
  unsigned counter;
  std::uint8_t version = 0;
  bool after_loss = false;
  // Stuffing alone in place of the copy, as the member's first datagram after a loss.
  bool stuffing_after_loss = false;
};

byte_vector stuffing() {
  byte_vector bytes(ts_datagram_size, 0xFF);
  for (std::uint8_t* packet : ts_packets(byte_span(bytes))) ts_write_header(packet, 0, ts_null_pid, false);
  return bytes;
}

// The orders that the spacing names as out of their time, for each copy in turn; nothing else comes between them.
std::vector<std::uint64_t> named(const std::vector<copy>& copies) {
  table_spacing spacing;
  std::vector<std::uint64_t> out;
  for (const copy& each : copies) {
    const byte_vector bytes = each.stuffing_after_loss ? stuffing() : table_copy(each.counter, each.version);
    if (each.after_loss || each.stuffing_after_loss) spacing.take_loss();
    if (each.stuffing_after_loss) continue;
    const std::uint64_t order = spacing.copy_out_of_time(table_pid, each.order, each.ms, datagram_hash(bytes));
    if (order != 0) out.push_back(order);
  }
  return out;
}

// Copies every 100 ms and 38 datagrams, up to order 1115 at 300 ms with counter 3, and after them those given.
std::vector<copy> steady_then(std::vector<copy> after) {
  std::vector<copy> copies;
  for (unsigned back = 6; back-- > 0;) {
    copies.push_back({.order = 1115 - 38 * back, .ms = 300 - 100 * std::int64_t{back}, .counter = (19 - back) & 15});
  }
  copies.insert(copies.end(), after.begin(), after.end());
  return copies;
}

TEST(TableSpacing, TellsAPacketThatStartsASectionFromOneThatStartsAUnitOrNothing) {
  const struct {
    const char* name;
    const char* header_and_payload;
    bool starts;
  } cases[] = {
      {"a section after its pointer field", "47 40 30 10 00 00 B0 0D", true},
      {"a section behind an adaptation field", "47 40 30 30 01 00 00 02 B0", true},
      {"a unit of video", "47 40 30 10 00 00 01 E0", false},
      {"a unit of video behind an adaptation field", "47 40 30 30 01 00 00 00 01 E0", false},
      {"the middle of a section", "47 00 30 10 00 00 B0 0D", false},
      {"an adaptation field alone", "47 40 30 20 B7 00", false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    byte_vector packet(ts_packet_size, 0xFF);
    std::ranges::copy(from_hex(each.header_and_payload), packet.begin());
    EXPECT_EQ(starts_a_section(packet.data()), each.starts);
  }
}

TEST(TableSpacing, ReadsTheTablesThatADatagramStartsAndTheOneThatHasItAlone) {
  // Each packet by its PID and whether it starts a section (S), a unit of video (U) or neither (-); the rest of the
  // datagram is stuffing.
  struct packet {
    std::uint16_t pid;
    char kind;
  };
  const struct {
    const char* name;
    std::vector<packet> packets;
    std::vector<std::uint16_t> sections;
    bool unknown;
    std::optional<std::uint16_t> alone;
  } cases[] = {
      {"stuffing alone", {}, {}, false, std::nullopt},
      {"one table", {{0x30, 'S'}}, {0x30}, false, 0x30},
      {"one table, two sections", {{0x30, 'S'}, {0x30, 'S'}}, {0x30}, false, 0x30},
      {"a table that goes on in a second packet", {{0x30, 'S'}, {0x30, '-'}}, {0x30}, false, std::nullopt},
      {"a table and video", {{0x30, 'S'}, {0x100, 'U'}}, {0x30}, false, std::nullopt},
      {"video, then a table", {{0x100, '-'}, {0x30, 'S'}}, {0x30}, false, std::nullopt},
      {"two tables", {{0x30, 'S'}, {0x31, 'S'}, {0x30, 'S'}}, {0x30, 0x31}, false, std::nullopt},
      {"five tables",
       {{0x30, 'S'}, {0x31, 'S'}, {0x32, 'S'}, {0x33, 'S'}, {0x34, 'S'}},
       {0x30, 0x31, 0x32, 0x33},
       true,
       std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    byte_vector bytes = stuffing();
    std::uint8_t* at = bytes.data();
    for (const packet& written : each.packets) {
      ts_write_header(at, 0, written.pid, written.kind != '-');
      at[ts_header_size] = 0x00;
      at[ts_header_size + 1] = written.kind == 'U' ? 0x00 : 0x42;
      at[ts_header_size + 2] = written.kind == 'U' ? 0x01 : 0xF0;
      at += ts_packet_size;
    }
    const table_reading reading = table_reading::of(bytes);
    std::vector<std::uint16_t> sections;
    for (const std::uint16_t pid : reading.sections().pids) {
      if (pid != ts_null_pid) sections.push_back(pid);
    }
    EXPECT_EQ(sections, each.sections);
    EXPECT_EQ(reading.sections().unknown, each.unknown);
    EXPECT_EQ(table_alone(bytes), each.alone);
  }
}

TEST(TableSpacing, NamesAnOldCopyThatCameWithTheNextCopysBytesFarInsideTheSpacing) {
  // The copy before is order 1115 at 300 ms with counter 3; the next in its time, 400 ms, carries counter 4.
  // At 77 ms and 29 datagrams, a replay comes nearer the next copy than a quarter of the spacing.
  for (const std::int64_t inside_ms : {30, 55, 70, 77, 85}) {
    SCOPED_TRACE(inside_ms);
    const std::uint64_t inside_order = 1115 + static_cast<std::uint64_t>(inside_ms) * 38 / 100;
    EXPECT_EQ(named(steady_then({{.order = inside_order, .ms = 300 + inside_ms, .counter = 4},
                                 {.order = 1154, .ms = 400, .counter = 4},
                                 {.order = 1192, .ms = 500, .counter = 5}})),
              std::vector<std::uint64_t>{inside_order});
  }
}

TEST(TableSpacing, NamesTheCopyBeforeALossHandedOverAgainAsTheFirstSinceIt) {
  // The loss comes 20 ms after the copy of order 1115 at 300 ms with counter 3, which comes again at 350 ms.
  for (const bool stuffing_first : {true, false}) {
    SCOPED_TRACE(stuffing_first);
    std::vector<copy> after{{.order = 1125, .ms = 350, .counter = 3, .after_loss = !stuffing_first},
                            {.order = 1144, .ms = 400, .counter = 4},
                            {.order = 1182, .ms = 500, .counter = 5}};
    if (stuffing_first) after.insert(after.begin(), {.order = 1116, .ms = 320, .stuffing_after_loss = true});
    EXPECT_EQ(named(steady_then(after)), std::vector<std::uint64_t>{1125});
  }
}

// The member's log, not the spacing alone: after a burst lost, the first datagram to come is mostly stuffing, which
// tells no place, and the loss must still reach the spacing with the next that does.
TEST(TableSpacing, TheLogNamesTheCopyBeforeALossHandedOverAgainAfterStuffing) {
  for (const bool stuffing_first : {true, false}) {
    SCOPED_TRACE(stuffing_first);
    std::vector<copy> copies = steady_then({{.order = 1125, .ms = 350, .counter = 3, .after_loss = !stuffing_first},
                                            {.order = 1144, .ms = 400, .counter = 4},
                                            {.order = 1182, .ms = 500, .counter = 5}});
    if (stuffing_first) copies.insert(copies.end() - 3, {.order = 1116, .ms = 320, .stuffing_after_loss = true});
    arrival_log log(64);
    for (const copy& each : copies) {
      saved_buffer record(
          member_packet{.raw_data = copy_to_buffer(each.stuffing_after_loss ? stuffing() : table_copy(each.counter))});
      record.raw_data.set_flag_a(each.after_loss || each.stuffing_after_loss);
      record.arrival_order = each.order;
      record.report_time = each.ms;
      log.note(record);
    }
    EXPECT_TRUE(log.table_copy_out_of_time(1125));
    EXPECT_FALSE(log.table_copy_out_of_time(1144));
  }
}

// The orders of the datagrams that a member's log names as copies out of their time, of those given in turn.
struct arrival {
  std::uint64_t order;
  std::int64_t ms;
  byte_vector bytes;
};
std::vector<std::uint64_t> named_by_the_log(const std::vector<arrival>& arrivals) {
  arrival_log log(64);
  for (const arrival& each : arrivals) {
    saved_buffer record(member_packet{.raw_data = copy_to_buffer(each.bytes)});
    record.arrival_order = each.order;
    record.report_time = each.ms;
    log.note(record);
  }
  std::vector<std::uint64_t> out;
  for (const arrival& each : arrivals) {
    if (log.table_copy_out_of_time(each.order)) out.push_back(each.order);
  }
  return out;
}

// A datagram that starts the sections of the program association table and the program map table, with stuffing
// beside, or with a piece of video where `video` is not 0, as a multiplexer slips its tables in where room is left.
byte_vector pair_of_tables(unsigned counter, std::uint8_t video = 0) {
  constexpr std::uint16_t map_pid = 0x1000;
  constexpr std::uint16_t video_pid = 0x100;
  byte_vector bytes = stuffing();
  std::uint8_t* packet = bytes.data();
  ts_write_header(packet, counter & ts_cc_mask, 0, true);
  std::ranges::copy(from_hex("00 00 B0 0D 0001 C1 00 00 0001 F0 00"), packet + ts_header_size);
  packet += ts_packet_size;
  ts_write_header(packet, counter & ts_cc_mask, map_pid, true);
  std::ranges::copy(from_hex("00 02 B0 12 0001 C1 00 00 E1 00 F0 00 1B E1 00 F0 00"), packet + ts_header_size);
  if (video != 0) {
    packet += ts_packet_size;
    ts_write_header(packet, video & ts_cc_mask, video_pid, false);
    std::fill(packet + ts_header_size, packet + ts_packet_size, video);
  }
  return bytes;
}

// The pair comes every 100 ms and 38 datagrams, mostly beside video, so that no datagram has a table alone; a copy of
// the two alone with the next copy's bytes comes at 29 datagrams, as one handed over again, and then the next itself.
TEST(TableSpacing, TheLogNamesAPairOfTablesHandedOverAgainAmidCopiesBesideVideo) {
  std::vector<arrival> arrivals;
  for (unsigned copy = 0; copy < 4; ++copy) {
    arrivals.push_back({1001 + 38 * std::uint64_t{copy}, 100 * std::int64_t{copy}, pair_of_tables(copy, 1 + copy)});
  }
  const auto then = [&](std::vector<arrival> after) {
    std::vector<arrival> all = arrivals;
    all.insert(all.end(), after.begin(), after.end());
    return named_by_the_log(all);
  };
  EXPECT_EQ(then({{1144, 376, pair_of_tables(4)}, {1153, 400, pair_of_tables(4)}, {1191, 500, pair_of_tables(5, 9)}}),
            std::vector<std::uint64_t>{1144});
  // A multiplexer that sends the pair twice in a row, and a copy beside video that comes early: each in its time.
  EXPECT_TRUE(
      then({{1153, 400, pair_of_tables(4)}, {1154, 403, pair_of_tables(4)}, {1191, 500, pair_of_tables(5)}}).empty());
  EXPECT_TRUE(then({{1144, 376, pair_of_tables(4, 7)}, {1153, 400, pair_of_tables(5, 8)}}).empty());
}

TEST(TableSpacing, NamesNoneWhereTheCopiesGoOnInTheirTime) {
  const struct {
    const char* name;
    std::vector<copy> after;
  } cases[] = {
      {"the table comes twice as often",
       {{.order = 1134, .ms = 350, .counter = 4},
        {.order = 1153, .ms = 400, .counter = 5},
        {.order = 1172, .ms = 450, .counter = 6},
        {.order = 1191, .ms = 500, .counter = 7},
        {.order = 1210, .ms = 550, .counter = 8}}},
      {"a second table on the PID, between",
       {{.order = 1134, .ms = 350, .counter = 4, .version = 1},
        {.order = 1153, .ms = 400, .counter = 5},
        {.order = 1172, .ms = 450, .counter = 6, .version = 1},
        {.order = 1191, .ms = 500, .counter = 7}}},
      {"a copy again right after its own, then the next in its time",
       {{.order = 1153, .ms = 400, .counter = 4},
        {.order = 1154, .ms = 403, .counter = 4},
        {.order = 1191, .ms = 500, .counter = 5}}},
      {"a loss before the next copy",
       {{.order = 1130, .ms = 340, .counter = 4},
        {.order = 1153, .ms = 400, .counter = 4, .after_loss = true},
        {.order = 1191, .ms = 500, .counter = 5}}},
      {"the copy before a loss again, but near the next copy's time",
       {{.order = 1116, .ms = 320, .stuffing_after_loss = true},
        {.order = 1140, .ms = 380, .counter = 3},
        {.order = 1144, .ms = 400, .counter = 4}}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_TRUE(named(steady_then(each.after)).empty());
  }
}

}  // namespace
}  // namespace ulvo::testing
