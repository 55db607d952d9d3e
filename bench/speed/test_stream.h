// The stream that every receiver is measured with: transport-stream payloads that tell their number and their age.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace ulvo::bench {

inline constexpr std::size_t payload_size = 1316;
using payload = std::array<std::uint8_t, payload_size>;

struct payload_stamp {
  std::uint64_t index = 0;
  std::chrono::steady_clock::time_point sent{};  // The clock is the same in all processes.
};

// Stamped with the present time.
payload make_payload(std::uint64_t index);

// Throws unless the bytes are those of a payload.
payload_stamp read_stamp(std::span<const std::uint8_t, payload_size> bytes);

// Hands over the payloads that are due, once a millisecond.
[[noreturn]] void send_paced(std::uint64_t bitrate, const std::function<void(const payload&)>& send);

}  // namespace ulvo::bench
