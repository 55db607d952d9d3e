// How a peer says what it is: its version, its brand and the kind of application.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/version.h"

namespace ulvo {

inline constexpr std::uint16_t this_build = version_build();
inline constexpr std::string_view this_brand = "Ulvo";

// From this build on, a sender appends a reply_value to its stream description and reads the extended push reply.
inline constexpr std::uint16_t first_build_with_extended_replies = 9933;

// The application word: the application type in the low byte (7 is a player plug-in), a further number above it.
inline constexpr std::uint32_t this_application = 0x207;
constexpr std::uint32_t application_type(std::uint32_t word) { return word & 0xFF; }
constexpr std::uint32_t application_number(std::uint32_t word) { return word >> 8; }

struct version_info {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t patch = 0;
  std::uint32_t build = 0;

  static constexpr version_info current() {
    return {version_major(), version_minor(), version_patch(), version_build()};
  }

  void clear() { *this = {}; }

  std::string to_string() const {
    return std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch) + '.' +
           std::to_string(build);
  }

  auto operator<=>(const version_info&) const = default;

  static void layout(auto& io, auto& self) {
    io.block({.shortest = 7});
    io.fields(self.major, self.minor, self.patch, self.build);
  }
};

}  // namespace ulvo
