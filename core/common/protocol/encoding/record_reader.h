// Fills one record from bytes that a peer sent, by the record's layout. See record_layout.h for the operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/ulvo_guid.h"
#include "protocol/encoding/record_layout.h"
#include "wire/byte_reader.h"

namespace ulvo {

class record_reader {
 public:
  // `bytes` reach from the record's start to the end of the datagram, or of the enclosing record.
  explicit record_reader(byte_view bytes) : bytes_(bytes), in_(bytes) {}

  // Whether every field so far was there.
  bool complete() const { return in_.ok(); }

  // How many bytes the record occupies; nothing when it is absent, or its length cannot be true.
  std::optional<std::size_t> extent() const;

  void header(auto& header) { run_layout(*this, header); }
  void message_length(std::uint32_t& length);
  void block(block_format format = {});
  void disregard_length();

  bool fields(auto&... members) { return (field(members) && ...); }

  void flags(std::same_as<bool> auto&... members) {
    std::uint8_t byte = 0;
    if (field(byte)) ((members = (byte & 1U) != 0, byte >>= 1U), ...);
  }

  void constant(auto value) { field(value); }
  bool fixed_text(std::string& text, std::size_t width);

  // Keeps the elements in front of the first that does not fit, so a false count costs no memory.
  template <class Element>
  bool elements(std::vector<Element>& list, std::size_t count) {
    list.clear();
    for (Element element{}; list.size() < count && field(element); element = {}) list.push_back(std::move(element));
    return complete();
  }

  static constexpr bool extended() { return true; }

  void require(bool condition) {
    if (!condition) in_.fail();
  }

  template <class Member>
  static void assume(Member& member, std::type_identity_t<Member> value) {
    member = value;
  }

  template <class... Members>
  static void forget(Members&... members) {
    ((members = Members{}), ...);
  }

 private:
  template <wire_number Number>
  bool field(Number& number) {
    const std::uint64_t value = in_.little_endian<std::uint64_t, sizeof(Number)>();
    if (complete()) number = static_cast<Number>(value);
    return complete();
  }

  bool field(float& number);
  bool field(std::string& text);
  bool field(std::vector<std::uint8_t>& bytes);

  template <class Element>
  bool field(std::vector<Element>& list) {
    std::uint16_t count = 0;
    return field(count) && elements(list, count);
  }

  template <class Element, std::size_t Count>
  bool field(std::array<Element, Count>& array) {
    for (Element& element : array) field(element);
    return complete();
  }

  template <std::size_t Width, class Tag>
  bool field(ulvo_guid<Width, Tag>& identifier) {
    std::string text;
    if (fixed_text(text, Width)) identifier.set(text);
    return complete();
  }

  template <class Record>
  bool field(std::optional<Record>& optional) {
    Record record{};
    if (field(record)) optional = std::move(record);
    return complete();
  }

  template <class Record>
  requires std::is_aggregate_v<Record>
  bool field(Record& record) {
    if (!complete()) return false;
    record_reader inner(in_.rest());
    run_layout(inner, record);
    const auto size = inner.extent();
    require(size.has_value());
    in_.skip(size.value_or(0));
    return complete();
  }

  // Narrows the reader to a length that the peer declared, counted from the record's start.
  void limit_to(std::size_t length);

  byte_view bytes_;
  byte_reader in_;
  std::optional<std::size_t> declared_length_;
};

}  // namespace ulvo
