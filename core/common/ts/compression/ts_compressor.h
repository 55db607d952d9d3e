// Shrinks the payload of a native media packet by leaving out null packets and runs of equal bytes, and expands
// such payloads again; segment.h has the format. An object is used by one thread at a time. Expanding needs none.
#pragma once

#include <cstddef>

#include "foundation/buffer/buffer_slice.h"
#include "ts/compression/compression_gauge.h"
#include "wire/byte_reader.h"

namespace ulvo {

class ts_compressor {
 public:
  /// The most that a payload and the headers in front of it take, compressed or expanded.
  static constexpr std::size_t buffer_size = 1500;

  /// With `short_runs` a run code covers at most 5 bytes instead of 250.
  explicit ts_compressor(bool short_runs = false);

  /// Puts the compressed payload into `out`, behind as much headroom as the input has. False when that would
  /// gain nothing or could not be expanded again: the caller then sends the input as it is.
  bool compress(const buffer_ptr& in, buffer_ptr& out);
  bool compress(const buffer_slice& in, buffer_ptr& out);

  /// Empty where compress gives false.
  buffer_ptr compress_to_new_buffer(const buffer_ptr& in);
  buffer_ptr compress_to_new_buffer(const buffer_slice& in);

  /// Expands the first segment of `in` into `out`, at offset `header_len`. Another may follow at `consumed`.
  static bool decompress(byte_view in, std::size_t header_len, std::size_t& consumed, buffer_ptr& out);

  /// Empty where decompress gives false.
  static buffer_ptr decompress_to_new_buffer(byte_view in, std::size_t header_len, std::size_t& consumed);

  /// The same packet, with the headers in front of the offset, and its one segment expanded. Empty on failure.
  static buffer_ptr decompress_buffer(const buffer_ptr& in);

  /// Whether `in` is nothing but segments that expand, one after another, behind `header_len` bytes.
  static bool is_whole_segments(byte_view in, std::size_t header_len);

  bool helps() const { return gauge_.helps(); }

 private:
  bool compress(byte_view payload, std::size_t headroom, buffer_ptr& out);

  const std::size_t max_run_;
  compression_gauge gauge_;
};

/// Whether the payload is one or more whole packets. If so, `has_null` says whether one is a null packet.
bool ts_is_aligned_for_compression(byte_view payload, bool& has_null);

}  // namespace ulvo
