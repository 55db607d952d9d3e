/*
 * Encoding walks the input run by run and writes each run as a code or as plain bytes. Decoding
 * alternates between expanding one code and copying the plain bytes up to the next. Both work on
 * views that shrink as they advance, and no state outlives a call. The encoder leaves it to its
 * caller to keep `max_run` between 1 and rle_longest_run, since the decoder does not accept longer
 * counts.
 */
#include "ts/compression/run_length.h"

#include <algorithm>
#include <cstring>

namespace ulvo {
namespace {

constexpr std::size_t shortest_coded_run = 4;
constexpr std::size_t short_code_size = 3;
constexpr std::size_t run_code_size = 4;
/// The counts below this stand for that many bytes FF more than themselves.
constexpr std::uint8_t short_code_bias = 2;

std::size_t run_length(byte_view in, std::size_t max_run) {
  const std::size_t limit = std::min(in.size(), max_run);
  std::size_t length = 1;
  while (length < limit && in[length] == in[0]) ++length;
  return length;
}

/// The bytes written; 0 when they do not fit.
std::size_t write_run(std::uint8_t value, std::size_t length, byte_span out) {
  // Two or three FF need a code although they are short, because written plainly they could read
  // as the start of one. So FF FF becomes FF FF 00, three bytes 07 stay plain, and five become FF
  // FF 05 07.
  const bool long_run = length >= shortest_coded_run;
  const bool coded = long_run || (value == rle_escape && length > 1);
  const std::size_t size = long_run ? run_code_size : coded ? short_code_size : length;
  if (size > out.size()) return 0;

  if (!coded) {
    for (std::size_t i = 0; i < length; ++i) out[i] = value;
    return size;
  }
  out[0] = out[1] = rle_escape;
  out[2] = static_cast<std::uint8_t>(long_run ? length : length - short_code_bias);
  if (long_run) out[3] = value;
  return size;
}

bool starts_code(byte_view in) {
  return in.size() >= short_code_size && in[0] == rle_escape && in[1] == rle_escape && in[2] != rle_escape;
}

/// How many bytes stand for themselves before the next code, up to `limit`.
std::size_t literal_length(byte_view in, std::size_t limit) {
  // In FF FF FF 05 07 position 0 is rejected because its third byte is FF, and the code is found
  // at position 1.
  for (std::size_t at = 0; at < limit; ++at) {
    const auto* escape = static_cast<const std::uint8_t*>(std::memchr(&in[at], rle_escape, limit - at));
    if (!escape) break;
    at = static_cast<std::size_t>(escape - in.data());
    if (starts_code(in.subspan(at))) return at;
  }
  return limit;
}

rle_result expand_code(byte_view code, byte_span out) {
  const std::size_t count = code[2];
  // The space is checked before the range of the count, so a count of 252 gives bad_count only
  // when `out` has at least 252 bytes left.
  if (count > out.size()) return {.error = rle_error::run_too_long};
  if (count < short_code_bias) {
    const std::size_t length = count + short_code_bias;
    if (length > out.size()) return {.error = rle_error::output_exhausted};
    std::memset(out.data(), rle_escape, length);
    return {.consumed = short_code_size, .produced = length};
  }
  if (count > rle_longest_run) return {.error = rle_error::bad_count};
  if (code.size() < run_code_size) return {.error = rle_error::value_missing};
  std::memset(out.data(), code[3], count);
  return {.consumed = run_code_size, .produced = count};
}

rle_result decode_step(byte_view in, byte_span out) {
  if (starts_code(in)) return expand_code(in, out);
  // This is at least 1, since rle_decode passes views that are not empty and a code at position 0
  // has just been ruled out. The decoding loop depends on that to advance.
  const std::size_t length = literal_length(in, std::min(in.size(), out.size()));
  std::memcpy(out.data(), in.data(), length);
  return {.consumed = length, .produced = length};
}

}  // namespace

std::optional<std::size_t> rle_encode(byte_view in, byte_span out, std::size_t max_run) {
  std::size_t written = 0;
  while (!in.empty()) {
    const std::size_t length = run_length(in, max_run);
    const std::size_t size = write_run(in[0], length, out.subspan(written));
    if (size == 0) return std::nullopt;
    written += size;
    in = in.subspan(length);
  }
  return written;
}

rle_result rle_decode(byte_view in, byte_span out) {
  rle_result total;
  while (total.error == rle_error::none && total.consumed < in.size() && total.produced < out.size()) {
    const rle_result step = decode_step(in.subspan(total.consumed), out.subspan(total.produced));
    // A failed step counts no bytes, so the totals end just before the code that failed.
    total = {total.consumed + step.consumed, total.produced + step.produced, step.error};
  }
  return total;
}

}  // namespace ulvo
