// The identifiers of streams, nodes and sessions: text of a fixed width, padded with zeros. A text that
// fills the width has no terminator.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace ulvo {

// The tag only keeps one kind from being mistaken for another.
template <std::size_t Width, typename Tag>
class ulvo_guid {
 public:
  static constexpr std::size_t width = Width;

  ulvo_guid() = default;
  explicit ulvo_guid(std::string_view text) { set(text); }
  explicit ulvo_guid(const char* text) { set(text, Width); }
  ulvo_guid(const char* text, int length) { set(text, length); }

  // Both keep what comes before the first zero, as far as it fits. `text` may be null.
  void set(std::string_view text) { set(text.data(), static_cast<int>(std::min(text.size(), Width))); }
  void set(const char* text, int length) {
    std::array<std::uint8_t, Width> padded{};
    for (std::size_t i = 0; text != nullptr && i < within_width(length) && text[i] != '\0'; ++i) {
      padded[i] = static_cast<std::uint8_t>(text[i]);
    }
    bytes_ = padded;
  }

  void clear() { bytes_.fill(0); }
  bool is_set() const { return bytes_.front() != 0; }

  std::string to_string() const { return {bytes_.begin(), std::ranges::find(bytes_, 0)}; }

  // The whole field, padding included.
  std::span<const std::uint8_t, Width> bytes() const { return bytes_; }
  // At most `length` bytes of the field; adds no terminator.
  void copy_out(char* buffer, int length) const { std::copy_n(bytes_.begin(), within_width(length), buffer); }

  auto operator<=>(const ulvo_guid&) const = default;

  friend std::ostream& operator<<(std::ostream& out, const ulvo_guid& id) { return out << id.to_string(); }

  // Takes what the stream has ready, white space included, up to the width.
  friend std::istream& operator>>(std::istream& in, ulvo_guid& id) {
    std::array<char, Width> text{};
    in.readsome(text.data(), Width);
    id.set(text.data(), Width);
    if (!in.good()) in.setstate(std::ios::failbit);
    return in;
  }

 private:
  static std::size_t within_width(int length) { return static_cast<std::size_t>(std::clamp<int>(length, 0, Width)); }

  std::array<std::uint8_t, Width> bytes_{};
};

using stream_guid = ulvo_guid<64, struct stream_guid_t>;
using node_guid = ulvo_guid<128, struct node_guid_t>;
using session_guid = ulvo_guid<128, struct session_guid_t>;

}  // namespace ulvo
