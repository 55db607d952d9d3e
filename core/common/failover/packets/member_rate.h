// The stream's rate as one member's own runs from PCR to PCR told it when it delivered a datagram, which the datagram
// carries on to the level: stitching places by the clock with it where the streaks that it aligns hold too few runs.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ulvo {

// In bytes of transport stream per tick of the 27 MHz clock, rounded outward from what the runs measured. Only runs
// that agree within a packet over as long as the clock may run between two datagrams that it places count, and none
// that ended that long before the latest PCR that the member took, nor before the clock last went back.
struct member_rate {
  float slowest = 0;
  float fastest = 0;  // 0 where the member knows no rate.

  bool is_known() const { return fastest > 0; }

  // Six bytes, which a record keeps where its fields leave room: the slowest rate's float, and how many floats up
  // from it the fastest lies, exactly up to 32767 and above that in steps of 256, rounded up, which keeps the bound
  // outward. All zero where no rate is known, or where the spread is too wide to keep: no rate is always sound.
  using packed = std::array<std::uint8_t, 6>;

  static packed pack(member_rate rate) {
    packed bytes{};
    if (!rate.is_known() || !std::isnormal(rate.slowest) || rate.slowest < 0 || !std::isfinite(rate.fastest) ||
        rate.fastest < rate.slowest)
      return bytes;
    const auto from = std::bit_cast<std::uint32_t>(rate.slowest);
    const std::uint32_t spread = std::bit_cast<std::uint32_t>(rate.fastest) - from;
    std::uint16_t kept = 0;
    if (spread <= exact_spread) {
      kept = static_cast<std::uint16_t>(spread);
    } else if (const std::uint32_t steps = (spread + spread_step - 1) / spread_step; steps <= exact_spread) {
      kept = static_cast<std::uint16_t>(stepped | steps);
    } else {
      return bytes;
    }
    std::memcpy(bytes.data(), &from, sizeof from);
    std::memcpy(bytes.data() + sizeof from, &kept, sizeof kept);
    return bytes;
  }

  // Cheaper than unpacking, as where most records are read for the few that carry their own PCR.
  static bool is_known(const packed& bytes) {
    std::uint32_t from = 0;
    std::memcpy(&from, bytes.data(), sizeof from);
    return from != 0;
  }

  static member_rate unpack(const packed& bytes) {
    std::uint32_t from = 0;
    std::uint16_t kept = 0;
    std::memcpy(&from, bytes.data(), sizeof from);
    std::memcpy(&kept, bytes.data() + sizeof from, sizeof kept);
    const std::uint32_t spread = (kept & stepped) != 0 ? (kept & exact_spread) * spread_step : kept;
    const std::uint32_t to = from + spread;
    if (from == 0 || !std::isfinite(std::bit_cast<float>(to))) return {};
    return {.slowest = std::bit_cast<float>(from), .fastest = std::bit_cast<float>(to)};
  }

 private:
  static constexpr std::uint32_t exact_spread = 0x7fff;
  static constexpr std::uint32_t stepped = 0x8000;
  static constexpr std::uint32_t spread_step = 256;
};

}  // namespace ulvo
