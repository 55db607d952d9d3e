// Descriptors, the tag-length-body records in PSI tables and in an adaptation field's private data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "wire/byte_reader.h"

namespace ulvo {

inline constexpr std::size_t descriptor_header_size = 2;

struct ts_descriptor {
  std::uint8_t tag = 0;
  byte_view body;
  /// With the tag and the length.
  byte_view bytes;
};

/// Walks descriptors that lie back to back, up to the first that does not fit.
class descriptor_loop {
 public:
  explicit constexpr descriptor_loop(byte_view bytes) : rest_(bytes) {}

  constexpr std::size_t remaining() const { return rest_.size(); }

  constexpr std::optional<ts_descriptor> next() {
    if (rest_.size() < descriptor_header_size || rest_.size() < descriptor_header_size + rest_[1]) return std::nullopt;
    const std::span bytes = rest_.first(descriptor_header_size + rest_[1]);
    rest_ = rest_.subspan(bytes.size());
    return ts_descriptor{.tag = bytes[0], .body = bytes.subspan(descriptor_header_size), .bytes = bytes};
  }

 private:
  byte_view rest_;
};

/// Edits one descriptor in memory whose extent the caller knows. Does nothing on a null pointer.
class descriptor_view {
 public:
  explicit constexpr descriptor_view(std::uint8_t* descriptor) : bytes_(descriptor) {}

  constexpr std::uint8_t tag() const { return bytes_ ? bytes_[0] : 0; }
  constexpr std::uint8_t length() const { return bytes_ ? bytes_[1] : 0; }
  constexpr std::uint8_t* body() const { return bytes_ ? bytes_ + descriptor_header_size : nullptr; }

  constexpr void set_tag(std::uint8_t tag) {
    if (bytes_) bytes_[0] = tag;
  }

  constexpr void set_length(std::uint8_t length) {
    if (bytes_) bytes_[1] = length;
  }

  constexpr void set_body(const std::uint8_t* source, std::uint8_t length) {
    if (bytes_ && source) std::copy_n(source, length, body());
  }

 private:
  std::uint8_t* bytes_;
};

}  // namespace ulvo
