#include "support/sender/lossy_link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sender/probe.h"
#include "support/sender/fields.h"
#include "support/sender/udp_relay.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;
using numbers = std::vector<std::uint32_t>;

numbers sent_through(const link_conditions& conditions, std::uint32_t count, std::chrono::microseconds spacing = 1ms) {
  numbers arrived;
  lossy_link link(conditions, [&](octet_view datagram) { arrived.push_back(field_reader(datagram).u32()); });
  lossy_link::time_point now;
  for (std::uint32_t i = 0; i < count; ++i) link.send(field_writer().u32(i).bytes(), now += spacing);
  link.advance(now + 1h);
  return arrived;
}

TEST(LossyLink, LosesTheAskedShareAndTheSameForOneSeed) {
  const numbers arrived = sent_through({.loss = 0.2}, 10'000);
  EXPECT_NEAR(static_cast<double>(arrived.size()), 8000, 150);
  EXPECT_EQ(sent_through({.loss = 0.2}, 10'000), arrived);
  EXPECT_NE(sent_through(mirrored({.loss = 0.2}), 10'000), arrived);
}

TEST(LossyLink, DropsDuplicatesAndSparesAsTold) {
  EXPECT_EQ(sent_through({.drop_indices = {1, 3}}, 5), (numbers{0, 2, 4}));
  EXPECT_EQ(sent_through({.loss = 1, .spare_first = 2}, 5), (numbers{0, 1}));
  EXPECT_EQ(sent_through({.delay = 5ms, .duplication = 1}, 2), (numbers{0, 0, 1, 1}));

  const numbers after_bursts = sent_through({.burst_chance = 0.01, .burst_length = 7, .spare_first = 1}, 2000);
  EXPECT_LT(after_bursts.size(), 1950u);
  for (std::size_t i = 1; i < after_bursts.size(); ++i) EXPECT_EQ((after_bursts[i] - after_bursts[i - 1] - 1) % 7, 0u);
}

// A path that carries few datagrams, as requests do, would be cut for seconds by a burst of 50 of them.
TEST(LossyLink, ABurstOfATimeLosesWhatComesMeanwhile) {
  for (const auto& [spacing, lost_in_a_burst] : {std::pair{1ms, 40u}, {10ms, 4u}}) {
    SCOPED_TRACE(spacing.count());
    const numbers arrived =
        sent_through({.burst_chance = 0.01, .burst_duration = 40ms, .spare_first = 1}, 2000, spacing);
    EXPECT_LT(arrived.size(), 2000u - lost_in_a_burst);
    for (std::size_t i = 1; i < arrived.size(); ++i) {
      EXPECT_EQ((arrived[i] - arrived[i - 1] - 1) % lost_in_a_burst, 0u) << arrived[i];
    }
  }
}

// Its owner advances it once a tick, and a tick that sends much can run long. What came due meanwhile leaves before the
// next datagram that is sent, and not a tick late.
TEST(LossyLink, DeliversWhatIsDueBeforeEachSend) {
  for (const std::uint64_t spared : {0, 3}) {
    SCOPED_TRACE(spared);
    numbers arrived;
    lossy_link link({.delay = 2ms, .spare_first = spared},
                    [&](octet_view datagram) { arrived.push_back(field_reader(datagram).u32()); });
    const lossy_link::time_point start;
    link.send(field_writer().u32(0).bytes(), start);
    link.send(field_writer().u32(1).bytes(), start + 1ms);
    EXPECT_TRUE(arrived.empty());
    link.send(field_writer().u32(2).bytes(), start + 3ms);
    EXPECT_EQ(arrived, (numbers{0, 1}));
  }
}

TEST(LossyLink, ReordersWithoutLosing) {
  numbers arrived = sent_through({.reordering = 0.3}, 500);
  EXPECT_FALSE(std::ranges::is_sorted(arrived));
  std::ranges::sort(arrived);
  EXPECT_EQ(arrived, sent_through({}, 500));
}

TEST(UdpRelay, CarriesBothWaysAndKeepsWhatItLost) {
  sending::probe client, target;
  const udp_relay relay({.target_port = target.port(),
                         .to_target = {.drop_indices = {0}},
                         .from_target = {.delay = 30ms},
                         .keep_datagrams = true});
  client.send(octets{1, 'Q'}, relay.port());
  client.send(octets{2, 'Q'}, relay.port());
  const auto question = target.take('Q');
  EXPECT_EQ(question.bytes, (octets{2, 'Q'}));

  const auto answered = std::chrono::steady_clock::now();
  target.send(octets{3, 'A'}, question.from);
  EXPECT_EQ(client.take('A').from, relay.port());
  EXPECT_GE(std::chrono::steady_clock::now() - answered, 30ms);
  EXPECT_EQ(relay.to_target().counters.dropped, 1u);
  EXPECT_EQ(relay.to_target().datagrams, (std::vector<octets>{{1, 'Q'}, {2, 'Q'}}));
}

// On a busy machine a stray datagram reached the port at which the target saw the client, and a client in the middle
// of a DTLS handshake took it for the target's plain answer.
TEST(UdpRelay, PassesOnOnlyWhatTheTargetSends) {
  sending::probe client, target, stranger;
  const udp_relay relay({.target_port = target.port(), .keep_datagrams = true});
  client.send(octets{1, 'Q'}, relay.port());
  const auto question = target.take('Q');

  stranger.send(octets{2, 'A'}, question.from);
  target.send(octets{3, 'A'}, question.from);
  EXPECT_EQ(client.take('A').bytes, (octets{3, 'A'}));
  EXPECT_EQ(relay.from_target().datagrams, (std::vector<octets>{{3, 'A'}}));
}

}  // namespace
}  // namespace ulvo::testing
