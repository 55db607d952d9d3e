// Reads the bits of an H.264 or HEVC NAL unit in place, passing over emulation-prevention bytes.
// A read that fails gives -1 and fails the reader for good, so a parser can read on and ask ok() once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/byte_reader.h"

namespace ulvo {

class rbsp_reader {
 public:
  explicit rbsp_reader(byte_view data, std::size_t position = 0) : data_(data), position_(position) {}

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

  /// The byte in the data, and the bit in it (7 is the most significant), that is read next.
  std::size_t position() const { return position_; }
  int bit_index() const { return bit_index_; }

  /// The data from position() on.
  byte_view rest() const { return reader_at(data_, position_).rest(); }

  /// Up to 32 bits.
  std::int64_t read_bits(int count);
  /// False also when the bit cannot be read.
  bool read_flag() { return read_bits(1) == 1; }
  void skip_bits(std::size_t count);

  /// Exp-Golomb codes of up to 31 leading zeros. read_se gives 0 when it fails.
  std::int64_t read_ue();
  std::int64_t read_se();

  /// Moves on to the start of a byte, unless it is at one.
  void align();

 private:
  static constexpr int top_bit = 7;

  void next_byte();

  byte_view data_;
  std::size_t position_;
  int bit_index_ = top_bit;
  bool ok_ = true;
};

}  // namespace ulvo
