/*
 * Checks how control records are written to and read from packets. The first tests run the whole
 * table of golden records through writing, relaying, too little room and damage; the later ones
 * feed single records hand-written hex, in which a length, a count or the end of the packet falls
 * at an awkward place. Numbers in the hex are little-endian, and message_of puts room for the
 * packet header before the message. The usual rule under test is that a field outside its stated
 * length keeps a fallback value while the rest is still read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "golden_messages.h"
#include "packets.h"
#include "protocol/encoding/message_io.h"
#include "protocol/messages/keep_alive.h"
#include "protocol/messages/multicast.h"
#include "protocol/messages/other_messages.h"
#include "protocol/messages/peer_record.h"
#include "protocol/messages/pull.h"
#include "protocol/messages/push.h"
#include "protocol/messages/stream_blocks.h"
#include "protocol/messages/stream_control.h"
#include "protocol/messages/stream_update.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;

const std::string magic = "1E114ABF";

// Counts bytes, not digits: each byte takes two characters.
std::string zeros(std::size_t count) { return std::string(2 * count, '0'); }

std::string repeated(const std::string& hex, int count) {
  std::string all;
  while (count-- > 0) all += hex;
  return all;
}

// Yields a record even from a message that is cut short; fields that could not be read hold their
// fallback values.
template <class Record>
Record read_hex(const std::string& hex) {
  return read_message<Record>(message_of(hex));
}

// Unlike read_hex, gives nothing when the message is too short for the record or is refused.
template <class Record>
std::optional<Record> read_whole_hex(const std::string& hex) {
  const buffer_ptr packet = message_of(hex);
  return message_reader(packet).read_whole<Record>();
}

// The golden bytes start at the message, but relay expects a packet, so zeros stand where the
// packet header would be.
byte_vector as_packet(const byte_vector& message) {
  byte_vector packet(packet_header::size + message.size());
  std::ranges::copy(message, packet.begin() + packet_header::size);
  return packet;
}

TEST(ControlRecords, MatchTheirBytesInBothDirections) {
  for (const golden_record& golden : golden_records()) {
    SCOPED_TRACE(golden.name);
    // The filler makes a byte that the writer skipped differ from a zero that it wrote. A refused
    // write leaves an empty vector, which then fails the comparison.
    byte_vector written(1500, 0xEE);
    written.resize(golden.write(written).value_or(0));
    EXPECT_TRUE(same_bytes(written, golden.bytes));

    byte_vector relayed(1500, 0xEE);
    relayed.resize(golden.relay(as_packet(golden.bytes), relayed).value_or(0));
    EXPECT_TRUE(same_bytes(relayed, golden.bytes));
  }
}

TEST(ControlRecords, AreNotWrittenIntoTooLittleRoom) {
  for (const golden_record& golden : golden_records()) {
    // Goes up to one byte less than the record needs, so a writer that checks its room only for
    // some of the fields is caught at the size where the unchecked one no longer fits.
    for (std::size_t size = 0; size < golden.bytes.size(); ++size) {
      byte_vector room(size);
      ASSERT_EQ(golden.write(room), std::nullopt) << golden.name << " in " << size;
    }
  }
}

// What a reader takes from a packet must come from inside it: the result cannot depend on the bytes that follow.
TEST(ControlRecords, NeverReadBeyondADamagedPacket) {
  for (const golden_record& golden : golden_records()) {
    for_each_damaged(as_packet(golden.bytes), 150, [&](byte_view packet) {
      // The same packet is relayed twice, once with 300 bytes of 0x5A right behind its end. A read
      // past the end would pick up those bytes in one run and not in the other, so the results or
      // the outputs would differ. Both output buffers start as zeros and can be compared whole.
      byte_vector before_rubbish(packet.size() + 300, 0x5A);
      std::ranges::copy(packet, before_rubbish.begin());
      byte_vector expected(1500);
      byte_vector actual(1500);
      ASSERT_EQ(golden.relay(byte_view(before_rubbish).first(packet.size()), actual), golden.relay(packet, expected));
      ASSERT_TRUE(actual == expected) << golden.name;
    });
  }
}

TEST(ControlRecords, AreRefusedWhenALengthWouldWrap) {
  // Larger than any length tried here, so a refusal comes from a length field or a fixed size and
  // not from lack of room.
  const buffer_ptr buffer = make_buffer(70'000);
  // The block has a one-byte length that counts itself: 1 for the length, 2 for the host's length,
  // 2 for the port and 250 for the host make 255. One more character makes 256, which would wrap
  // to 0. The refused write also leaves the buffer empty, without a half-written packet.
  EXPECT_TRUE(write_packet(buffer, endpoint_info{.host = std::string(250, 'h')}));
  EXPECT_EQ(buffer.size(), 12U + 255U);
  EXPECT_FALSE(write_packet(buffer, endpoint_info{.host = std::string(251, 'h')}));
  EXPECT_EQ(buffer.size(), 0U);

  // 65,536 is one more than a 16-bit length can state.
  EXPECT_FALSE(write_packet(buffer, multiplex_add_msg{.name = std::string(65536, 'n')}));
  EXPECT_FALSE(write_packet(buffer, custom_message_msg{.data = byte_vector(65536)}));
  EXPECT_FALSE(write_packet(buffer, config_multicast_msg{.host = std::string(65, 'g')}));
  EXPECT_TRUE(write_packet(buffer, migrate_request_msg{.name = std::string(1023, 'n')}));
  EXPECT_FALSE(write_packet(buffer, migrate_request_msg{.name = std::string(1024, 'n')}));
}

// With this brand the two identifiers share 185 bytes. A short one keeps its length and the other
// gets the rest, as in 10 + 175; two long ones are cut to halves, the odd byte going to unique_id,
// as in 93 + 92.
TEST(ControlRecords, LongIdentifiersAreShortenedToFitThePullRequest) {
  const struct {
    std::size_t unique_id, ui_id, kept_unique_id, kept_ui_id;
  } cases[] = {{10, 20, 10, 20}, {128, 128, 93, 92}, {10, 300, 10, 175}, {300, 10, 175, 10}};
  for (const auto& sizes : cases) {
    pull_source_info info{
        .unique_id = std::string(sizes.unique_id, 'u'), .ui_id = std::string(sizes.ui_id, 'i'), .brand = "Ulvo"};
    info.shorten_identifiers();
    EXPECT_EQ(info.unique_id.size(), sizes.kept_unique_id);
    EXPECT_EQ(info.ui_id.size(), sizes.kept_ui_id);
    EXPECT_TRUE(write_packet(make_buffer(1452), info));
  }
}

TEST(ControlRecords, HeadersStopAtTheirLengthField) {
  // The length of 14 covers the last two bytes, yet under this id they are not taken as a build.
  // With id D2, a length of 13 cuts the build in half, and one of 11 ends inside the id itself.
  EXPECT_EQ(read_hex<message_header>(magic + "0E000000 68000000 1234").sender_build, 0);
  EXPECT_EQ(read_hex<message_header>(magic + "0D000000 D2000000 1234").sender_build, 0);
  EXPECT_EQ(read_hex<message_header>(magic + "0B000000 D2000000 1234").id, message_id::none);
  // States 16 bytes where 12 are present; the id is there in full, so it still counts.
  EXPECT_EQ(read_hex<message_header>(magic + "10000000 76000000").id, message_id::V2_STOP_MULTICAST);
  // The length ends at 12, so the status of 5 behind it is not part of the header.
  EXPECT_EQ(read_hex<reply_header>(magic + "0C000000 D2000000 05000000").status, protocol_status::PROTOCOL_OK);

  EXPECT_EQ(protocol_status_name(read_hex<reply_header>(magic + "10000000 D2000000 0C000000").status),
            "PROTOCOL_ADAPTIVE");
  EXPECT_EQ(protocol_status_name(static_cast<protocol_status>(13)), "PROTOCOL_UNKNOWN");
}

TEST(ControlRecords, BlocksAreFoundByTheLengthsBeforeThem) {
  // 0x13 is 19: four 4-byte fields, the byte 03 and the two added bytes. Stepping by this length,
  // and not by the size the reader knows, puts the next read on 0B. That block spans 1 + 4 + 4 + 2
  // = 11 bytes and is stepped over in the same way.
  const buffer_ptr packet = message_of(magic +
                                       "13000000 CD000000 00000000 03 AAAA"  // Two bytes that a newer peer added.
                                       "0B 3C000000 02000000 BBBB"
                                       "09 0100000000000000"  // From an older peer.
                                       "FF 07000000");        // Overstates its length.
  message_reader in(packet);
  EXPECT_TRUE(in.read<seek_reply>().has_content_length);
  // A false condition must consume nothing, or the pair block after it would be read from the
  // wrong place.
  EXPECT_EQ(in.read_if<source_extra>(false), std::nullopt);
  EXPECT_EQ(in.read_if<pair_block>(true).value().duration_s, 60U);

  const auto position = in.read<position_block>();
  EXPECT_EQ(position.content_length, 1U);
  EXPECT_EQ(position.start_sequence, 0U);

  // The length claims 255 bytes but five are left; the value among them is still read. After that
  // the packet is used up, so an optional block is absent and a plain read gives defaults.
  EXPECT_EQ(in.read<reply_value>().protocol_version, 7U);
  EXPECT_EQ(in.read_if<pair_block>(true), std::nullopt);
  EXPECT_EQ(in.read<pair_block>().duration_s, pair_block::unknown_duration);
}

TEST(ControlRecords, AnOldServersPullReplyDoesNotTakeThisBuildsDefaults) {
  const auto from_build = [](const std::string& build) {
    // 0x21 is 33 bytes, exactly what is here: 16 up to the build, then 2 + 8 + 1 + 6. The build
    // number alone decides between the two outcomes: EF23 is 0x23EF, and F023 is 9200.
    return read_hex<pull_source_2_reply>(magic + "21000000 D2000000 00000000" + build + zeros(8) + "08" + zeros(6));
  };
  const auto old = from_build("EF23");  // 9199
  EXPECT_FALSE(old.fec_8bit);
  EXPECT_EQ(old.fec_type, 0);
  EXPECT_EQ(old.application, 255U);
  EXPECT_EQ(old.brand, "");
  EXPECT_EQ(old.version.to_string(), "0.0.0.0");
  EXPECT_FALSE(old.params.has_value());
  EXPECT_EQ(from_build("F023").fec_type, 'U');
}

TEST(ControlRecords, OlderPeersImplyWhatTheyDoNotSend) {
  // Every length here matches the bytes given, so these are complete messages in a shorter form,
  // not damaged ones. This one is 12 + 2 = 14 bytes and ends before the fields checked below.
  const auto push = read_hex<push_source_msg>(magic + "0E000000 CA000000 0100");
  EXPECT_EQ(push.fec.type, 'U');
  EXPECT_EQ(push.brand, "");
  EXPECT_LT(push.version, (version_info{0, 0, 0, 1}));

  const auto target = read_hex<p2p_target_msg>(magic + "1D000000 CB000000 0100" + zeros(12) + "01 0000");
  EXPECT_EQ(target.fec_type, 'U');
  EXPECT_EQ(read_hex<accept_info>("0E" + zeros(12) + "01").fec_type, 'U');
  EXPECT_EQ(read_hex<set_bitrate_msg>(magic + "12000000 CF000000 0100 E8030000").bitrate, 1000U);
  EXPECT_EQ(read_hex<peer_record>("0F00" + zeros(12) + "07").count, 7U);

  // The 24 bytes end with last_value itself. The value is read, but the flag for it stays false.
  const auto format = read_hex<media_format>("18" + zeros(22) + "09");
  EXPECT_EQ(format.last_value, 9);
  EXPECT_FALSE(format.has_last_value);

  // Ten bytes: 1 + 4 + 4 + 1. B80B0000 is 3000, and the FEC block time lies beyond the end.
  const auto params = read_hex<param_block>("0A 63000000 B80B0000 01");
  EXPECT_EQ(params.interval_ms, 10U);
  EXPECT_EQ(params.latency_ms, 3000U);
  EXPECT_EQ(params.fec_block_ms, param_block::not_set);
}

TEST(ControlRecords, TheBitrateOfAStreamComesOnlyWithTheExtendedForm) {
  const std::string fields = "08 2405 FFFFFFFF 00093D00 00 0000 0000";
  // 0x15 is 21 bytes and takes in the last four; 0x11 is 17 and leaves them outside. The expected
  // bitrate is 4,000,000 (00093D00) times 1316, which is more than 32 bits can hold.
  EXPECT_EQ(read_hex<source_info>("15" + fields + "24050000").max_bitrate, 5'264'000'000U);

  const auto basic = read_hex<source_info>("11" + fields + "24050000");
  EXPECT_EQ(basic.max_bitrate, 0U);
  EXPECT_EQ(basic.max_packet_rate, 1316U);
}

TEST(ControlRecords, AKeepAliveWithShorterBlocksIsReadOn) {
  // 0xC3 is 195: 14 bytes, then blocks of 87, 69 and 25. The 69-byte block ends with burst_loss,
  // so came_anyway is missing and the next block must be found at 0x19. The FFFFFFFF lies outside
  // the message and must not turn up in flow or in the period.
  const auto keep_alive = read_hex<keep_alive_2_msg>(magic + "C3000000 C8000000 0100 57" + zeros(86) +  //
                                                     "45" + zeros(64) + "07000000 19 09" + zeros(23) + "FFFFFFFF");
  EXPECT_EQ(keep_alive.report.recovery.burst_loss, 7U);
  EXPECT_EQ(keep_alive.report.recovery.came_anyway, 0U);
  EXPECT_EQ(keep_alive.report.fec.packets, 9U);
  EXPECT_EQ(keep_alive.report.flow, 0);
  EXPECT_EQ(keep_alive.pid_counts.period, pid_count_delta::no_period);

  // Too little is left for even the oldest form of the first block.
  const auto cut = read_hex<keep_alive_2_reply>(magic + "3B000000 C8000000 00000000 45 09" + zeros(67));
  EXPECT_EQ(cut.connection.packets, 0U);
}

TEST(ControlRecords, AFalseCountKeepsWhatReallyIsThere) {
  // Both counts overstate. The list's 13 bytes hold two whole bitrates and half of a third, which
  // is dropped; the 4 lies outside the block. In the second, 0x0088 is 17 times 8, giving PID 17
  // with a count of 5, and the half entry after it is dropped.
  EXPECT_THAT(read_hex<list_block>("0D FFFF 01000000 02000000 0300 0000 04000000").bitrates, ElementsAre(1, 2));
  EXPECT_THAT(read_hex<pid_count_delta>("07000000 FF 05008800 0600").counts, ElementsAre(std::pair(17, 5)));
  // A string is not shortened in this way: nine characters are stated, three fit into the six-byte
  // block, and the host stays empty.
  EXPECT_EQ(read_hex<endpoint_info>("06 0900 616263 646566676869 2808").host, "");
}

TEST(ControlRecords, FixedLayoutsAreBoundByTheDatagramAlone) {
  // The stated length of 12 covers the header alone, yet the 64 characters and the port behind it
  // are read. The host fills its field without a terminator, and 8813 is 5000; with half a port
  // the message is refused.
  const std::string multicast = magic + "0C000000 73000000" + repeated("67", 64);
  const auto unterminated = read_whole_hex<config_multicast_msg>(multicast + "8813").value();
  EXPECT_EQ(unterminated.host, std::string(64, 'g'));
  EXPECT_EQ(unterminated.port, 5000);
  EXPECT_FALSE(read_whole_hex<config_multicast_msg>(multicast + "88"));

  // With its 12-byte header this makes 141 bytes, or 0x8D. The stream counts as absent when the
  // length says 140 although the bytes are there, and also when the length says 141 but the
  // datagram ends early.
  const std::string repull = "6E000000 68" + zeros(63) + "73" + zeros(64);
  EXPECT_FALSE(read_whole_hex<repull_source_msg>(magic + "8C000000" + repull).value().has_stream);
  EXPECT_FALSE(read_hex<repull_source_msg>(magic + "8D000000 6E000000 68" + zeros(70)).has_stream);

  // The length of 16 ends before the interval, which is read all the same. Only two bytes of the
  // bitrate are left, so it stays 0.
  const auto migrated = read_hex<migrate_reply>(magic + "10000000 7C000000 00000000 01000000 0200");
  EXPECT_EQ(migrated.interval, 1U);
  EXPECT_EQ(migrated.bitrate, 0U);
}

TEST(ControlRecords, AReflectorConfigurationHasAtMostTenEntries) {
  const buffer_ptr buffer = make_buffer(1452);
  // Twelve entries are written as ten and not refused. A received count of 11 is refused even
  // though all eleven entries are present.
  ASSERT_TRUE(write_packet(buffer, reflector_config_reply{.entries = {12, {"", 1}}}));
  EXPECT_EQ(message_reader(buffer).read_whole<reflector_config_reply>().value().entries.size(), 10U);
  EXPECT_FALSE(
      read_whole_hex<reflector_config_reply>(magic + "3F000000 BF020000 00000000 0000 0B" + repeated("00000100", 11)));
}

}  // namespace
}  // namespace ulvo::testing
