/*
 * Writes and reads message fields, with numbers in little-endian order. The writer appends to
 * bytes_ and returns itself for chaining; the reader takes bytes from the front of rest_. Reads
 * here go through raw(), which on a shortage clears ok_ and drops the rest, so later reads give
 * zeros or empty values and one check at the end is enough.
 */
#include "support/sender/fields.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace ulvo::testing {

field_writer& field_writer::number(std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

field_writer& field_writer::raw(octet_view bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

field_writer& field_writer::counted(octet_view bytes) { return u16(bytes.size()).raw(bytes); }

field_writer& field_writer::text(std::string_view text) { return counted(octets(text.begin(), text.end())); }

// Fills up with zeros or cuts: at width 4, "ab" becomes 61 62 00 00 and "abcdef" becomes "abcd".
field_writer& field_writer::padded_text(std::string_view text, std::size_t width) {
  octets field(text.begin(), text.end());
  field.resize(width);
  return raw(field);
}

field_writer& field_writer::block(const field_writer& fields) {
  // The length byte counts itself, so 3 bytes of fields give a length of 4, and 254 bytes are the
  // most that fit.
  const std::size_t size = fields.bytes().size() + 1;
  if (size > std::numeric_limits<std::uint8_t>::max()) throw std::length_error("block too long for its length byte");
  return u8(size).raw(fields.bytes());
}

// Width must be at most 8. If too few bytes are left, the result is 0, not a partial number.
std::uint64_t field_reader::number(std::size_t width) {
  const octet_view bytes = raw(width);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

octet_view field_reader::raw(std::size_t size) {
  if (size > rest_.size()) {
    ok_ = false;
    rest_ = {};
    return {};
  }
  // A view into the input, not a copy, so the input has to outlive it.
  const octet_view bytes = rest_.first(size);
  rest_ = rest_.subspan(size);
  return bytes;
}

octets field_reader::counted() {
  const octet_view bytes = raw(u16());
  return {bytes.begin(), bytes.end()};
}

std::string field_reader::text() {
  const octet_view bytes = raw(u16());
  return {bytes.begin(), bytes.end()};
}

std::string field_reader::padded_text(std::size_t width) {
  const octet_view bytes = raw(width);
  // Without a zero byte the search ends at the field's end, and the text fills the whole width.
  return {bytes.begin(), std::ranges::find(bytes, 0)};
}

field_reader field_reader::block() {
  const std::size_t size = u8();
  // A length of 1 is an empty block, but 0 is malformed because the byte counts itself.
  if (size == 0) ok_ = false;
  return field_reader(size == 0 ? octet_view{} : raw(size - 1));
}

field_reader& field_reader::skip(std::size_t size) {
  raw(size);
  return *this;
}

}  // namespace ulvo::testing
