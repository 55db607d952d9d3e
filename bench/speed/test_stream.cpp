/*
 * Makes payloads that carry a number and a time, checks them on arrival and sends them out at a
 * given rate. Writer and reader rely on the same constant pattern: make_payload lays the stamp
 * over it, and read_stamp compares what follows the stamp.
 */
#include "speed/test_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/sender/media/pacer.h"

namespace ulvo::bench {
namespace {

using std::chrono::steady_clock;

constexpr std::size_t ts_packet_size = 188;
constexpr std::array<std::uint8_t, 4> ts_header{0x47, 0x01, 0x00, 0x10};
constexpr std::size_t stamp_offset = ts_header.size();
constexpr std::size_t stamp_end = stamp_offset + sizeof(payload_stamp);

// A payload is 7 packets of 188 bytes, each with the header in front. Other bytes hold the low
// byte of their offset, so offset 300 holds 300 - 256 = 44.
constexpr payload unstamped = [] {
  payload bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t place = i % ts_packet_size;
    bytes[i] = place < ts_header.size() ? ts_header[place] : static_cast<std::uint8_t>(i);
  }
  return bytes;
}();

}  // namespace

payload make_payload(std::uint64_t index) {
  const payload_stamp stamp{.index = index, .sent = steady_clock::now()};
  payload bytes = unstamped;
  std::memcpy(&bytes[stamp_offset], &stamp, sizeof stamp);
  return bytes;
}

payload_stamp read_stamp(std::span<const std::uint8_t, payload_size> bytes) {
  // The comparison starts after the stamp, whose contents differ from payload to payload.
  if (!std::equal(bytes.begin() + stamp_end, bytes.end(), unstamped.begin() + stamp_end)) {
    throw std::runtime_error("a payload arrived damaged");
  }
  payload_stamp stamp;
  std::memcpy(&stamp, &bytes[stamp_offset], sizeof stamp);
  return stamp;
}

void send_paced(std::uint64_t bitrate, const std::function<void(const payload&)>& send) {
  testing::sending::pacer pacer;
  for (std::uint64_t index = 0;; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    // The time is read once per wake-up, so the inner loop sends what is due by then and does not
    // chase a moving clock. Numbers rise without gaps, which lets the meter take a missing one as
    // lost.
    for (const auto now = steady_clock::now(); pacer.due(now); pacer.sent(payload_size, static_cast<double>(bitrate))) {
      send(make_payload(index++));
    }
  }
}

}  // namespace ulvo::bench
