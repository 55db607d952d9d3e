#include "failover/packets/packet_marks.h"

#include <algorithm>
#include <ostream>

#include "foundation/time/clock.h"
#include "ts/packet/pcr.h"

namespace ulvo {
namespace {

constexpr int rtp_sequence_bits = 16;
constexpr packet_mark rtp_mark_modulus = packet_mark{1} << (32 + rtp_sequence_bits);

constexpr packet_mark marks_per_pcr_tick = 1'250'000;
constexpr packet_mark ts_mark_modulus = ts_clock_modulus * pcr_ticks_per_base * marks_per_pcr_tick;
constexpr packet_mark marks_per_ms = ticks_90khz_per_second / 1000 * pcr_ticks_per_base * marks_per_pcr_tick;

// The modulus is the same place as 0, and does not read as unclassified.
packet_mark never_zero(packet_mark mark, packet_mark modulus) { return mark == unclassified_mark ? modulus : mark; }

bool rtp_mark_earlier(packet_mark a, packet_mark b) {
  const auto ticks = static_cast<std::int32_t>((a >> rtp_sequence_bits) - (b >> rtp_sequence_bits));
  return ticks != 0 ? ticks < 0 : static_cast<std::int16_t>(a - b) < 0;
}

// How far `b` lies after `a`, from 0 to the modulus.
packet_mark ts_mark_distance(packet_mark a, packet_mark b) {
  // Marks lie below the modulus but for the few that never_zero or the bytes after the last PCR push past it; this
  // spares those below the divisions, which cost the group's thread more than anything else in the comparison.
  if (a < ts_mark_modulus && b < ts_mark_modulus) return b >= a ? b - a : b + ts_mark_modulus - a;
  return (b + ts_mark_modulus - a % ts_mark_modulus) % ts_mark_modulus;
}

bool ts_mark_earlier(packet_mark a, packet_mark b) {
  const packet_mark ahead = ts_mark_distance(a, b);
  return ahead != 0 && ahead < ts_mark_modulus / 2;
}

}  // namespace

packet_mark rtp_mark(std::uint32_t timestamp, std::uint16_t sequence) {
  return never_zero(packet_mark{timestamp} << rtp_sequence_bits | sequence, rtp_mark_modulus);
}

packet_mark ts_content_mark(std::uint64_t pcr_27mhz, std::uint64_t bytes_since_pcr) {
  return never_zero(pcr_27mhz * marks_per_pcr_tick + bytes_since_pcr, ts_mark_modulus);
}

bool mark_earlier(classification_method method, packet_mark a, packet_mark b) {
  if (a == unclassified_mark || b == unclassified_mark) return a < b;
  return method == classification_method::rtp ? rtp_mark_earlier(a, b) : ts_mark_earlier(a, b);
}

std::int64_t stream_ms_between(classification_method method, packet_mark from, packet_mark to) {
  if (method == classification_method::rtp) {
    const auto ticks = static_cast<std::int32_t>((to >> rtp_sequence_bits) - (from >> rtp_sequence_bits));
    return ticks / ticks_90khz_per_ms;
  }
  const packet_mark ahead = ts_mark_distance(from, to);
  return ahead < ts_mark_modulus / 2 ? static_cast<std::int64_t>(ahead / marks_per_ms)
                                     : -static_cast<std::int64_t>((ts_mark_modulus - ahead) / marks_per_ms);
}

mark_relation relate_marks(classification_method method, packet_mark from, packet_mark to) {
  if (method == classification_method::rtp) {
    const bool to_earlier = rtp_mark_earlier(to, from);
    return {.from_earlier = rtp_mark_earlier(from, to),
            .to_earlier = to_earlier,
            .ms_back = to_earlier ? -stream_ms_between(method, from, to) : 0};
  }
  // The distance back is the modulus less the distance ahead, so one distance answers both ways.
  const packet_mark ahead = ts_mark_distance(from, to);
  const bool to_earlier = ahead > ts_mark_modulus / 2;
  return {.from_earlier = ahead != 0 && ahead < ts_mark_modulus / 2,
          .to_earlier = to_earlier,
          .ms_back = to_earlier ? static_cast<std::int64_t>((ts_mark_modulus - ahead) / marks_per_ms) : 0};
}

bool same_marks(const packet_marks& a, const packet_marks& b) {
  return std::ranges::all_of(classifying_methods, [&](classification_method method) { return a[method] == b[method]; });
}

bool marks_earlier(const packet_marks& a, const packet_marks& b) {
  for (const classification_method method : classifying_methods) {
    if (a.is_classified_by(method) && b.is_classified_by(method) && a[method] != b[method]) {
      return mark_earlier(method, a[method], b[method]);
    }
  }
  return false;
}

std::ostream& operator<<(std::ostream& out, const packet_marks& marks) {
  using enum classification_method;
  return out << marks[none] << " | " << marks[rtp] << " | " << marks[ts_content];
}

}  // namespace ulvo
