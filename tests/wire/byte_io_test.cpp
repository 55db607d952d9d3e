/*
 * Runs the byte reader and writer over one 16-byte record that mixes both byte orders and ends in
 * a length-prefixed text, and checks that a field that does not fit causes a lasting failure.
 */
#include <gtest/gtest.h>

#include "support/bytes.h"
#include "wire/byte_reader.h"
#include "wire/byte_writer.h"

namespace ulvo::testing {
namespace {

const byte_vector record = from_hex("01 0302 07060504 0809 0a0b0c 0200 6869");

TEST(ByteReader, ReadsBothByteOrdersAndTexts) {
  byte_reader in(record);
  EXPECT_EQ(in.u8(), 0x01);
  EXPECT_EQ(in.u16(), 0x0203);
  EXPECT_EQ(in.u32(), 0x04050607u);
  EXPECT_EQ(in.u16_be(), 0x0809);
  EXPECT_EQ(in.u24_be(), 0x0a0b0cu);
  EXPECT_EQ(in.text_u16(), "hi");
  EXPECT_TRUE(in.ok() && in.empty());
}

// Three bytes are left unread, yet once u32 has asked for four, even u8 and an empty block fail.
TEST(ByteReader, StaysFailedOnceAFieldDoesNotFit) {
  byte_reader in(byte_view(record).first(3));
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_EQ(in.u8(), 0);
  EXPECT_FALSE(in.ok());
  EXPECT_FALSE(in.block(0).ok());
}

TEST(ByteReader, KeepsABlocksReaderInsideTheBlock) {
  byte_reader in(record);
  byte_reader block = in.block(1);
  EXPECT_EQ(block.u16(), 0);
  // The block took its one byte from in, which stays ok and continues at offset 1.
  EXPECT_FALSE(block.ok());
  EXPECT_EQ(in.u16(), 0x0203);
  EXPECT_EQ(in.block_at_most(1000).remaining(), record.size() - 3);
  EXPECT_TRUE(in.ok());
}

TEST(ByteWriter, WritesARecordOnlyWhereAllOfItFits) {
  for (std::size_t size = 0; size <= record.size(); ++size) {
    byte_vector room(size);
    byte_writer out(room);
    out.u8(0x01);
    out.u16(0x0203);
    out.u32(0x04050607);
    out.u16_be(0x0809);
    out.u24_be(0x0a0b0c);
    out.text_u16("hi");
    EXPECT_EQ(out.ok(), size == record.size());
    // With size 5, u32 fails at position 3; if u16_be then used the two free bytes, 08 09 would
    // stand where the record has 07 06.
    EXPECT_TRUE(same_bytes(out.written(), byte_view(record).first(out.position())));
  }
}

}  // namespace
}  // namespace ulvo::testing
