#include "failover/packets/stream_continuity.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

struct packet_shape {
  std::uint16_t pid = ts_null_pid;
  unsigned cc = 0;
  bool payload = true;
};

// Seven packets, stuffing where none is given.
byte_vector datagram(std::initializer_list<packet_shape> packets) {
  byte_vector bytes(ts_datagram_size, 0xFF);
  auto shape = packets.begin();
  for (std::uint8_t* packet : ts_packets(byte_span(bytes))) {
    const packet_shape each = shape != packets.end() ? *shape++ : packet_shape{};
    ts_write_header(packet, each.cc, each.pid, false);
    if (!each.payload) ts_set_adaptation_field_control(packet, ts_control_adaptation_field);
  }
  return bytes;
}

TEST(StreamContinuity, TellsByTheCountersOfThePidsThatBothCarry) {
  const byte_vector earlier = datagram({{.pid = 256, .cc = 14}, {.pid = 256, .cc = 15}, {.pid = 257, .cc = 3}});
  const struct {
    const char* name;
    byte_vector later;
    std::optional<bool> follows;
  } cases[] = {
      {"goes on across the wrap", datagram({{.pid = 256, .cc = 0}, {.pid = 256, .cc = 1}}), true},
      {"every shared PID goes on", datagram({{.pid = 257, .cc = 4}, {.pid = 256, .cc = 0}}), true},
      {"one PID skips", datagram({{.pid = 256, .cc = 0}, {.pid = 257, .cc = 5}}), false},
      {"it came before", datagram({{.pid = 256, .cc = 12}, {.pid = 256, .cc = 13}}), false},
      {"nothing shared", datagram({{.pid = 0, .cc = 4}, {.pid = 4096, .cc = 4}}), std::nullopt},
      {"an adaptation field alone keeps the counter", datagram({{.pid = 256, .cc = 15, .payload = false}}), true},
      {"an adaptation field alone counts up", datagram({{.pid = 256, .cc = 0, .payload = false}}), false},
      {"stuffing", datagram({}), std::nullopt},
  };
  for (const auto& [name, later, follows] : cases) EXPECT_EQ(continues_stream(earlier, later), follows) << name;
}

}  // namespace
}  // namespace ulvo::testing
