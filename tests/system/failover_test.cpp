// Failover groups through the C API, with real senders.
#include <gmock/gmock.h>

#include <array>
#include <optional>
#include <set>

#include "support/fixtures.h"
#include "support/loopback_socket.h"
#include "support/ports.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

constexpr std::int32_t bitrate = 4'000'000;
constexpr std::size_t datagram_size = 1316;
constexpr std::size_t datagrams_per_second = bitrate / 8 / datagram_size;
constexpr std::size_t rtp_header_size = 12;

class two_member_group {
 public:
  two_member_group(std::int32_t mode, std::int32_t latency_ms, const std::int32_t* priorities = nullptr) {
    EXPECT_EQ(ulvo_init_failover_group(&group_, 2, &members_, latency_ms, priorities, 2 * bitrate, mode), ULVO_OK);
    for (const std::size_t index : {0, 1}) ulvo_configure_id(member(index), "test", "");
  }
  ~two_member_group() { EXPECT_EQ(ulvo_delete_failover_group(group_), ULVO_OK); }

  operator ulvo_handle*() const { return group_; }
  ulvo_handle* member(std::size_t index) const { return members_[index]; }

  ulvo_status connect(std::size_t index, const test_sender& sender) const {
    return connect_url(member(index), sender.url() + "?latency=200&latency_mode=static");
  }

  std::array<ulvo_member_statistics, 2> statistics() const {
    std::array<ulvo_member_statistics, 2> entries{};
    EXPECT_EQ(ulvo_query_group_statistics(group_, entries.data(), 2), ULVO_OK);
    return entries;
  }

  // Reads on into `received` until the condition holds.
  [[nodiscard]] bool read_until(auto condition) {
    return wait_until([&] {
      const byte_vector more = read_stream(group_, to_the_end, {.max_silence = {}}).bytes;
      received.insert(received.end(), more.begin(), more.end());
      return condition();
    });
  }

  byte_vector received;

 private:
  ulvo_group_handle* group_ = nullptr;
  ulvo_handle** members_ = nullptr;
};

// Every byte of its stream is `filling`.
sender_settings endless_stream_of(std::uint8_t filling) {
  return {.streams = {{.content = byte_vector(datagram_size, filling), .bitrate = bitrate / 4, .loop = true}}};
}

bool ends_with(const byte_vector& bytes, std::uint8_t last) { return !bytes.empty() && bytes.back() == last; }

// Without RTP headers, and without null packets, of which one is as good as another.
byte_vector media_of(byte_view stream, std::size_t header_size) {
  constexpr std::size_t packet_size = 188;
  byte_vector media;
  for (; stream.size() >= header_size + datagram_size; stream = stream.subspan(header_size + datagram_size)) {
    for (byte_view rest = stream.subspan(header_size, datagram_size); !rest.empty(); rest = rest.subspan(packet_size)) {
      if (rest[1] != 0x1F || rest[2] != 0xFF) media.insert(media.end(), rest.begin(), rest.begin() + packet_size);
    }
  }
  return media;
}

sender_path losing_every_hundredth(std::uint64_t first) {
  return {.drop_payload = [first](std::uint64_t index, std::uint32_t) { return index % 100 == first; }};
}

class HitlessMerging : public ::testing::TestWithParam<ulvo_failover_mode> {
 protected:
  const bool in_rtp = GetParam() == ULVO_FAILOVER_MERGE_RTP;
  const std::size_t header_size = in_rtp ? rtp_header_size : 0;
  const byte_vector content = clip("dense.ts");
  // The senders hold the stream back until both members are connected.
  const sender_settings settings{
      .streams = {{.content = content, .bitrate = bitrate}},
      .media = {.rtp = in_rtp ? std::optional(sender_rtp{}) : std::nullopt, .payload_limit = 0}};
};

TEST_P(HitlessMerging, TwoSendersWithDifferentLossesAndOneKilledGiveTheWholeStream) {
  std::optional<test_sender> first(settings);
  test_sender second(settings);
  two_member_group group(GetParam(), 1000);
  ASSERT_EQ(group.connect(0, *first), ULVO_OK);
  ASSERT_EQ(group.connect(1, second), ULVO_OK);
  first->set_payload_limit(no_payload_limit);
  second.set_payload_limit(no_payload_limit);

  // Only while merging do both have a latency.
  ASSERT_TRUE(
      group.read_until([&] { return group.statistics()[0].latency_ms >= 0 && group.statistics()[1].latency_ms >= 0; }));
  first->set_path(losing_every_hundredth(10));
  second.set_path(losing_every_hundredth(60));
  ASSERT_TRUE(group.read_until([&] { return second.record().dropped_datagrams >= 4; }));
  // What the second has lost stays lost, so that the first supplies it even where the second was chosen throughout;
  // the second's own repair would otherwise mend it once its path is clear.
  const std::uint64_t last_loss = second.record().data_packets;
  second.set_path({.drop_payload = [last_loss](std::uint64_t index, std::uint32_t) {
    return index < last_loss && index % 100 == 60;
  }});
  ASSERT_TRUE(group.read_until([&] { return first->record().data_packets > last_loss + 20; }));
  const std::uint64_t killed_at = first->record().data_packets;
  first.reset();
  ASSERT_TRUE(group.read_until(
      [&] { return group.received.size() / (header_size + datagram_size) > killed_at + datagrams_per_second / 2; }));

  const byte_vector received = media_of(group.received, header_size);
  EXPECT_TRUE(same_bytes(received, byte_view(media_of(content, 0)).first(received.size())));
  EXPECT_GT(group.statistics()[0].packets, 0U);
  EXPECT_GT(group.statistics()[1].packets, 0U);
  EXPECT_GT(query_statistics(group).network.bit_rate, 0U);
}

// Bursts of 1 to 60 datagrams that the members' own repair does not mend, on one path at a time; one of the paths is
// 46 ms slower. Each pair of bursts on the slower path, 97 datagrams apart, falls where the level puts the clip in
// order by content, and where the faster path's copy of the second burst was once taken for sent.
TEST_P(HitlessMerging, BurstsOnOnePathAtATimeCostNothing) {
  using namespace std::chrono_literals;
  test_sender faster(settings);
  test_sender slower(settings);
  const link_conditions later{.delay = 46ms};
  slower.set_path({.to_receiver = later, .from_receiver = later});
  two_member_group group(GetParam(), 1000);
  ASSERT_EQ(group.connect(0, faster), ULVO_OK);
  ASSERT_EQ(group.connect(1, slower), ULVO_OK);
  faster.set_payload_limit(no_payload_limit);
  slower.set_payload_limit(no_payload_limit);
  ASSERT_TRUE(
      group.read_until([&] { return group.statistics()[0].latency_ms >= 0 && group.statistics()[1].latency_ms >= 0; }));

  // Where each burst begins in the clip, and how long it is.
  const struct {
    bool on_slower;
    std::uint64_t from;
    std::uint64_t length;
  } bursts[] = {{true, 1622, 8},   {true, 1719, 26}, {false, 1900, 60}, {true, 2305, 8}, {true, 2402, 26},
                {false, 2600, 33}, {true, 2850, 1},  {true, 3035, 8},   {true, 3132, 26}};
  ASSERT_LT(std::max(faster.record().data_packets, slower.record().data_packets), bursts[0].from);
  std::set<std::uint64_t> faster_loses;
  std::set<std::uint64_t> slower_loses;
  for (const auto& burst : bursts) {
    for (std::uint64_t index = burst.from; index < burst.from + burst.length; ++index)
      (burst.on_slower ? slower_loses : faster_loses).insert(index);
  }
  faster.set_path({.drop_payload = drop_always(faster_loses)});
  slower.set_path({.to_receiver = later, .from_receiver = later, .drop_payload = drop_always(slower_loses)});
  const std::uint64_t past_the_bursts = *slower_loses.rbegin() + 100;
  ASSERT_TRUE(
      group.read_until([&] { return group.received.size() / (header_size + datagram_size) > past_the_bursts; }));

  const byte_vector received = media_of(group.received, header_size);
  EXPECT_TRUE(same_bytes(received, byte_view(media_of(content, 0)).first(received.size())));
  EXPECT_GE(faster.record().dropped_datagrams, faster_loses.size());
  EXPECT_GE(slower.record().dropped_datagrams, slower_loses.size());
}

INSTANTIATE_TEST_SUITE_P(RtpAndPlain, HitlessMerging,
                         ::testing::Values(ULVO_FAILOVER_MERGE_RTP, ULVO_FAILOVER_MERGE_ANY));

TEST(FailoverCalls, ALowerPriorityTakesOverAndAMemberCanConnectAgain) {
  const std::int32_t priorities[] = {2, 1};
  test_sender main(endless_stream_of('m'));
  std::optional<test_sender> backup(endless_stream_of('b'));
  two_member_group group(ULVO_FAILOVER_SWITCH, 500, priorities);
  ASSERT_EQ(group.connect(0, main), ULVO_OK);
  ASSERT_TRUE(group.read_until([&] { return ends_with(group.received, 'm'); }));
  ASSERT_EQ(group.connect(1, *backup), ULVO_OK);
  EXPECT_EQ(read_stream(group.member(0), 1, {.max_silence = {}}).last_status, ULVO_NOT_READY);

  ASSERT_EQ(ulvo_disconnect(group.member(0)), ULVO_OK);
  EXPECT_TRUE(main.wait_for([](const sender_record& seen) { return !seen.disconnect_reasons.empty(); }));
  ASSERT_TRUE(group.read_until([&] { return ends_with(group.received, 'b'); }));

  ASSERT_EQ(group.connect(0, main), ULVO_OK);
  backup.reset();
  ASSERT_TRUE(group.read_until([&] { return ends_with(group.received, 'm'); }));

  // The group is deleted in mid-stream, with packets unread.
  const std::uint64_t packets = group.statistics()[0].packets;
  EXPECT_TRUE(wait_until([&] { return group.statistics()[0].packets > packets + 5; }));
}

TEST(FailoverCalls, AnAcceptingMemberFeedsTheGroupEachTimeItAccepts) {
  two_member_group group(ULVO_FAILOVER_SWITCH, 100);
  const char* const name = "pushed";
  const std::uint64_t no_bitrate = 0;
  ASSERT_EQ(ulvo_configure_channel(group.member(0), &name, &no_bitrate, 1, 0), ULVO_OK);

  for (const std::uint8_t filling : {'1', '2'}) {
    const std::uint16_t port = free_ports();
    ASSERT_EQ(ulvo_accept(group.member(0), port, nullptr, 0, ULVO_ACCEPT_NATIVE), ULVO_OK);
    sender_settings push = endless_stream_of(filling);
    push.push = sender_push{.target = {.port = port}, .latency_ms = 200};
    const test_sender sender(push);
    ASSERT_TRUE(group.read_until([&] { return ends_with(group.received, filling); }));
    ASSERT_EQ(ulvo_disconnect(group.member(0)), ULVO_OK);
  }
  EXPECT_EQ(group.statistics()[1].latency_ms, -1);
  EXPECT_EQ(group.statistics()[1].packets, 0U);
}

TEST(FailoverCalls, TheOutputIsForwardedAndCanStillBeReadInPieces) {
  const byte_vector content = seeded_bytes(20 * datagram_size);
  const test_sender sender({.streams = {{.content = content, .bitrate = bitrate}}});
  loopback_socket target;
  two_member_group group(ULVO_FAILOVER_SWITCH, 500);
  ASSERT_EQ(ulvo_configure_ts_output_stream(group, "localhost", target.socket.local_endpoint().port()), ULVO_OK);
  ASSERT_EQ(group.connect(1, sender), ULVO_OK);

  byte_vector forwarded;
  ASSERT_TRUE(wait_until([&] {
    std::array<std::uint8_t, 1500> room{};
    asio::ip::udp::endpoint from;
    forwarded.insert(forwarded.end(), room.begin(), room.begin() + target.receive(asio::buffer(room), from));
    return forwarded.size() >= content.size();
  }));
  EXPECT_TRUE(same_bytes(forwarded, content));
  EXPECT_TRUE(same_bytes(read_stream(group, content.size(), {.block_size = 1000}).bytes, content));
}

TEST(FailoverCalls, RefuseBadArguments) {
  ulvo_group_handle* unmade = nullptr;
  ulvo_handle** members = nullptr;
  const std::int32_t priorities[] = {1, 2, -1};
  EXPECT_EQ(ulvo_init_failover_group(&unmade, 0, &members, 500, nullptr, bitrate, 0), ULVO_INVALID_PARAMETER);
  EXPECT_EQ(ulvo_init_failover_group(&unmade, 2, &members, 500, nullptr, bitrate, 3), ULVO_INVALID_PARAMETER);
  EXPECT_EQ(ulvo_init_failover_group(&unmade, 3, &members, 500, priorities, bitrate, 2), ULVO_INVALID_PARAMETER);
  EXPECT_EQ(ulvo_init_failover_group(&unmade, 2, nullptr, 500, nullptr, bitrate, 2), ULVO_INVALID_PARAMETER);

  const two_member_group group(ULVO_FAILOVER_MERGE_ANY, -1);
  ulvo_member_statistics entries[3];
  EXPECT_EQ(ulvo_query_group_statistics(group, entries, 3), ULVO_INVALID_PARAMETER);
  EXPECT_EQ(ulvo_query_group_statistics(nullptr, entries, 2), ULVO_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(ulvo_query_group_statistics(group.member(0), entries, 2), ULVO_ERROR_NOT_INITIALIZED);

  const char* const names[] = {"../up", "second"};
  const std::uint64_t bitrates[2] = {};
  EXPECT_EQ(ulvo_configure_channel(group.member(0), names, bitrates, 1, 0), ULVO_ERROR_FAILED);
  EXPECT_EQ(ulvo_configure_channel(group.member(0), names, bitrates, 2, 0), ULVO_ERROR_FAILED);
}

}  // namespace
}  // namespace ulvo::testing
