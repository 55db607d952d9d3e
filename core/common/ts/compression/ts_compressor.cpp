/*
 * Turns a payload into one segment and expands segments again, leaving the byte codes to
 * segment.h. Compressing picks the packet form for an aligned payload and the whole-buffer form
 * for the rest, and gives the encoder too little room to succeed without a gain. Both directions
 * first open the output as an empty payload behind the headroom and set its size only on success.
 * The gauge carries over from one payload to the next.
 */
#include "ts/compression/ts_compressor.h"

#include <algorithm>
#include <array>
#include <optional>

#include "ts/compression/run_length.h"
#include "ts/compression/segment.h"
#include "ts/packet/ts_header.h"

namespace ulvo {
namespace {

constexpr std::size_t short_run_length = 5;

// Eight packets of 188 bytes take 1504 bytes, more than the 1500 of a buffer, so an aligned
// payload that passes the size check in compress has at most the 7 that the packet form allows.
static_assert(ts_compressor::buffer_size < ts_datagram_size + ts_packet_size,
              "a payload that fits a buffer has no more packets than a segment may");

/// Makes `out` an empty payload behind `headroom`, and gives the bytes that may be written there.
std::optional<byte_span> open_payload(buffer_ptr& out, std::size_t headroom) {
  if (!out) return std::nullopt;
  const std::size_t end = std::min<std::size_t>(out.capacity(), ts_compressor::buffer_size);
  // Keeps the unsigned subtraction below from wrapping, and the one in decompress too, as `end` is
  // at most buffer_size.
  if (headroom > end) return std::nullopt;
  out.set_offset(headroom);
  out.set_size(0);
  return out.room().first(end - headroom);
}

}  // namespace

bool ts_is_aligned_for_compression(byte_view payload, bool& has_null) {
  if (payload.empty() || !ts_is_packet_aligned(payload)) return false;
  has_null = std::ranges::any_of(ts_packets(payload), [](auto* packet) { return ts_get_pid(packet) == ts_null_pid; });
  return true;
}

ts_compressor::ts_compressor(bool short_runs) : max_run_(short_runs ? short_run_length : rle_longest_run) {}

bool ts_compressor::compress(const buffer_ptr& in, buffer_ptr& out) { return compress(in.bytes(), in.offset(), out); }

bool ts_compressor::compress(const buffer_slice& in, buffer_ptr& out) {
  return compress(in.bytes(), in.consumed(), out);
}

bool ts_compressor::compress(byte_view payload, std::size_t headroom, buffer_ptr& out) {
  if (payload.empty() || headroom + payload.size() > buffer_size) return false;
  const std::optional<byte_span> room = open_payload(out, headroom);
  if (!room) return false;
  // One byte short of the payload, so an encoder that succeeds has saved something: 1316 bytes
  // must fit in 1315. The subtraction relies on the check for an empty payload.
  const byte_span gainful_room = room->first(std::min(room->size(), payload.size() - 1));

  std::optional<std::size_t> size;
  if (bool has_null = false; !ts_is_aligned_for_compression(payload, has_null)) {
    size = encode_whole_buffer_segment(payload, gainful_room, max_run_);
  } else if (has_null || gauge_.should_try()) {
    // A failed attempt goes into the gauge as a result of full size, that is, no gain.
    size = encode_packet_segment(payload, gainful_room, max_run_);
    // Null packets always shrink, so they say nothing about the rest of the stream.
    if (!has_null) gauge_.update_stats(size.value_or(payload.size()), payload.size());
  }
  if (size) out.set_size(*size);
  return size.has_value();
}

buffer_ptr ts_compressor::compress_to_new_buffer(const buffer_ptr& in) {
  return compress_to_new_buffer(buffer_slice(in));
}

buffer_ptr ts_compressor::compress_to_new_buffer(const buffer_slice& in) {
  buffer_ptr out = make_buffer(buffer_size);
  return compress(in, out) ? out : buffer_ptr();
}

bool ts_compressor::decompress(byte_view in, std::size_t header_len, std::size_t& consumed, buffer_ptr& out) {
  const std::optional<byte_span> room = open_payload(out, header_len);
  if (!room) return false;
  const auto segment = expand_segment(in, *room, buffer_size - header_len);
  if (!segment) return false;
  consumed = segment->consumed;
  out.set_size(segment->produced);
  return true;
}

buffer_ptr ts_compressor::decompress_to_new_buffer(byte_view in, std::size_t header_len, std::size_t& consumed) {
  buffer_ptr out = make_buffer(buffer_size);
  return decompress(in, header_len, consumed, out) ? out : buffer_ptr();
}

buffer_ptr ts_compressor::decompress_buffer(const buffer_ptr& in) {
  if (!in) return {};
  std::size_t consumed = 0;
  buffer_ptr out = decompress_to_new_buffer(in.bytes(), in.offset(), consumed);
  // The new payload was opened at the offset of `in`, so both headrooms have the same length.
  if (out) std::ranges::copy(in.headroom(), out.headroom().begin());
  return out;
}

bool ts_compressor::is_whole_segments(byte_view in, std::size_t header_len) {
  if (in.empty() || header_len > buffer_size) return false;
  std::array<std::uint8_t, buffer_size> scratch{};
  // Each segment expands over the one before, since only the sizes matter here.
  const byte_span room = std::span(scratch).first(buffer_size - header_len);
  while (!in.empty()) {
    const std::optional<expanded_segment> segment = expand_segment(in, room, room.size());
    // A segment that consumed nothing would keep the loop going for ever.
    if (!segment || segment->consumed == 0 || segment->consumed > in.size()) return false;
    in = in.subspan(segment->consumed);
  }
  return true;
}

}  // namespace ulvo
