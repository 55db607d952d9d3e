// Writes one record by its layout. See record_layout.h for the operations. Whatever does not fit the buffer, a count
// or a length field fails the byte_writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/ulvo_guid.h"
#include "protocol/encoding/record_layout.h"
#include "wire/byte_writer.h"

namespace ulvo {

class record_writer {
 public:
  static void write(byte_writer& out, const auto& record, record_form form) {
    record_writer writer(out, form);
    run_layout(writer, record);
    writer.fill_in_length();
  }

  void header(const auto& header) { run_layout(*this, header); }
  void message_length(std::uint32_t /*as_received*/) { block({.prefix = length_prefix::u32}); }
  void block(block_format format = {}) { length_field_ = out_.reserve(static_cast<std::size_t>(format.prefix)); }

  bool fields(const auto&... members) {
    (field(members), ...);
    return out_.ok();
  }

  void flags(std::same_as<bool> auto... members) {
    unsigned byte = 0;
    unsigned bit = 0;
    ((byte |= unsigned{members} << bit++), ...);
    out_.u8(static_cast<std::uint8_t>(byte));
  }

  void constant(auto value) { field(value); }
  bool fixed_text(std::string_view text, std::size_t width);

  // The first `count` elements.
  template <class Element>
  void elements(const std::vector<Element>& list, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) field(list[i]);
  }

  bool extended() const { return form_ == record_form::extended; }

  void require(bool condition) {
    if (!condition) out_.fail();
  }

  // What only a reader acts on.
  static void assume(const auto& /*member*/, const auto& /*value*/) {}
  static void forget(const auto&... /*members*/) {}
  static void disregard_length() {}

 private:
  record_writer(byte_writer& out, record_form form) : out_(out), form_(form), start_(out.position()) {}

  void field(wire_number auto number) { out_.little_endian(static_cast<std::uint64_t>(number), sizeof number); }
  void field(float number);
  void field(const std::string& text) { out_.text_u16(text); }

  template <class Element>
  void field(const std::vector<Element>& list) {
    require(list.size() <= UINT16_MAX);
    out_.u16(static_cast<std::uint16_t>(list.size()));
    elements(list, list.size());
  }

  template <class Element, std::size_t Count>
  void field(const std::array<Element, Count>& array) {
    for (const Element& element : array) field(element);
  }

  template <std::size_t Width, class Tag>
  void field(const ulvo_guid<Width, Tag>& identifier) {
    out_.bytes(identifier.bytes());
  }

  template <class Record>
  void field(const std::optional<Record>& optional) {
    field(optional.value_or(Record{}));
  }

  template <class Record>
  requires std::is_aggregate_v<Record>
  void field(const Record& record) { write(out_, record, form_); }

  void fill_in_length();

  byte_writer& out_;
  record_form form_;
  std::size_t start_;
  byte_span length_field_;  // Empty for a record without one.
};

}  // namespace ulvo
