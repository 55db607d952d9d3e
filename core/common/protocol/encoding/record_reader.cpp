/*
 * Reads the fields of one record in order and keeps track of where the record ends. A declared
 * length narrows the reader, so later fields cannot run into the next record. After a failure,
 * members not yet read keep their values.
 */
#include "protocol/encoding/record_reader.h"

#include <bit>

namespace ulvo {

// A declared length counts even if a later field was cut short, so the caller can still step over
// the record.
std::optional<std::size_t> record_reader::extent() const {
  if (declared_length_) return declared_length_;
  if (complete()) return in_.position();
  return std::nullopt;
}

void record_reader::message_length(std::uint32_t& length) {
  if (field(length)) limit_to(length);
}

void record_reader::block(block_format format) {
  require(in_.remaining() >= format.shortest);

  std::size_t length = 0;
  switch (format.prefix) {
    case length_prefix::u8: length = in_.u8(); break;
    case length_prefix::u16: length = in_.u16(); break;
    case length_prefix::u32: length = in_.u32(); break;
  }
  // The prefix counts itself: a one-byte prefix of 6 leaves 5 bytes for fields.
  if (complete()) limit_to(length);
}

void record_reader::disregard_length() {
  if (complete()) in_ = reader_at(bytes_, in_.position());
}

// Peers are known to overstate a length, so clamp it rather than reject the record.
void record_reader::limit_to(std::size_t length) {
  // A declared 200 in a span of 50 bytes becomes 50.
  const std::size_t available = std::min(length, bytes_.size());
  in_ = reader_at(bytes_.first(available), in_.position());
  if (complete()) declared_length_ = available;
}

bool record_reader::fixed_text(std::string& text, std::size_t width) {
  const byte_view characters = in_.bytes(width);
  // Ends at the first zero, or at the full width if there is none.
  if (complete()) text.assign(characters.begin(), std::ranges::find(characters, 0));
  return complete();
}

bool record_reader::field(float& number) {
  std::uint32_t bits = 0;
  if (field(bits)) number = std::bit_cast<float>(bits);
  return complete();
}

bool record_reader::field(std::string& text) {
  const byte_view characters = in_.bytes(in_.u16());
  if (complete()) text.assign(characters.begin(), characters.end());
  return complete();
}

bool record_reader::field(std::vector<std::uint8_t>& bytes) {
  const byte_view content = in_.bytes(in_.u16());
  if (complete()) bytes.assign(content.begin(), content.end());
  return complete();
}

}  // namespace ulvo
