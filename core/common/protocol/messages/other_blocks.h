// Blocks that the protocol defines but no message of a receiver carries. Their members are named for their form.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "protocol/encoding/record_layout.h"

namespace ulvo {

// Two numbers that outgrew their fields: narrow copies travel in the basic form, the whole in the extended form.
struct widened_figures {
  std::uint32_t rate = 0;
  std::uint64_t total = 0;

  static void layout(auto& io, auto& self) {
    auto short_rate = static_cast<std::uint16_t>(self.rate);
    auto short_total = saturated<std::uint32_t>(self.total);

    if (io.fields(short_rate)) io.assume(self.rate, short_rate);
    if (io.fields(short_total)) io.assume(self.total, short_total);
  }
};

struct compat_block_a {
  widened_figures figures;
  std::uint32_t word = 0;
  std::uint64_t counter = 0;
  std::int32_t code = 0;
  bool flag = false;

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.figures, self.word, self.counter, self.code);
    io.flags(self.flag);
    if (io.extended()) io.fields(self.figures.rate, self.figures.total);
  }
};

struct compat_block_b {
  std::uint64_t counter = 0;
  widened_figures figures;
  std::uint32_t word = 0;
  bool first_flag = false;
  bool second_flag = false;
  std::array<std::uint64_t, 2> further_counters{};

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.counter, self.figures, self.word);
    io.flags(self.first_flag, self.second_flag);
    if (io.extended()) io.fields(self.figures.rate, self.further_counters, self.figures.total);
  }
};

struct counter_block {
  std::uint64_t counter = 0;

  static void layout(auto& io, auto& self) {
    io.block({.shortest = 8});
    io.fields(self.counter);
  }
};

struct data_block {
  std::uint32_t word = 0;
  std::uint8_t option = 0;
  std::vector<std::uint8_t> data;

  static void layout(auto& io, auto& self) {
    io.block({.prefix = length_prefix::u32});
    io.fields(self.word, self.option, self.data);
  }
};

}  // namespace ulvo
