// A mark is a datagram's place in its stream, worked out from its content, so that it is the same in every copy
// of the stream. Each classification method gives its own. The clocks that marks are made of wrap, so marks are
// compared as serial numbers (RFC 1982), never with <.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "foundation/time/clock.h"
#include "ts/packet/pcr.h"

namespace ulvo {

enum class classification_method { none = 0, rtp = 1, ts_content = 2 };

// A plain array, for the compiler folds the elements of one into the loops over it that it unrolls, as every loop over
// these is, where it reads those of a std::array from memory each time.
inline constexpr classification_method classifying_methods[]{classification_method::rtp,
                                                             classification_method::ts_content};

using packet_mark = std::uint64_t;

inline constexpr packet_mark unclassified_mark = 0;
// Stands under classification_method::none in a packet that could not be decoded.
inline constexpr packet_mark black_box_mark = ~packet_mark{0};

// Neither ever gives unclassified_mark.
packet_mark rtp_mark(std::uint32_t timestamp, std::uint16_t sequence);
inline packet_mark ts_content_mark(std::uint64_t pcr_27mhz, std::uint64_t bytes_since_pcr);

// How many milliseconds of the stream's clock lie from one mark to the other: negative when `to` is the earlier.
// By the time stamp for RTP, and by the PCR for content marks. Neither may be unclassified_mark.
std::int64_t stream_ms_between(classification_method method, packet_mark from, packet_mark to);

// How marks are made. Below are the comparisons that the group runs on every queued packet on every pass, which are
// inline for that.
inline constexpr int rtp_sequence_bits = 16;
inline constexpr packet_mark rtp_mark_modulus = packet_mark{1} << (32 + rtp_sequence_bits);
inline constexpr packet_mark marks_per_pcr_tick = 1'250'000;
inline constexpr packet_mark ts_mark_modulus = ts_clock_modulus * pcr_ticks_per_base * marks_per_pcr_tick;
inline constexpr packet_mark marks_per_ms = ticks_90khz_per_second / 1000 * pcr_ticks_per_base * marks_per_pcr_tick;

// Inline, for a member's classifier makes one for every datagram: out of line its few instructions took two lines of
// the instruction cache of their own. The modulus is the same place as 0, and does not read as unclassified.
inline packet_mark ts_content_mark(std::uint64_t pcr_27mhz, std::uint64_t bytes_since_pcr) {
  const packet_mark mark = pcr_27mhz * marks_per_pcr_tick + bytes_since_pcr;
  return mark == unclassified_mark ? ts_mark_modulus : mark;
}

inline bool rtp_mark_earlier(packet_mark a, packet_mark b) {
  const auto ticks = static_cast<std::int32_t>((a >> rtp_sequence_bits) - (b >> rtp_sequence_bits));
  return ticks != 0 ? ticks < 0 : static_cast<std::int16_t>(a - b) < 0;
}

// How far content mark `b` lies after `a`, from 0 to the modulus.
inline packet_mark ts_mark_distance(packet_mark a, packet_mark b) {
  // Marks lie below the modulus but for the few that never_zero or the bytes after the last PCR push past it; this
  // spares those below the divisions, which the compiler then keeps out of the way of the comparisons that inline it.
  if (a < ts_mark_modulus && b < ts_mark_modulus) [[likely]]
    return b >= a ? b - a : b + ts_mark_modulus - a;
  return (b + ts_mark_modulus - a % ts_mark_modulus) % ts_mark_modulus;
}

// The PCR that a content mark counts from.
inline packet_mark pcr_of_mark(packet_mark mark) { return mark / marks_per_pcr_tick; }

// unclassified_mark is earlier than every real mark.
inline bool mark_earlier(classification_method method, packet_mark a, packet_mark b) {
  if (a == unclassified_mark || b == unclassified_mark) return a < b;
  if (method == classification_method::rtp) return rtp_mark_earlier(a, b);
  const packet_mark ahead = ts_mark_distance(a, b);
  return ahead != 0 && ahead < ts_mark_modulus / 2;
}

// Which of two marks is the earlier, and by how much where it is `to`, worked out together. Neither may be
// unclassified_mark.
struct mark_relation {
  bool from_earlier = false;  // mark_earlier(method, from, to)
  bool to_earlier = false;    // mark_earlier(method, to, from)
  std::int64_t ms_back = 0;   // Where `to` is the earlier, -stream_ms_between(method, from, to); else 0.
};

inline mark_relation relate_marks(classification_method method, packet_mark from, packet_mark to) {
  if (method == classification_method::rtp) {
    const bool to_earlier = rtp_mark_earlier(to, from);
    // As stream_ms_between does, here so that no call is made.
    const auto ticks = static_cast<std::int32_t>((to >> rtp_sequence_bits) - (from >> rtp_sequence_bits));
    return {.from_earlier = rtp_mark_earlier(from, to),
            .to_earlier = to_earlier,
            .ms_back = to_earlier ? -(ticks / ticks_90khz_per_ms) : 0};
  }
  // The distance back is the modulus less the distance ahead, so one distance answers both ways.
  const packet_mark ahead = ts_mark_distance(from, to);
  const bool to_earlier = ahead > ts_mark_modulus / 2;
  return {.from_earlier = ahead != 0 && ahead < ts_mark_modulus / 2,
          .to_earlier = to_earlier,
          .ms_back = to_earlier ? static_cast<std::int64_t>((ts_mark_modulus - ahead) / marks_per_ms) : 0};
}

class packet_marks {
 public:
  packet_mark& operator[](classification_method method) { return marks_[static_cast<std::size_t>(method)]; }
  packet_mark operator[](classification_method method) const { return marks_[static_cast<std::size_t>(method)]; }

  bool is_classified_by(classification_method method) const { return (*this)[method] != unclassified_mark; }
  bool is_classified() const {
    return is_classified_by(classification_method::rtp) || is_classified_by(classification_method::ts_content);
  }
  bool is_black_box() const { return (*this)[classification_method::none] == black_box_mark; }

 private:
  std::array<packet_mark, 3> marks_{};
};

// In line: the level asks it of nearly every packet that it looks at.
inline bool same_marks(const packet_marks& a, const packet_marks& b) {
  return std::ranges::all_of(classifying_methods, [&](classification_method method) { return a[method] == b[method]; });
}
// The first method that classified both and tells them apart decides.
bool marks_earlier(const packet_marks& a, const packet_marks& b);

std::ostream& operator<<(std::ostream& out, const packet_marks& marks);

}  // namespace ulvo
