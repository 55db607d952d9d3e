/*
 * Builds RTP media with row and column parity, drops, swaps or damages some datagrams, and
 * compares what the receiver returns with the media as sent. Media packets come from their
 * sequence number and timestamp alone, and parity is the XOR of the packets it covers, so a
 * correct repair matches byte for byte. Losses are given as media indexes from 0, not as sequence
 * numbers. Most streams run on past the compared packets, because the parity for a block's columns
 * arrives during the next block.
 */
#include <gmock/gmock.h>

#include "pro_mpeg_streams.h"
#include "wire/byte_writer.h"

namespace ulvo::testing {
namespace {

constexpr size_t columns = 5;
constexpr size_t rows = 4;
constexpr size_t block = columns * rows;

// Sizes run from 20 to 24 bytes, so a repair must restore the length too: sequence 3 gives 23
// bytes filled with 21. The payload must not exceed the 12 bytes that parity_packet reserves.
byte_vector media_packet(uint16_t sequence, uint32_t timestamp) {
  byte_vector packet(20 + sequence % 5, static_cast<uint8_t>(sequence * 7));
  byte_writer out(packet);
  out.bytes(std::array<uint8_t, 2>{0x80, 33});
  out.u16_be(sequence);
  out.u32_be(timestamp);
  out.u32_be(0xCAFE);
  return packet;
}

// Covers `count` packets, `step` apart: first 4, step 5 and count 4 cover 4, 9, 14 and 19. Step 1
// makes a row.
byte_vector parity_packet(const datagram_list& media, size_t first, size_t step, size_t count) {
  byte_vector packet(12 + 16 + 12);
  uint32_t length = 0, type = 0, timestamp = 0;
  for (size_t i = 0; i < count; ++i) {
    const byte_vector& member = media[first + i * step];
    length ^= static_cast<uint32_t>(member.size() - 12);
    type ^= member[1];
    timestamp ^= reader_at(member, 4).u32_be();
    // The parity payload starts at 28, after both headers, hence the shift by 16. Shorter members
    // count as padded with zeros.
    for (size_t at = 12; at < member.size(); ++at) packet[at + 16] ^= member[at];
  }
  packet[0] = 0x80;
  packet[1] = 96;
  byte_writer out = writer_at(packet, 12);
  out.u16_be(reader_at(media[first], 2).u16_be());
  out.u16_be(static_cast<uint16_t>(length));
  out.u32_be((0x80 | type) << 24);
  out.u32_be(timestamp);
  out.u8(step == 1 ? 0x40 : 0);
  out.u8(static_cast<uint8_t>(step));
  out.u8(static_cast<uint8_t>(count));
  return packet;
}

// A block's columns are spread over the next block, as senders do to survive bursts.
datagram_list protected_stream(size_t packets, bool with_rows, uint16_t first_sequence = 65'470,
                               uint32_t start_time = 0) {
  datagram_list media, stream;
  for (size_t i = 0; i < packets; ++i) {
    media.push_back(
        media_packet(static_cast<uint16_t>(first_sequence + i), static_cast<uint32_t>(start_time + i / 3 * 90)));
    stream.push_back(media.back());
    if (with_rows && i % columns == columns - 1) stream.push_back(parity_packet(media, i + 1 - columns, 1, columns));
    // One column goes out after every fourth packet, so five fill the next block: packet 20 brings
    // the column from 0, packet 36 the one from 4.
    if (i >= block && i % rows == 0) {
      stream.push_back(parity_packet(media, (i / block - 1) * block + i % block / rows, columns, rows));
    }
  }
  return stream;
}

TEST(ProMpeg, PassesACleanStreamStraightThrough) {
  const datagram_list stream = protected_stream(200, true);
  pro_mpeg_receiver_fec receiver(0, 1500);
  for (const byte_vector& datagram : stream) {
    ASSERT_EQ(received_by(receiver, {datagram}), is_parity(datagram) ? datagram_list{} : datagram_list{datagram});
  }
  // 200 packets make 40 rows, and 45 columns at packets 20, 24 and so on to 196.
  EXPECT_EQ(receiver.statistics().fec_packets, 85U);
  EXPECT_EQ(receiver.statistics().fec_bytes, 85U * 40);
}

// A parity packet restores one missing member, and each repair may leave another parity with just
// one. In the staircase, column 60 restores 60, its row then 61, the next column 66, and so on. In
// the square, each row and column lacks two, so nothing can start.
TEST(ProMpeg, RepairsWhatColumnsAndRowsAllow) {
  struct loss_case {
    const char* name;
    bool with_rows;
    std::set<size_t> lost;
    std::set<size_t> unrepaired;
  };
  // The sequence numbers wrap inside the block from 60 to 79.
  const loss_case cases[] = {
      {"a whole row, by columns", false, {65, 66, 67, 68, 69}, {}},
      {"two in one column, without rows", false, {61, 62, 66}, {61, 66}},
      {"two in one column, with rows", true, {61, 66}, {}},
      {"a staircase, by rows and columns in turn", true, {60, 61, 66, 67, 72, 73, 78}, {}},
      {"a square", true, {60, 61, 65, 66, 79}, {60, 61, 65, 66}},
  };
  for (const loss_case& test : cases) {
    SCOPED_TRACE(test.name);
    const datagram_list stream = protected_stream(200, test.with_rows);
    pro_mpeg_receiver_fec receiver(8, 1500);
    EXPECT_EQ(first_media(received_by(receiver, without(stream, test.lost)), 120),
              first_media(without(stream, test.unrepaired), 120));
    // Repaired packets count as lost too.
    EXPECT_EQ(receiver.statistics().lost, test.lost.size());
    EXPECT_EQ(receiver.statistics().recovered, test.lost.size() - test.unrepaired.size());
  }
}

// The clean run exceeds 32,768 packets, half the 16-bit range, beyond which a number remembered
// from the start would compare as ahead instead of behind.
TEST(ProMpeg, RepairsTheFirstLossAfterALongCleanRun) {
  const datagram_list stream = protected_stream(40'200, false);
  pro_mpeg_receiver_fec receiver(0, 1500);
  EXPECT_TRUE(first_media(received_by(receiver, without(stream, {40'007})), 40'100) == first_media(stream, 40'100));
}

TEST(ProMpeg, UsesEveryColumnAfterMissingTheOneThatOpensABlock) {
  datagram_list stream = protected_stream(200, false, /*first_sequence=*/0);
  // With numbers starting at 0, this removes only the column over 20, 25, 30 and 35. The later
  // losses in first and second columns show whether the receiver still places blocks correctly.
  std::erase_if(stream,
                [](const byte_vector& packet) { return is_parity(packet) && reader_at(packet, 12).u16_be() == block; });
  pro_mpeg_receiver_fec receiver(0, 1500);
  EXPECT_EQ(first_media(received_by(receiver, without(stream, {60, 85, 86})), 120), first_media(stream, 120));
}

// Nothing is lost: 65 and 64 arrive before 63 and must wait for it, then leave in order.
TEST(ProMpeg, ALatePacketDoesNotHarmThoseThatWait) {
  const datagram_list stream = protected_stream(200, false);
  datagram_list arriving = stream;
  const datagram_list media = first_media(stream, 120);
  std::iter_swap(std::ranges::find(arriving, media[63]), std::ranges::find(arriving, media[65]));  // equal timestamps
  pro_mpeg_receiver_fec receiver(0, 1500);
  EXPECT_EQ(first_media(received_by(receiver, arriving), 120), media);
}

TEST(ProMpeg, RepairsAgainAfterAnOutageOrAJump) {
  for (const bool with_rows : {false, true}) {
    // The first stream ends at 1099. These starts are a short gap, a long one, one more than half
    // the range ahead, and a step back.
    for (const uint16_t resumed_at : {1200, 11'000, 50'000, 100}) {
      SCOPED_TRACE(resumed_at);
      const datagram_list before = protected_stream(100, with_rows, 1000);
      const datagram_list after = protected_stream(300, with_rows, resumed_at, 90'000);

      pro_mpeg_receiver_fec receiver(0, 1500);
      received_by(receiver, before);
      EXPECT_EQ(first_media(received_by(receiver, without(after, {150})), 220), first_media(after, 220));
    }
  }
}

// No parity comes to fill the gap at 2, so 3 can leave only by the jump in time. At the end 7 is
// still held.
TEST(ProMpeg, LetsWaitingPacketsOutWhenTheTimestampJumps) {
  const datagram_list stream{media_packet(1, 0), media_packet(3, 90), media_packet(5, 6'000'000),
                             media_packet(6, 6'000'000), media_packet(7, 6'000'000)};
  pro_mpeg_receiver_fec receiver(0, 1500);
  EXPECT_EQ(received_by(receiver, stream), first_media(stream, 4));
  EXPECT_EQ(receiver.statistics().lost, 1U);
}

TEST(ProMpeg, SurvivesDamagedPackets) {
  const datagram_list stream = without(protected_stream(120, true), {62});
  // The column over 65,530 has the same base but comes later, so this finds the row. The datagram
  // before it is media packet 64, which that row covers.
  const auto row_of_the_loss = std::ranges::find_if(
      stream, [](const byte_vector& packet) { return is_parity(packet) && reader_at(packet, 12).u16_be() == 65'530; });
  pro_mpeg_receiver_fec receiver(0, 1500);
  for (const auto victim : {row_of_the_loss, row_of_the_loss - 1}) {
    // Every damaged copy is sent within a replay of the whole stream to the same receiver, so
    // state left by one meets the next.
    const auto try_with = [&](byte_view damaged) {
      for (auto packet = stream.begin(); packet != stream.end(); ++packet) {
        receiver.get(copy_to_buffer(packet == victim ? damaged : byte_view(*packet)));
      }
    };
    for_each_damaged(*victim, 150, try_with);
    byte_vector oversized = *victim;
    oversized.resize(4000);
    try_with(oversized);
  }

  // Damaged replays may have added repairs, so only the increase counts.
  const uint64_t recovered_before = receiver.statistics().recovered;
  received_by(receiver, without(protected_stream(200, true, 20'000), {100}));
  EXPECT_EQ(receiver.statistics().recovered, recovered_before + 1);
}

}  // namespace
}  // namespace ulvo::testing
