/*
 * Walks a NAL unit bit by bit, from the top bit of a byte down. The other reads go through
 * read_bits, and next_byte does the step to a new byte, where emulation prevention is handled.
 */
#include "ts/video/rbsp_reader.h"

namespace ulvo {
namespace {

constexpr std::uint8_t emulation_prevention_byte = 3;
constexpr int max_leading_zeros = 31;
constexpr std::size_t bits_per_byte = 8;

}  // namespace

void rbsp_reader::next_byte() {
  bit_index_ = top_bit;
  ++position_;
  // In 00 00 03 01 the step from the second 00 lands on 01.
  if (position_ >= 2 && position_ < data_.size() && data_[position_] == emulation_prevention_byte &&
      data_[position_ - 1] == 0 && data_[position_ - 2] == 0) {
    ++position_;
  }
}

std::int64_t rbsp_reader::read_bits(int count) {
  std::uint32_t value = 0;
  for (; count > 0 && position_ < data_.size(); --count) {
    value = value << 1 | ((data_[position_] >> bit_index_) & 1);
    if (--bit_index_ < 0) next_byte();
  }
  if (count > 0) fail();
  return ok_ ? std::int64_t{value} : -1;
}

void rbsp_reader::skip_bits(std::size_t count) {
  while (count > 0 && ok_) {
    if (bit_index_ == top_bit && count >= bits_per_byte && position_ < data_.size()) {
      next_byte();
      count -= bits_per_byte;
    } else {
      read_bits(1);
      --count;
    }
  }
}

std::int64_t rbsp_reader::read_ue() {
  int zeros = 0;
  while (read_bits(1) == 0) {
    // Failing makes read_bits give -1, which also ends this loop.
    if (++zeros > max_leading_zeros) fail();
  }
  const std::int64_t suffix = read_bits(zeros);
  // The bits 00101 have two zeros and the suffix 01, so 3 + 1 = 4.
  return ok_ ? (std::int64_t{1} << zeros) - 1 + suffix : -1;
}

std::int64_t rbsp_reader::read_se() {
  const std::int64_t code = read_ue();
  // Code 3 gives 2 and code 4 gives -2; a failed -1 gives 0.
  return code % 2 != 0 ? (code + 1) / 2 : -(code / 2);
}

void rbsp_reader::align() {
  if (bit_index_ != top_bit) next_byte();
}

}  // namespace ulvo
