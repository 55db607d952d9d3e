// The description of an output that a pusher attaches to a stream or to a program of a multiplex. The receiver
// logs the stream name and the sample rate and hands the rest on untouched.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "protocol/encoding/record_layout.h"

namespace ulvo {

struct media_format {
  std::array<std::uint16_t, 2> short_values{};
  std::array<std::uint32_t, 2> long_values{};
  std::uint32_t audio_sample_rate = 0;
  std::array<std::uint8_t, 6> byte_values{};
  std::uint16_t last_value = 0;
  bool has_last_value = false;  // Set by the reader; otherwise last_value holds only its low byte.

  static void layout(auto& io, auto& self) {
    auto low_byte = static_cast<std::uint8_t>(self.last_value);

    io.block({.shortest = 24});
    io.fields(self.short_values, self.long_values, self.audio_sample_rate, self.byte_values);
    if (io.fields(low_byte)) io.assume(self.last_value, low_byte);
    io.assume(self.has_last_value, io.fields(self.last_value));
  }
};

struct peer_record {
  std::string stream;
  std::array<std::string, 3> texts;
  std::uint32_t value = 0;
  std::uint8_t option = 5;
  media_format format;
  std::string last_text;
  bool flag = false;
  std::uint32_t count = 1000;

  static void layout(auto& io, auto& self) {
    auto short_count = saturated<std::uint8_t>(self.count);

    io.block({.prefix = length_prefix::u16});
    io.fields(self.stream, self.texts, self.value);
    if (io.fields(short_count)) io.assume(self.count, short_count);
    io.fields(self.option, self.format, self.last_text);
    io.flags(self.flag);
    io.fields(self.count);
  }
};

}  // namespace ulvo
