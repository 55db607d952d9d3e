/*
 * Checks that a FEC receiver rebuilds lost packets of a block from its parity, and that damaged,
 * stale or later edited input puts no wrong packet into the result. The fixture builds one block
 * and its parity; a test alters these copies or names the rows to lose, feed() puts the remaining
 * data and then the parity, and repaired() asks for the block by its first sequence number. The
 * result is compared with the whole block: received packets stay as they came, while rebuilt ones
 * carry a type letter of their own.
 */
#include "recovery/fec/receiver_fec.h"

#include <gmock/gmock.h>

#include <set>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "packets.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

using packet_list = std::vector<byte_vector>;

TEST(FecHeader, ReadsScatteredFields) {
  // The range crosses the 20-bit wrap: 0xFFFF0 to 0xFFFFF are 16 packets and 0 to 15 another 16,
  // which makes 32.
  const fec_header header = fec_header::read(from_hex("05 D4 F0 FF 0F 00 07 0B 00 00 0F 00"), /*high_bitrate=*/true);
  EXPECT_EQ(header.block, 0x305);
  EXPECT_EQ(header.index, 131);
  EXPECT_EQ(header.parity_count, 5);
  EXPECT_EQ(header.first, 0xFFFF0U);
  EXPECT_EQ(header.last, 15U);
  EXPECT_EQ(header.data_packets(), 32);
}

// One block of six packets of different sizes across the wrap, with two parity packets.
class ReceiverFec : public ::testing::TestWithParam<char> {
 protected:
  static constexpr uint32_t first = 65533;
  // The highest 10-bit number, so the block that follows is 0.
  static constexpr uint16_t block = 0x3FF;

  // Payloads of 30 to 35 bytes make the rows unequal, so a rebuilt packet also shows whether its
  // own length came back.
  ReceiverFec() {
    for (uint32_t i = 0; i < 6; ++i)
      data_.push_back(packet_bytes({.sequence = first + i, .block = block, .payload_size = 30 + i}));
    parity_ = parity_for(data_, GetParam(), block, 2);
  }

  fec_receiver_settings settings() const { return {.type = static_cast<packet_type>(GetParam()), .pool = pool_}; }

  void feed(receiver_fec& receiver, const std::set<size_t>& lost) const {
    for (size_t i = 0; i < data_.size(); ++i) {
      if (!lost.contains(i)) receiver.put(copy_to_buffer(data_[i]));
    }
    for (const byte_vector& packet : parity_) receiver.put(copy_to_buffer(packet));
  }

  static packet_list repaired(receiver_fec& receiver) {
    std::vector<buffer_ptr> packets;
    receiver.get(first, packets);
    packet_list list;
    for (const buffer_ptr& packet : packets) list.push_back(to_vector(packet));
    return list;
  }

  packet_list data_with_rebuilt(const std::set<size_t>& rows) const {
    packet_list expected = data_;
    // Byte 1 holds the type letter below a top bit, and '*' tells a rebuilt packet from a received
    // one.
    for (const size_t row : rows) expected[row][1] = '*' | 0x80;
    return expected;
  }

  manual_clock clock_;
  std::shared_ptr<chunked_buffer_pool> pool_ =
      std::make_shared<chunked_buffer_pool>(buffer_pool_settings{.buffer_size = 64, .buffers_per_chunk = 16});
  // Must stay below pool_: this initialiser calls settings(), which reads it.
  receiver_fec receiver_{settings()};
  packet_list data_;
  packet_list parity_;
};

INSTANTIATE_TEST_SUITE_P(BothCodes, ReceiverFec, ::testing::Values('T', 'U'));

TEST_P(ReceiverFec, RebuildsABlockOnceItHasEnoughPackets) {
  // Three data and two parity packets are five of the six needed, hence one missing.
  feed(receiver_, {1, 3, 5});
  ASSERT_EQ(receiver_.pending_blocks().size(), 1U);
  EXPECT_EQ(receiver_.pending_blocks()[0].fec_missing, 1);
  EXPECT_EQ(repaired(receiver_), packet_list{});

  data_[3][1] = 'X' | 0x80;  // a retransmission differs from what the parity covers
  receiver_.put(copy_to_buffer(data_[3]));
  receiver_.put(copy_to_buffer(data_[3]));
  EXPECT_TRUE(receiver_.pending_blocks()[0].decodable);
  // Packet 3 keeps its 'X' here, as it was received; only 1 and 5 come from the parity.
  EXPECT_EQ(repaired(receiver_), data_with_rebuilt({1, 5}));
  EXPECT_EQ(repaired(receiver_), packet_list{});
  EXPECT_TRUE(receiver_.pending_blocks().empty());
  EXPECT_FALSE(receiver_.take_abandoned());

  clock_.advance_ms(500);
  // Two packets within half a second: size * 2 * 8 bits / 0.5 s = size * 32, and 2 / 0.5 s = 4
  // packets.
  EXPECT_EQ(
      receiver_.get_statistics(),
      (fec_statistics{.packets = 2, .bit_rate = static_cast<uint32_t>(parity_[0].size()) * 32, .packet_rate = 4}));
}

TEST_P(ReceiverFec, IsNotHarmedByEditsToDeliveredPackets) {
  const buffer_ptr delivered = copy_to_buffer(data_[0]);
  receiver_.put(delivered);
  // A receiver that shared these bytes instead of keeping its own would now decode packet 2 from
  // wrong input.
  std::ranges::fill(delivered.bytes().subspan(12), uint8_t{0x55});
  feed(receiver_, {0, 2});
  EXPECT_EQ(repaired(receiver_), data_with_rebuilt({2}));
}

TEST_P(ReceiverFec, IgnoresParityOfAnotherLength) {
  parity_[1].resize(20);
  // With one parity packet ignored, four data packets and one parity packet are left for six rows.
  feed(receiver_, {1, 2});
  EXPECT_FALSE(receiver_.pending_blocks()[0].decodable);
  EXPECT_EQ(repaired(receiver_), packet_list{});
}

TEST_P(ReceiverFec, AbandonsABlockRatherThanRebuildNonsense) {
  // A row starts at byte 12 with two bytes of length, then the packet, so byte 16 is the low byte
  // of the covered sequence number. A cut to 30 leaves 18 bytes of row for payloads of at least
  // 30, a cut to 13 not even the whole length, and 200 exceeds the pool's 64.
  const std::pair<const char*, void (*)(byte_vector&)> damages[] = {
      {"row shorter than the data", [](byte_vector& parity) { parity.resize(30); }},
      {"no row", [](byte_vector& parity) { parity.resize(13); }},
      {"row larger than a pool buffer", [](byte_vector& parity) { parity.resize(200); }},
      {"wrong length", [](byte_vector& parity) { parity[13] ^= 0x01; }},
      {"wrong sequence number", [](byte_vector& parity) { parity[16] ^= 0x01; }},
  };
  const byte_vector intact = parity_[0];
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    // A single parity packet and one loss make exactly six, so the receiver has to rely on the
    // damaged row.
    parity_ = {intact};
    damage(parity_[0]);
    receiver_.reset();
    feed(receiver_, {2});
    for (const byte_vector& packet : repaired(receiver_)) EXPECT_THAT(data_, ::testing::Contains(packet));
    EXPECT_EQ(receiver_.take_abandoned().value().first, first);
    EXPECT_TRUE(receiver_.pending_blocks().empty());
  }
}

TEST_P(ReceiverFec, FreesWhatLiesBeforeTheBlockBeingDelivered) {
  feed(receiver_, {2});
  // Block 0 comes after 0x3FF, and 3 is 65539 in 16 bits, the number right after the block's last
  // packet.
  receiver_.update_relevant_fec_block_num(0, 3);
  std::vector<buffer_ptr> packets;
  EXPECT_FALSE(receiver_.get(first, packets));
}

TEST_P(ReceiverFec, KeepsUpWithAStreamWhoseBlockNumberStandsStill) {
  // Only the sequence number moves on here, so memory stays bounded only if old packets are freed
  // by it and not by the block number alone.
  for (uint32_t sequence = first - 40'000; sequence != first; ++sequence) {
    receiver_.put(make_packet({.sequence = sequence, .block = block - 1}));
    receiver_.update_relevant_fec_block_num(block - 1, sequence);
  }
  EXPECT_LT(pool_->buffer_count(), 3000U);
  feed(receiver_, {2});
  EXPECT_EQ(repaired(receiver_), data_with_rebuilt({2}));
}

TEST_P(ReceiverFec, SurvivesDamagedPackets) {
  pool_ = nullptr;
  receiver_fec receiver(settings());
  uint32_t round = 0;
  const auto try_with = [&](byte_view damaged) {
    receiver.put(copy_to_buffer(damaged));
    // Even rounds lose packets 1 and 2, which takes both parity packets. Odd rounds name 12, which
    // the block does not have, and so lose only packet 1.
    feed(receiver, {1, 2 + round % 2 * 10});
    repaired(receiver);
    receiver.pending_blocks();
    // Frees the block, and keeps its data relevant for the next round.
    receiver.update_relevant_fec_block_num(static_cast<uint16_t>(++round * 300 % 1024), first);
  };
  for_each_damaged(parity_[0], 1000, try_with);
  for_each_damaged(data_[1], 500, try_with);

  receiver.reset();
  feed(receiver, {1, 2});
  EXPECT_EQ(repaired(receiver), data_with_rebuilt({1, 2}));
}

}  // namespace
}  // namespace ulvo::testing
