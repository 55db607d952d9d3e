#include <gtest/gtest.h>

#include "packets.h"
#include "ts/psi/pat_view.h"
#include "ts/psi/pmt_view.h"
#include "ts/psi/section_in_packet.h"

namespace ulvo::testing {
namespace {

const byte_vector pmt_header = from_hex("02 B000 0001 C1 00 00 E101 F003 0501AA");
const byte_vector video = from_hex("06 E101 F009 520101 0504 48455643");
const byte_vector audio = from_hex("0F E102 F006 0A04 66726100");

byte_vector in_packet(const byte_vector& section, std::uint8_t skipped = 0) { return packets_of(section, skipped)[0]; }

TEST(PatView, FindsTheFirstRealProgramInsideThePacket) {
  const byte_vector header = from_hex("00 B000 0001 C1 00 00");
  const byte_vector program = from_hex("0001 E100");
  const auto behind_network_entries = [&](std::size_t count) {
    return sealed(header + byte_vector(4 * count) + program);
  };

  EXPECT_EQ(ts_pat_first_pmt_pid(in_packet(behind_network_entries(14)).data()), 0x100);
  EXPECT_EQ(ts_pat_first_pmt_pid(in_packet(behind_network_entries(15)).data()), 0);
  EXPECT_EQ(ts_pat_first_pmt_pid(in_packet(behind_network_entries(1), 167).data()), 0x100);
  EXPECT_EQ(ts_pat_first_pmt_pid(in_packet(behind_network_entries(1), 168).data()), 0);

  EXPECT_EQ(ts_pat_single_section_pmt_pid(in_packet(behind_network_entries(0), 168).data()), 0x100);
  EXPECT_EQ(ts_pat_single_section_pmt_pid(in_packet(behind_network_entries(0), 169).data()), 0);
  EXPECT_EQ(ts_pat_single_section_pmt_pid(in_packet(sealed("00 B000 0001 C1 00 01 0001 E100")).data()), 0);
}

TEST(PatView, WritesASectionIntoAPacket) {
  byte_vector bytes = packet("47500010");
  section_in_packet_view view(bytes, false);
  view.set_pointer_field(2);
  view.set_section_length(17);
  pat_writer writer(view.section_start());
  writer.set_table_id();
  writer.clear_zero_bit();
  writer.set_transport_stream_id(0x1234);
  writer.set_version(2);
  writer.set_section_number(0);
  writer.set_last_section_number(0);
  EXPECT_TRUE(writer.set_entry({2, 0x200}, 1));
  EXPECT_FALSE(writer.set_entry({3, 0x300}, 42));
  writer.set_first_program_number(1);
  writer.set_first_pmt_pid(0x100);

  const byte_vector without_crc = bytes;
  ts_section_update_crc(bytes.data(), 26);
  EXPECT_EQ(bytes, without_crc);
  writer.set_crc(ts_section_crc(bytes.data()));
  EXPECT_EQ(bytes, in_packet(sealed("00 B000 1234 C5 00 00 0001 E100 0002 E200"), 2));
}

TEST(PmtView, ListsDescriptorsAndStreams) {
  byte_vector section = sealed(pmt_header + video + audio);
  const pmt_reader pmt(section, true);
  ASSERT_EQ(pmt.es_count(), 2U);
  EXPECT_TRUE(same_bytes(pmt.descriptor(0), from_hex("0501AA")));
  EXPECT_EQ(pmt_es_stream_type_resolved(pmt.es_entry(0)), stream_type_hevc);
  EXPECT_EQ(pmt_es_stream_type_resolved(pmt.es_entry(1)), 0x0F);
  EXPECT_EQ(pmt_es_language(pmt.es_entry(1)), std::string("fra", 4));
  EXPECT_EQ(pmt_es_language(from_hex("0F E102 F00A 0A08 66726100 64657500")), "");
  EXPECT_TRUE(pmt.es_entry(2).empty());

  section[5] = 0xC0;
  EXPECT_EQ(pmt_reader(section, true).es_count(), 0U) << "a table that does not apply yet";
}

TEST(PmtView, AnEntryKeptRawOutlivesItsSource) {
  const pmt_es_entry entry = pmt_es_entry(audio + video, true);
  byte_vector descriptors(6);
  EXPECT_FALSE(entry.copy_descriptors(byte_span(descriptors).first(5)));
  EXPECT_TRUE(pmt_es_entry(entry).copy_descriptors(descriptors));
  EXPECT_EQ(descriptors, from_hex("0A04 66726100"));
  EXPECT_EQ(entry, pmt_es_entry(from_hex("0F E102 F006 0A04 64657500"), true));
  EXPECT_NE(pmt_es_entry(), pmt_es_entry());
}

TEST(PmtView, AppendsAndDropsStreamsInPlace) {
  byte_vector bytes = in_packet(sealed(pmt_header + video + audio));
  ASSERT_TRUE(pmt_append_es(pmt_writer(ts_section_start(bytes.data())), 0x20, 0x86));
  ts_section_update_crc(bytes.data());
  ASSERT_TRUE(pmt_keep_streams(bytes.data(), {0x20, 0x101, 0x102}));
  EXPECT_EQ(bytes, in_packet(sealed(pmt_header + video + audio + from_hex("86 E020 F000"))));

  ASSERT_TRUE(pmt_keep_streams(bytes.data(), {0x102}));
  EXPECT_EQ(bytes, in_packet(sealed(pmt_header + audio)));
  ASSERT_TRUE(pmt_keep_streams(bytes.data(), {}));
  EXPECT_EQ(bytes, in_packet(sealed(pmt_header)));
}

TEST(PmtView, LeavesAPacketAloneUnlessItHoldsAWholeGoodSection) {
  for (const byte_vector& bad :
       {in_packet(sealed(pmt_header + video + from_hex("0F E102 F001"))),
        in_packet(sealed(pmt_header + video + audio), 150), in_packet(sealed("02 B000 0001 C1 00 00 E101 F0FF"))}) {
    byte_vector bytes = bad;
    EXPECT_FALSE(pmt_keep_streams(bytes.data(), {0x102}));
    EXPECT_EQ(bytes, bad);
  }
}

}  // namespace
}  // namespace ulvo::testing
