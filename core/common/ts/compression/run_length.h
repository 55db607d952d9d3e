// The run-length code inside compressed payloads. A byte stands for itself, except for these codes:
//
//   FF FF n v   n bytes v, n from 2 to 250 (written from 4 on)
//   FF FF 00    two bytes FF
//   FF FF 01    three bytes FF
//   FF FF FF    the first FF stands for itself and the other two open the next code
//
// A code is recognised only where three bytes remain, so the last two bytes always stand for themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "wire/byte_writer.h"

namespace ulvo {

inline constexpr std::uint8_t rle_escape = 0xFF;
inline constexpr std::size_t rle_longest_run = 250;

/// The size of the code written to `out`; absent when it does not fit. Runs are cut at `max_run` bytes.
std::optional<std::size_t> rle_encode(byte_view in, byte_span out, std::size_t max_run);

enum class rle_error {
  none = 0,
  output_exhausted = -1,
  run_too_long = -2,
  value_missing = -3,
  bad_count = -4,
};

struct rle_result {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  rle_error error = rle_error::none;
};

/// Decodes until the input ends or `out` is full.
rle_result rle_decode(byte_view in, byte_span out);

}  // namespace ulvo
