// The stream's 27 MHz clock as the levels read it: how far it ran between two of its values, and whether two rates
// measured against it agree.
#pragma once

#include <cmath>
#include <cstdint>

#include "failover/packets/stream_position.h"
#include "foundation/time/clock.h"
#include "ts/packet/pcr.h"
#include "ts/packet/ts_header.h"

namespace ulvo {

inline constexpr std::int64_t pcr_modulus_ticks = ts_clock_modulus * pcr_ticks_per_base;
// As long as the clock may run between two datagrams that it places: a jump of the clock takes longer.
inline constexpr std::int64_t recognised_jump_ticks =
    min_recognised_jump_ms * ticks_90khz_per_second / 1000 * pcr_ticks_per_base;

// How far the clock ran from `from` to `to`, negative where it went back: the shorter way round.
constexpr std::int64_t ticks_between(std::int64_t from, std::int64_t to) {
  const std::int64_t ahead = to < from ? to + pcr_modulus_ticks - from : to - from;
  return ahead < pcr_modulus_ticks / 2 ? ahead : ahead - pcr_modulus_ticks;
}

// Two rates in bytes per tick that agree within a packet over `recognised_jump_ticks`.
inline bool rates_agree(double one, double other) {
  return std::abs(one - other) * static_cast<double>(recognised_jump_ticks) < static_cast<double>(ts_packet_size);
}

}  // namespace ulvo
