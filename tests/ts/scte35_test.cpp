#include "ts/psi/scte35.h"

#include <gtest/gtest.h>

#include "packets.h"

namespace ulvo::testing {
namespace {

const byte_vector packet_start = from_hex("47 5F00 1F 00");

/// A cue with a pts_adjustment of 2^32 + 2.
byte_vector cue(std::string_view command) {
  return sealed(from_hex("FC 3000 00 0100000002 00 FFFFFF") + from_hex(command));
}

TEST(Scte35, BuildsAnImmediateSplice) {
  byte_vector bytes(ts_packet_size);
  std::uint8_t cc = 15;
  ts_make_splice_insert_packet({.splice_event_id = 0x01020304, .unique_program_id = 7}, 0x1F00, bytes.data(), cc);
  EXPECT_EQ(bytes, stuffed(packet_start + sealed("FC 3000 00 0000000000 00 FFF00A 05 01020304 7F 5F 0007 0000 0000")));

  ts_make_splice_insert_packet({.out_of_network = true, .break_duration = 2'700'000}, 0x1F00, bytes.data(), cc);
  EXPECT_EQ(bytes, stuffed(from_hex("47 5F00 10 00") +
                           sealed("FC 3000 00 0000000000 00 FFF00F 05 00000000 7F FF FE002932E0 0000 0000 0000")));
}

TEST(Scte35, WrapsASectionOfAtMost178BytesAndAddsItsCrc) {
  const auto built = [](auto make, const auto& section) {
    byte_vector bytes(ts_packet_size);
    std::uint8_t cc = 15;
    return make(section, 0x1F00, bytes.data(), cc) ? bytes : byte_vector{};
  };
  EXPECT_EQ(built(ts_make_section_packet_from_base64, "/DAFAA=="), stuffed(packet_start + sealed("FC300500")));
  EXPECT_EQ(built(ts_make_section_packet_from_hex, "fc300500"), stuffed(packet_start + sealed("FC300500")));

  const byte_vector longest = from_hex("FC30B3") + byte_vector(175);
  EXPECT_EQ(built(ts_make_section_packet, longest), stuffed(packet_start + sealed(longest)));
  EXPECT_EQ(built(ts_make_section_packet, byte_vector(179)), byte_vector{});
}

TEST(Scte35, ReadsASpliceInsert) {
  const byte_vector section = cue("05 4800008F 7F EF FF7369C02E FE0052CCF5 1234 0000 0000");
  const byte_vector bytes = packets_of(section, 3)[0];
  scte35_splice_insert splice;
  ASSERT_TRUE(ts_parse_scte35_splice_insert(bytes.data(), splice));
  EXPECT_EQ(splice.splice_event_id, 0x4800008FU);
  EXPECT_EQ(splice.splice_time, 0x17369C02E);
  EXPECT_EQ(splice.break_duration, 0x52CCF5U);
  EXPECT_EQ(splice.pts_adjustment, 0x100000002U);
  EXPECT_EQ(splice.unique_program_id, 0x1234);
  EXPECT_TRUE(splice.out_of_network && splice.auto_return && !splice.splice_immediate);
  EXPECT_EQ(splice.section_copy, section);
  EXPECT_EQ(ts_is_scte35_section_start(bytes.data()).value().pts_adjustment_offset, 12U);

  for (const char* untimed : {"05 00000001 7F 5F 1234 0000 0000", "05 00000001 7F 4F 7F 1234 0000 0000"}) {
    ASSERT_TRUE(scte35_parse_splice_insert(cue(untimed), splice));
    EXPECT_EQ(splice.splice_time, no_timestamp);
    EXPECT_EQ(splice.unique_program_id, 0x1234);
  }
}

TEST(Scte35, RejectsWhatIsNoWholeProgramSplice) {
  scte35_splice_insert splice;
  for (const char* command :
       {"06 FE7369C02E 0000", "05 00000001 FF 5F 1234 0000", "05 00000001 7F 1F 00 1234 0000", "05 00"}) {
    EXPECT_FALSE(scte35_parse_splice_insert(cue(command), splice)) << command;
    EXPECT_EQ(splice.section_copy, cue(command));
  }
  const byte_vector runs_over = packets_of(cue("05 00000001 7F 5F 1234 0000 0000"), 160)[0];
  EXPECT_FALSE(ts_parse_scte35_splice_insert(runs_over.data(), splice));
  EXPECT_FALSE(ts_is_scte35_section_start(runs_over.data()));
}

}  // namespace
}  // namespace ulvo::testing
