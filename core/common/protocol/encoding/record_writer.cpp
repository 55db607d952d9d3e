#include "protocol/encoding/record_writer.h"

#include <bit>

namespace ulvo {

bool record_writer::fixed_text(std::string_view text, std::size_t width) {
  require(text.size() <= width);
  if (!out_.ok()) return false;
  out_.text(text);
  out_.fill(width - text.size());
  return out_.ok();
}

void record_writer::field(float number) { out_.u32(std::bit_cast<std::uint32_t>(number)); }

void record_writer::fill_in_length() {
  if (length_field_.empty()) return;
  const std::uint64_t length = out_.position() - start_;
  require(length >> (8 * length_field_.size()) == 0);
  byte_writer(length_field_).little_endian(length, length_field_.size());
}

}  // namespace ulvo
