#include "session/queue/key_check.h"

#include <algorithm>

#include "ts/compression/ts_compressor.h"
#include "ts/packet/ts_header.h"
#include "wire/rtp_header.h"

namespace ulvo {
namespace {

// A transport stream's packets: plain, with a 4-byte time in front, or with 16 or 20 bytes of parity behind.
constexpr std::array<std::size_t, 4> packet_sizes{188, 192, 204, 208};
constexpr std::size_t sync_byte_bits = 8;
// An RTP header in front puts the first sync byte up to this much further in.
constexpr std::size_t header_room = rtp_fixed_header_size;
// Noise has sync bytes at some offset and spacing more often than at one given beforehand: once in 2^10 as often for
// the 840 there are, and once in 2 for those that follow from the payload before.
constexpr std::int32_t bits_for_any_alignment = 10;
constexpr std::int32_t bits_for_expected_alignment = 1;
// A packet's PID is one of at most 64 that came before once in 2^7 for noise, and its counter follows once in 2^3.
// Crediting 7 bits for both leaves room for the packets of a payload among which they are found.
constexpr std::int32_t bits_per_following_counter = 7;
// Noise gives a null packet's PID once in 2^13, and a compressed null packet, two bytes FF at the start of a packet's
// code, once in 2^16. A few bits less again for the packets among which they are found.
constexpr std::int32_t bits_per_null_packet = 10;
constexpr std::int32_t bits_per_compressed_null_packet = 14;

bool is_canonical_null_packet(byte_view packet) {
  static const ts_packet canonical = [] {
    ts_packet written{};
    ts_write_null_packet(written.data());
    return written;
  }();
  return packet.size() >= ts_packet_size && std::ranges::equal(packet.first(ts_packet_size), canonical);
}

}  // namespace

key_check::payload key_check::payload_of(const packet_decoder::result& decoded, std::size_t flags_size,
                                         bool compressed) {
  payload shown{.expanded = compressed};
  if (decoded.packet) shown.bytes = decoded.packet.bytes().subspan(flags_size);
  if (compressed && decoded.deciphered) {
    const std::size_t headroom = decoded.deciphered.offset() + flags_size;
    shown.whole_segments = ts_compressor::is_whole_segments(decoded.deciphered.bytes().subspan(flags_size), headroom);
  }
  return shown;
}

key_check::verdict key_check::judge(const payload& deciphered, std::int64_t now_ms) {
  if (!is_pending()) return verdict_;
  if (judged_++ == 0) first_judged_ms_ = now_ms;
  const std::size_t size = deciphered.bytes ? deciphered.bytes->size() : ts_datagram_size;
  judged_stream_packets_ += static_cast<std::int32_t>(std::max<std::size_t>(1, size / ts_packet_size));
  if (const std::optional<std::int32_t> bits = bits_shown(deciphered); !bits) {
    ++contrary_;
  } else if (*bits >= fitting_bits) {
    ++fitting_;
  } else if ((pooled_bits_ += *bits) >= fitting_bits) {
    ++fitting_;
    pooled_bits_ -= fitting_bits;
  }

  if (fitting_ >= fitting_packets) {
    verdict_ = verdict::fits;
  } else if (judged_ >= judged_packets && judged_stream_packets_ >= judged_stream_packets) {
    verdict_ = verdict::does_not_fit;
  }
  return verdict_;
}

bool key_check::is_overdue(std::int64_t now_ms) const {
  // Payloads that showed neither way, as the first few of a slow stream may, are no grounds for a verdict.
  const bool shown = fitting_ > 0 || contrary_ > 0;
  return is_pending() && shown && now_ms - first_judged_ms_ >= max_wait_ms;
}

key_check::verdict key_check::decide_now() {
  if (is_pending() && judged_ > 0) {
    verdict_ = fitting_ > 0 && fitting_ >= contrary_ ? verdict::fits : verdict::does_not_fit;
  }
  return verdict_;
}

std::optional<std::int32_t> key_check::bits_shown(const payload& deciphered) {
  if (!deciphered.bytes || !deciphered.whole_segments) return std::nullopt;
  const byte_view bytes = *deciphered.bytes;

  std::int32_t sync_bits = 0;
  std::optional<alignment> found;
  if (deciphered.expanded && ts_is_packet_aligned(bytes)) {
    // Packets as the expander writes them, with sync bytes that did not come from the key.
    found = alignment{.packet_size = ts_packet_size, .first = 0, .payload_size = bytes.size()};
  } else {
    found = best_alignment(bytes, sync_bits);
  }
  last_alignment_ = found;
  // Any stretch of a packet's size has a sync byte; there is none only where the stream is cut short, or damaged.
  if (!found) return bytes.size() >= ts_packet_size ? std::nullopt : std::optional<std::int32_t>(0);
  return std::max(sync_bits, 0) + bits_of_packets(bytes, *found, deciphered.expanded);
}

// The offset and spacing at which all sync bytes are found and which shows the most.
std::optional<key_check::alignment> key_check::best_alignment(byte_view bytes, std::int32_t& bits) const {
  std::optional<alignment> best;
  for (const std::size_t packet_size : packet_sizes) {
    for (std::size_t first = 0; first < std::min(packet_size + header_room, bytes.size()); ++first) {
      std::size_t syncs = 0;
      std::size_t at = first;
      for (; at < bytes.size() && bytes[at] == ts_sync_byte; at += packet_size) ++syncs;
      if (at < bytes.size()) continue;

      const alignment candidate{.packet_size = packet_size, .first = first, .payload_size = bytes.size()};
      const auto shown = static_cast<std::int32_t>(syncs * sync_byte_bits) -
                         (is_expected(candidate) ? bits_for_expected_alignment : bits_for_any_alignment);
      if (!best || shown > bits) {
        best = candidate;
        bits = shown;
      }
    }
  }
  return best;
}

// That of the payload before, or where it would be had this payload followed on from it.
bool key_check::is_expected(const alignment& found) const {
  if (!last_alignment_ || last_alignment_->packet_size != found.packet_size) return false;
  const std::size_t size = found.packet_size;
  const std::size_t following = (last_alignment_->first + size - last_alignment_->payload_size % size) % size;
  return found.first == last_alignment_->first || found.first == following;
}

std::int32_t key_check::bits_of_packets(byte_view bytes, const alignment& found, bool expanded) {
  std::int32_t bits = 0;
  for (std::size_t at = found.first; at + ts_header_size <= bytes.size(); at += found.packet_size) {
    const std::uint8_t* const packet = bytes.data() + at;
    const std::uint16_t pid = ts_get_pid(packet);
    if (pid == ts_null_pid) {
      // Its counter means nothing.
      const bool compressed = expanded && is_canonical_null_packet(bytes.subspan(at));
      bits += compressed ? bits_per_compressed_null_packet : bits_per_null_packet;
      continue;
    }
    const std::uint8_t value = ts_get_cc(packet);
    const auto end = counters_.begin() + static_cast<std::ptrdiff_t>(counter_count_);
    const auto known = std::find_if(counters_.begin(), end, [&](const counter& seen) { return seen.pid == pid; });
    if (known == end) {
      if (counter_count_ < max_counters) counters_[counter_count_++] = {.pid = pid, .value = value};
      continue;
    }
    // The next, or the same again, as a packet without payload or a packet sent twice has.
    if (value == known->value || value == ts_next_cc(known->value)) bits += bits_per_following_counter;
    known->value = value;
  }
  return bits;
}

}  // namespace ulvo
