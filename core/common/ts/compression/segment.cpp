/*
 * Packs transport stream data into segments of two forms and unpacks them again. One form is a
 * prefix followed by the run-length code of the whole buffer; the other codes packet by packet,
 * dropping sync bytes and shrinking null packets to two bytes. The first two bytes of a segment
 * decide which form the decoder assumes, so the packet encoder refuses output that would be
 * misread. Unpacking reports the input used, which tells the caller where the following data
 * starts.
 */
#include "ts/compression/segment.h"

#include <algorithm>
#include <array>

#include "ts/compression/run_length.h"
#include "ts/packet/ts_header.h"

namespace ulvo {
namespace {

using marker = std::array<std::uint8_t, 2>;
constexpr marker whole_buffer_prefix{0xEF, 0xFF};
constexpr marker null_packet_code{0xFF, 0xFF};

constexpr std::size_t pid_bytes_offset = 1;
constexpr std::size_t pid_bytes_size = 2;
constexpr std::size_t body_offset = pid_bytes_offset + pid_bytes_size;

bool starts_with(byte_view bytes, const marker& start) {
  return bytes.size() >= start.size() && bytes[0] == start[0] && bytes[1] == start[1];
}

/// Appends the run-length code of `in` and gives it; empty, with `out` failed, when it does not fit.
byte_view append_code(byte_writer& out, byte_span room, byte_view in, std::size_t max_run) {
  // The code is written straight into the writer's buffer and then claimed with reserve, so `room`
  // must be the span that `out` was made with.
  const auto size = rle_encode(in, room.subspan(out.position()), max_run);
  if (!size) out.fail();
  return out.reserve(size.value_or(0));
}

/// Whether the code of `bytes` ends in an FF that stands for itself.
bool ends_in_lone_escape(byte_view bytes, std::size_t max_run) {
  const auto before_run = std::find_if(bytes.rbegin(), bytes.rend(), [](auto byte) { return byte != rle_escape; });
  // The encoder cuts a run from its front, so the remainder is what comes last. With `max_run`
  // 100, 101 trailing FF become one coded run and one plain FF.
  return static_cast<std::size_t>(before_run - bytes.rbegin()) % max_run == 1;
}

bool starts_with_lone_escape(byte_view code) {
  return code.size() > 1 && code[0] == rle_escape && code[1] != rle_escape;
}

std::optional<expanded_segment> expand_whole_buffer(byte_view in, byte_span out, std::size_t full_size) {
  const byte_view code = in.subspan(whole_buffer_prefix.size());
  const rle_result result = rle_decode(code, out.first(std::min(out.size(), full_size)));
  // Input may be left over only once `full_size` bytes exist. If `out` is smaller and fills up
  // first, the segment fails; code that simply ends early is accepted with fewer bytes.
  const bool cut_short = result.consumed < code.size() && result.produced < full_size;
  if (result.error != rle_error::none || cut_short) return std::nullopt;
  return expanded_segment{.consumed = whole_buffer_prefix.size() + result.consumed, .produced = result.produced};
}

/// Gives the input bytes used.
std::optional<std::size_t> expand_packet(byte_view in, byte_span packet) {
  if (starts_with(in, null_packet_code)) {
    ts_write_null_packet(packet.data());
    return null_packet_code.size();
  }
  ts_set_sync_byte(packet.data());
  const byte_span rest = packet.subspan(pid_bytes_offset);
  const rle_result result = rle_decode(in, rest);
  // Decoding stops when the packet is full, so the bytes consumed lead exactly to the next packet.
  // A packet whose code ends early is an error.
  if (result.error != rle_error::none || result.produced != rest.size()) return std::nullopt;
  return result.consumed;
}

std::optional<expanded_segment> expand_packets(byte_view in, byte_span out) {
  expanded_segment segment;
  while (segment.consumed < in.size() && segment.produced < ts_datagram_size) {
    if (out.size() < segment.produced + ts_packet_size) return std::nullopt;
    const auto used = expand_packet(in.subspan(segment.consumed), out.subspan(segment.produced, ts_packet_size));
    if (!used) return std::nullopt;
    segment.consumed += *used;
    segment.produced += ts_packet_size;
  }
  return segment;
}

}  // namespace

std::optional<std::size_t> encode_whole_buffer_segment(byte_view payload, byte_span out, std::size_t max_run) {
  byte_writer segment(out);
  segment.bytes(whole_buffer_prefix);
  append_code(segment, out, payload, max_run);
  if (!segment.ok()) return std::nullopt;
  return segment.position();
}

std::optional<std::size_t> encode_packet_segment(byte_view packets, byte_span out, std::size_t max_run) {
  byte_writer segment(out);
  bool after_lone_escape = false;
  for (const std::uint8_t* packet : ts_packets(packets)) {
    // Only the presence of a null packet is sent, not its contents. An ordinary packet cannot be
    // mistaken for this code, because two PID bytes of FF FF would themselves mean the null PID.
    if (ts_get_pid(packet) == ts_null_pid) {
      segment.bytes(null_packet_code);
      after_lone_escape = false;
      continue;
    }
    const byte_view pid_bytes(packet + pid_bytes_offset, pid_bytes_size);
    const byte_view body(packet + body_offset, ts_packet_size - body_offset);
    segment.bytes(pid_bytes);
    // With `max_run` of at least 184, PID bytes 01 00 and a body of 10 followed by 184 zeros
    // become 01 00 10 FF FF B8 00, seven bytes in all.
    const byte_view code = append_code(segment, out, body, max_run);

    // The PID bytes go out uncoded but pass through the decoder, which takes any two FF in a row for a code.
    if (after_lone_escape && pid_bytes.front() == rle_escape) return std::nullopt;
    // A body that starts with a coded run is harmless here: in FF FF FF n the first FF stands for
    // itself. A plain FF followed by another value would complete a false code.
    if (pid_bytes.back() == rle_escape && starts_with_lone_escape(code)) return std::nullopt;
    after_lone_escape = ends_in_lone_escape(body, max_run);
  }
  // A first packet whose PID bytes are EF FF would be expanded as a whole buffer.
  if (!segment.ok() || starts_with(segment.written(), whole_buffer_prefix)) return std::nullopt;
  return segment.position();
}

std::optional<expanded_segment> expand_segment(byte_view in, byte_span out, std::size_t full_size) {
  return starts_with(in, whole_buffer_prefix) ? expand_whole_buffer(in, out, full_size) : expand_packets(in, out);
}

}  // namespace ulvo
