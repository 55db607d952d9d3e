// The two forms of a segment, of which a compressed payload holds one or several back to back:
//
//   whole buffer   EF FF, then the run-length code of any bytes
//   packets        1 to 7 codes, each FF FF for a null packet, or else bytes 1 and 2 of the packet and the
//                  run-length code of its bytes 3 to 187
//
// The sync byte is never sent, and a null packet comes back as the canonical one.
#pragma once

#include <cstddef>
#include <optional>

#include "wire/byte_writer.h"

namespace ulvo {

/// The encoders give the segment's size; nothing when it does not fit in `out`.
std::optional<std::size_t> encode_whole_buffer_segment(byte_view payload, byte_span out, std::size_t max_run);

/// The format cannot express every sequence of packets. Those that would expand wrongly give nothing too.
std::optional<std::size_t> encode_packet_segment(byte_view packets, byte_span out, std::size_t max_run);

struct expanded_segment {
  std::size_t consumed = 0;
  std::size_t produced = 0;
};

/// Expands the first segment. One of the whole-buffer form ends with the input or after `full_size` bytes.
/// Nothing when it is malformed or `out` cannot hold it.
std::optional<expanded_segment> expand_segment(byte_view in, byte_span out, std::size_t full_size);

}  // namespace ulvo
