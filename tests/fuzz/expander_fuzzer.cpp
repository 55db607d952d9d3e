// The input as a compressed payload for the expander; and as a plain one, which must survive compression unchanged.
#include <algorithm>

#include "fuzz/support/fuzz_target.h"
#include "ts/compression/ts_compressor.h"

namespace ulvo::fuzz {
namespace {

constexpr std::size_t header_size = 13;

void expand_every_segment(byte_view segments) {
  while (!segments.empty()) {
    std::size_t consumed = 0;
    const buffer_ptr expanded = ts_compressor::decompress_to_new_buffer(segments, header_size, consumed);
    if (!expanded) return;
    require(consumed > 0 && consumed <= segments.size(), "a segment lies within the payload");
    require(expanded.offset() + expanded.size() <= ts_compressor::buffer_size, "an expanded payload fits a buffer");
    touch(expanded.bytes());
    segments = segments.subspan(consumed);
  }
}

void compress_and_expand(byte_view payload, bool short_runs) {
  const buffer_ptr compressed = ts_compressor(short_runs).compress_to_new_buffer(copy_to_buffer(payload));
  if (!compressed) return;
  const buffer_ptr expanded = ts_compressor::decompress_buffer(compressed);
  require(expanded.bytes().size() == payload.size(), "a compressed payload expands to its size");

  // A null packet comes back in its canonical form.
  bool has_null = false;
  if (ts_is_aligned_for_compression(payload, has_null) && has_null) return;
  require(std::ranges::equal(expanded.bytes(), payload), "a compressed payload expands to its bytes");
}

}  // namespace

void run(byte_view input) {
  expand_every_segment(input);
  for (const bool short_runs : {false, true}) compress_and_expand(input, short_runs);
}

}  // namespace ulvo::fuzz
