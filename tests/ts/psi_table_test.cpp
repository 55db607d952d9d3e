/*
 * Checks how sections are collected from packets and read as PAT, PMT and SDT, and how PAT and PMT
 * are rebuilt or written anew. Most tests write a section in hex, let sealed() add its length and
 * CRC, cut it into packets and feed these to a reader, whose last status is the answer. A reader
 * keeps its state from one section to the next, so the order of the calls within a test matters.
 * Rebuilt packets are compared byte by byte or read back by another reader.
 */
#include <gtest/gtest.h>

#include "packets.h"
#include "ts/psi/pat_section.h"
#include "ts/psi/pat_section_writer.h"
#include "ts/psi/pmt_section.h"
#include "ts/psi/sdt_section.h"

namespace ulvo::testing {
namespace {

using enum section_status;
using program_map = pat_section::program_map;

// Program 0, which stands for the network PID, on 0x10, and program 1 with its PMT on 0x100.
const byte_vector pat = sealed("00 B000 0001 C1 00 00  0000 E010  0001 E100");
// Program 1 in version 1 (C3), with PCR PID 0x101 and one program descriptor. Its streams are
// 0x101, 0x102 with the language "fra", and 0x103 without descriptors.
const byte_vector pmt = sealed(
    "02 B000 0001 C3 00 00 E101 F003 0501AA"
    "1B E101 F003 520101  0F E102 F009 0A04 66726100 520102  06 E103 F000");

// `size` counts the whole section: 3 bytes of header, size - 7 of content and 4 of CRC. The
// content is arbitrary, so this suits ts_section, which does not interpret it.
byte_vector long_section(std::size_t size) { return sealed(from_hex("02 B000") + seeded_bytes(size - 7)); }

/// The answer to the last packet.
section_status feed(ts_section& reader, const byte_vector& section, std::uint8_t skipped = 0) {
  section_status status = needs_more_packets;
  for (const byte_vector& bytes : packets_of(section, skipped)) {
    // Every packet but the last has to be answered with needs_more_packets, so an early refusal
    // fails the test too.
    EXPECT_EQ(status, needs_more_packets);
    status = reader.put_packet(bytes.data());
  }
  return status;
}

// The span refers to packets held by the reader; the copies can be compared after it has moved on.
std::vector<byte_vector> copies_of(std::span<ts_packet> packets) {
  std::vector<byte_vector> copies;
  for (const ts_packet& bytes : packets) copies.push_back(copy_of(bytes));
  return copies;
}

TEST(TsSection, AnswersEachKindOfFirstPacket) {
  const byte_vector start = from_hex("47400010 00");
  byte_vector corrupt = pat;
  corrupt[9] ^= 1;
  // One section is complete although another follows it in the packet. Among the bad packets are a
  // section_length of 0 and one of 0x3FE, above the limit of 1021. Pointer B5 (181) leaves 2
  // bytes, too few for a section header, and B7 (183) leaves none.
  const std::pair<byte_vector, section_status> cases[] = {
      {stuffed(start + pat + pat), complete},     {stuffed(start + corrupt), crc_mismatch},
      {packet("47000010"), no_section_start},     {packet("48400010 00 00B00D"), bad_packet},
      {packet("47400010 00 00B000"), bad_packet}, {packet("47400010 00 00B3FE"), bad_packet},
      {packet("47400010 B5"), bad_packet},        {packet("47400010 B7"), bad_packet},
      {packet("47400030 FF"), bad_packet},
  };
  for (const auto& [bytes, status] : cases) EXPECT_EQ(ts_section().put_packet(bytes.data()), status);
}

TEST(TsSection, CollectsUpToSixPackets) {
  // With the pointer_field these are 1025 bytes, which take six packets of 184.
  const byte_vector section = long_section(1024);
  ts_section reader;
  EXPECT_EQ(feed(reader, section), complete);
  EXPECT_EQ(copies_of(reader.get_packets()), packets_of(section));
  // A complete reader takes nothing more until it is reset.
  EXPECT_EQ(feed(reader, pat), already_complete);

  reader.reset();
  // 1 + 100 + 1024 = 1125 bytes are more than the 1104 of six packets, so the seventh overflows.
  EXPECT_EQ(feed(reader, section, 100), overflow);
  reader.reset();
  // The section ends in the second packet and is followed by FF 00, which is not all stuffing.
  EXPECT_EQ(feed(reader, long_section(200) + from_hex("FF00")), overflow);
  reader.reset();
  EXPECT_EQ(reader.put_packet(packets_of(section)[0].data()), needs_more_packets);
  // No packets are handed out before the section is complete. The start of another section does
  // not replace the one begun: it overflows.
  EXPECT_TRUE(reader.get_packets().empty());
  EXPECT_EQ(feed(reader, pat), overflow);
}

TEST(TsSection, PassesOverAdaptationFieldsInContinuationPackets) {
  // The first packet holds the pointer_field and 183 bytes, which leaves 2 for the second. The CRC
  // is thus split in the middle, two bytes in each packet.
  const byte_vector section = long_section(185);
  const byte_vector second = stuffed(from_hex("47100031 02 00FF") + copy_of(byte_view(section).last(2)));
  ts_section reader;
  reader.put_packet(packets_of(section)[0].data());
  // This packet has an adaptation field and no payload, so it adds nothing and must not end the
  // collection.
  EXPECT_EQ(reader.put_packet(packet("47100020 B7 00").data()), needs_more_packets);
  ASSERT_EQ(reader.put_packet(second.data()), complete);

  // Changes a byte of the section and spoils the CRC. The new one has to be written across both
  // packets, behind the adaptation field in the second; a fresh reader then checks it.
  reader.get_packets()[0][20] ^= 1;
  ASSERT_TRUE(reader.rewrite_stored_crc());
  ts_section checker;
  checker.put_packet(reader.get_packets()[0].data());
  EXPECT_EQ(checker.put_packet(reader.get_packets()[1].data()), complete);
}

TEST(PatSection, FollowsRepetitionsResetsAndChanges) {
  pat_section table;
  for (int round = 0; round < 4; ++round) {
    // Round 1 repeats the PAT without a reset, and round 2 follows a reset through the base class.
    // Both have to answer table_complete, where a plain ts_section would say already_complete to
    // the repetition.
    if (round == 2) static_cast<ts_section&>(table).reset();
    EXPECT_EQ(feed(table, pat), table_complete);
    EXPECT_EQ(table.programs(), (program_map{{0, 0x10}, {1, 0x100}}));
  }
  // The index counts programs without the network entry, so 0 is program 1 and there is no 1.
  EXPECT_EQ(table.get_pmt_pid(0), 0x100);
  EXPECT_FALSE(table.get_pmt_pid(1));

  // The version is the same, but the content differs, so the old programs are replaced.
  EXPECT_EQ(feed(table, sealed("00 B000 0001 C1 00 00  0002 E200")), table_complete);
  EXPECT_EQ(table.programs(), (program_map{{2, 0x200}}));
  EXPECT_EQ(feed(table, pmt), wrong_table);
  EXPECT_EQ(feed(table, sealed("00 B000 0001 C1 00")), overflow);
}

TEST(PatSection, IsCompleteOnlyWithEverySectionOfOneVersion) {
  pat_section table;
  // Section 1 of version 0. The next three are sections 0, 2 and 1 of version 1 (C3), which may
  // come in any order; program 9 of the old version must not remain among them.
  EXPECT_EQ(feed(table, sealed("00 B000 0001 C1 01 02  0009 E900")), complete);
  EXPECT_EQ(feed(table, sealed("00 B000 0001 C3 00 02  0001 E100")), complete);
  EXPECT_EQ(feed(table, sealed("00 B000 0001 C3 02 02  0003 E300")), complete);
  EXPECT_EQ(feed(table, sealed("00 B000 0001 C3 01 02  0002 E200")), table_complete);
  EXPECT_EQ(table.programs(), (program_map{{1, 0x100}, {2, 0x200}, {3, 0x300}}));
  // Another transport stream id starts a new table, of which this is just one section in three.
  EXPECT_EQ(feed(table, sealed("00 B000 0002 C3 01 02  0002 E200")), complete);
}

TEST(PatSection, RebuildsAsTheNextVersion) {
  pat_section table;
  EXPECT_EQ(table.prepare_custom_packets({{7, 0x700}}), rebuild_status::no_section);
  // FE is version 31 and not yet current. The rebuilt section has C1: the version wraps to 0 and
  // the section is current.
  feed(table, sealed("00 B000 0001 FE 00 00  0001 E100"));
  ASSERT_EQ(table.prepare_custom_packets({{7, 0x700}}), rebuild_status::built);
  EXPECT_EQ(copies_of(table.get_packets()),
            std::vector<byte_vector>{stuffed(from_hex("47400010 00") + sealed("00 B000 0001 C1 00 00  0007 E700"))});

  program_map many;
  // 8 + 254 * 4 + 4 = 1028 bytes, above the limit of 1024; 253 programs would just fit.
  for (std::uint16_t number = 1; number <= 254; ++number) many[number] = number;
  EXPECT_EQ(table.prepare_custom_packets(many), rebuild_status::section_too_long);
}

TEST(PatSectionWriter, FillsSixPacketsThatReadBack) {
  std::vector<pat_entry> programs;
  for (std::uint16_t number = 1; number <= 300; ++number) programs.push_back({number, std::uint16_t(0x1000 + number)});
  pat_section_writer writer({.transport_stream_id = 0x1234, .version = 3});
  // 253 programs make 8 + 253 * 4 + 4 = 1024 bytes, hence the section_length 0x3FD; the other 47
  // are left out.
  EXPECT_EQ(writer.add_programs(programs), 253U);
  // The counters run 14, 15, 0, 1, 2, 3, so the first packet ends its header in 1E and the sixth
  // in 13.
  ASSERT_EQ(writer.write_packets(14), 6U);
  EXPECT_TRUE(
      same_bytes(byte_view(writer.get_packets()[0]).first(17), from_hex("4740001E 00 00B3FD 1234 C7 0000 0001F001")));
  EXPECT_TRUE(same_bytes(byte_view(writer.get_packets()[5]).first(4), from_hex("47000013")));

  pat_section table;
  for (const ts_packet& bytes : writer.get_packets()) table.put_packet(bytes.data());
  EXPECT_EQ(table.get_pmt_pid(252), 0x1000 + 253);
}

TEST(PmtSection, GivesItsStreamsWhereverTheSectionStarts) {
  for (const bool keep_raw : {false, true}) {
    // Skipping 178 bytes leaves room for 5 bytes of the section in the first packet, so the PCR
    // PID, at bytes 8 and 9, lies in the second.
    for (const std::uint8_t skipped : {0, 178}) {
      pmt_section table(keep_raw);
      for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(feed(table, pmt, skipped), table_complete);
        EXPECT_EQ(table.get_pcr_pid(), 0x101);
        EXPECT_EQ(table.get_program_number(), 1);
        EXPECT_EQ(table.streams().size(), 3U);
        // The fourth byte is the audio type, 0, for which the terminating zero of the literal
        // stands in.
        EXPECT_EQ(table.streams().at(0x102).find_language(), std::string("fra", 4));
      }
      // The PCR PID can be changed when the section starts right behind the pointer_field, but not
      // when it has been pushed into the second packet. Then && stops at the first call.
      EXPECT_EQ(table.set_pcr_pid(0x102) && table.set_program_number(9), skipped == 0);
      EXPECT_EQ(table.get_pcr_pid(), skipped == 0 ? 0x102 : 0x101);
    }
  }
}

TEST(PmtSection, RejectsABadSectionEveryTime) {
  // In order: 3 bytes left over where a stream needs 5, program descriptors of 0x3FF bytes, a
  // stream descriptor byte that is not there, and an end before the PCR PID. The CRC is right in
  // each, so the parser has to find out.
  for (const char* bad : {"02 B000 0001 C1 00 00 E101 F000 1B E101 F000 000000", "02 B000 0001 C1 00 00 E101 F3FF",
                          "02 B000 0001 C1 00 00 E101 F000 1B E101 F001", "02 B000 0001 C1 00 00"}) {
    SCOPED_TRACE(bad);
    pmt_section table(true);
    // Gives the table streams that the bad section must clear. The bad section comes twice,
    // because a rejected one must not pass for a known repetition the second time.
    feed(table, pmt);
    EXPECT_EQ(feed(table, sealed(bad)), overflow);
    EXPECT_EQ(feed(table, sealed(bad)), overflow);
    EXPECT_TRUE(table.streams().empty());
    EXPECT_EQ(table.prepare_custom_packets_from_set({0x101}), rebuild_status::no_section);
  }
  pmt_section table(true);
  EXPECT_EQ(feed(table, pat), wrong_table);
  EXPECT_EQ(feed(table, sealed("03 B000 0001 C1 00 00 E101 F000")), overflow);
}

/// `section` with other bytes from `offset` on and the same length and CRC: a CRC is no guard against a sender.
byte_vector forged_like(const byte_vector& section, std::size_t offset, const byte_vector& change) {
  // A change followed by its own CRC, taken from a zero register, leaves the CRC of what it is added to as it was.
  const std::uint32_t crc = boost::crc<32, 0x04C11DB7, 0, 0, false, false>(change.data(), change.size());
  byte_vector forged = section;
  for (std::size_t i = 0; i < change.size() + 4; ++i) {
    // The bytes are combined by XOR with what is there, so change.size() + 4 bytes from `offset`
    // on are altered; they have to end before the section's own CRC. At i = change.size() the
    // shift is 24, so the CRC goes in highest byte first.
    forged[offset + i] ^=
        i < change.size() ? change[i] : static_cast<std::uint8_t>(crc >> (8 * (change.size() + 3 - i)));
  }
  return forged;
}

TEST(PmtSection, TakesOnlyAnIdenticalSectionForARepetition) {
  // program_info_length becomes 0xFFC, far beyond the section.
  const byte_vector forged = forged_like(pmt, 10, from_hex("0FFF"));
  ASSERT_NE(forged, pmt);
  ASSERT_TRUE(std::equal(forged.end() - 4, forged.end(), pmt.end() - 4));

  pmt_section table(true);
  ASSERT_EQ(feed(table, pmt), table_complete);
  // The CRC is the one already known, so only a comparison of the content shows that this is no
  // repetition.
  EXPECT_EQ(feed(table, forged), overflow);
  EXPECT_TRUE(table.streams().empty());
  EXPECT_EQ(table.prepare_custom_packets_from_set({0x101}), rebuild_status::no_section);
}

TEST(PmtSection, RebuildsWithTheChosenStreams) {
  pmt_section table(true);
  feed(table, pmt);
  // Refused are the PID of the PAT, the null PID and a PID that the table already uses.
  for (const std::uint16_t taken : {0, 0x1FFF, 0x103}) EXPECT_FALSE(table.add_pid_mapping(taken, 0x86));
  EXPECT_TRUE(table.add_pid_mapping(0x20, 0x86));

  // 0x101 moves to 0x201, 0x102 gets a new language descriptor behind those it keeps, and 0x999 is
  // not in the table and is ignored. 0x103 is not named and is dropped, while the added 0x20
  // stays. The version rises from 1 to 2 (C5).
  ASSERT_EQ(table.prepare_custom_packets({{0x101, {0x201}}, {0x102, {0x102, "eng"}}, {0x999, {0x999}}},
                                         {.pcr_pid = 0x201, .program_number = 5}),
            rebuild_status::built);
  EXPECT_EQ(copies_of(table.get_packets()),
            packets_of(sealed("02 B000 0005 C5 00 00 E201 F003 0501AA"
                              "1B E201 F003 520101  0F E102 F009 520102 0A04 656E6700  86 E020 F000")));

  // Starts from the section received, not from the rebuilt one: the version is 2 again, and the
  // program number and PCR PID are the old ones. The added PID 0x20 is still there.
  ASSERT_EQ(table.prepare_custom_packets_from_set({0x103}, {.output_pid = 0x30}), rebuild_status::built);
  EXPECT_EQ(
      copies_of(table.get_packets()),
      std::vector<byte_vector>{stuffed(from_hex("47403010 00") +
                                       sealed("02 B000 0001 C5 00 00 E101 F003 0501AA  06 E103 F000  86 E020 F000"))});
}

// Service 1 has an empty descriptor before its service descriptor (48), which holds the type, "AB"
// and "CD". Service 2 has no descriptors.
const char* const sdt = "42 F000 0001 C1 00 00 0002 FF  0001 FD 800B 5F00 4807 01 024142 024344  0002 FC 1000";

TEST(SdtSection, ReadsServicesWithAndWithoutDescriptors) {
  sdt_section table;
  ASSERT_EQ(feed(table, sealed(sdt)), table_complete);
  const sdt_service& service = table.services().at(1);
  // The low half of the byte after the service id and the high half of the next: FD 80 gives D8,
  // and FC 10 gives C1 for service 2.
  EXPECT_EQ(service.flags, 0xD8);
  EXPECT_EQ(service.service_type, 1);
  EXPECT_EQ(service.provider_name, "AB");
  EXPECT_EQ(service.service_name, "CD");
  EXPECT_EQ(table.services().at(2).flags, 0xC1);

  // Three more bytes are too few for a service, which needs 5, and the services read before are
  // cleared.
  EXPECT_EQ(feed(table, sealed(from_hex(sdt) + from_hex("000000"))), overflow);
  EXPECT_TRUE(table.services().empty());
  EXPECT_EQ(feed(table, sealed("42 F000 0001 C1 00 00 0002")), overflow);

  EXPECT_EQ(feed(table, sealed("42 F000 0001 C1 00 01 0002 FF")), complete);
  EXPECT_EQ(feed(table, sealed("42 F000 0001 C1 01 01 0003 FF")), complete) << "another network's table";
}

TEST(PsiTables, SurviveDamagedSectionsThatHaveAGoodCrc) {
  pat_section programs;
  pmt_section streams(true);
  sdt_section services;
  const auto parsed = [](section_status status) { return status == complete || status == table_complete; };
  // The old CRC is cut off and sealed() computes one after the damage, so that the damaged section
  // gets past the CRC check and reaches the parsers.
  for (const byte_vector& valid : {pat, pmt, sealed(sdt)}) {
    for_each_damaged(byte_view(valid).first(valid.size() - 4), 500, [&](byte_view damaged) {
      // sealed() writes the length into bytes 1 and 2, so these have to exist.
      if (damaged.size() < 3) return;
      const byte_vector section = sealed(copy_of(damaged));
      // The three readers are never reset, so each section also meets what the one before it left
      // behind.
      feed(services, section);
      const bool good_pat = parsed(feed(programs, section));
      const bool good_pmt = parsed(feed(streams, section));
      // A rebuild has to succeed exactly when the last section was parsed; a refused one must
      // leave nothing to build from.
      EXPECT_EQ(programs.prepare_custom_packets({{1, 1}}) == rebuild_status::built, good_pat);
      EXPECT_EQ(streams.prepare_custom_packets({{0x101, {1, "eng"}}, {0x102, {2, "deu"}}}) == rebuild_status::built,
                good_pmt);
    });
  }
}

}  // namespace
}  // namespace ulvo::testing
