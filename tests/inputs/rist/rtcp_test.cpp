// What a RIST receiver says in RTCP, against packets written by hand from RFC 3550 and RFC 4585.
#include <gmock/gmock.h>

#include <map>

#include "inputs/rist/peer_names.h"
#include "inputs/rist/rist_recovery_filter.h"
#include "inputs/rist/round_trip_meter.h"
#include "inputs/rist/rtcp/rtcp_reporter.h"
#include "platform/target.h"
#include "sources/data_source.h"
#include "support/bytes.h"
#include "support/captured_log.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Ge;
using ::testing::IsEmpty;
using ::testing::Le;
using ::testing::SizeIs;

// The SSRC the receiver speaks under. Expected packets below spell it out as AABBCCDD, so a change
// here must be made in those strings too.
constexpr std::uint32_t own_ssrc = 0xAABBCCDD;
constexpr std::uint32_t media_ssrc = 0x1234;

// Type 200 with a length field of 6, so 7 words or 28 bytes. The middle 32 bits of the NTP time
// 01234567 89ABCDEF are 456789AB, which is the value expected as lsr and echoed in the report
// blocks.
const std::string sender_report = "80C8 0006 00001234 0123456789ABCDEF 00000000 00000000 00000000";
// Type 202 with one CNAME item, "a", closed by a zero byte. It carries no time, so a sender known
// only by this has an lsr of 0.
const std::string description = "81CA 0002 00001234 01 01 61 00";

// Endpoints differ only in their port, so the tests can name a sender by a number.
udp_endpoint at_port(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

// A receiver report, our source description, and whatever follows.
byte_vector compound(std::string_view report, std::string_view rest = {}) {
  // The CNAME names the platform, so its length and the packet's length field differ by target. On
  // Linux the name has 21 bytes (0x15), and 8 + 2 + 21 and one zero make 32 bytes, a length field
  // of 7. On Windows it has 23 (0x17), and 33 bytes are filled up to 36, a length field of 8.
  const std::map<std::string_view, std::pair<std::string_view, std::string_view>> by_platform{
      {"Linux 64-bit", {"81CA 0007 AABBCCDD 01 15", "ulvo44584@Linux 64bit"}},
      {"Linux 32-bit", {"81CA 0007 AABBCCDD 01 15", "ulvo44584@Linux 32bit"}},
      {"Windows 64-bit", {"81CA 0008 AABBCCDD 01 17", "ulvo44584@Windows 64bit"}},
      {"Windows 32-bit", {"81CA 0008 AABBCCDD 01 17", "ulvo44584@Windows 32bit"}}};
  // at() throws for a target that is not in the table, so a new platform fails here until its row
  // is added.
  const auto& [header, name] = by_platform.at(platform::target_name);
  byte_vector packet = from_hex(std::string(report).append(header));
  packet.insert(packet.end(), name.begin(), name.end());
  // Adds one to four zeros, never none, because the CNAME needs an end even on a word boundary.
  // With the 8 bytes of an empty report, Linux goes from 39 to 40 and Windows from 41 to 44. This
  // holds only while `report` is made of whole words.
  packet.resize(packet.size() / 4 * 4 + 4);
  for (const std::uint8_t byte : from_hex(rest)) packet.push_back(byte);
  return packet;
}

// Type 201 with a count of 0: a header and our SSRC, with no report block.
byte_vector empty_report(std::string_view rest = {}) { return compound("80C9 0001 AABBCCDD", rest); }

TEST(Rtcp, EndsACnameWithAtLeastOneZeroOnAWordBoundary) {
  const auto item = [](const std::string& text) {
    // Filled with 0xEE, so that a padding byte the writer leaves out shows up in the comparison
    // instead of passing for a zero.
    byte_vector bytes(rtcp_sdes_words(text) * std::size_t{4}, 0xEE);
    byte_writer out(bytes);
    rtcp_write_cname(text, out);
    EXPECT_TRUE(out.ok() && out.remaining() == 0);
    return bytes;
  };
  EXPECT_EQ(item("a"), from_hex("01 01 61 00"));
  // Two bytes of item header and two of text already fill a word, so a whole word of zeros must
  // follow to end the item.
  EXPECT_EQ(item("ab"), from_hex("01 02 6162 00000000"));
  // The length field is one byte, so the text is cut to 255. With the two header bytes that is
  // 257, and the zeros bring it to 260.
  EXPECT_THAT(item(std::string(300, 'a')), SizeIs(260));
}

TEST(Rtcp, NamesOnlyAssignedCodes) {
  EXPECT_EQ(platform_name(2), "Windows 64bit");
  // The codes lie on both sides of each edge: 28 and 100 have names while 29 and 99 between them
  // have not, and 151 has one while 152 has not.
  for (const int code : {-1, 0, 7, 9, 29, 99, 152}) EXPECT_EQ(platform_name(code), "Unknown") << code;
  for (const int code : {12, 28, 100, 151}) EXPECT_NE(platform_name(code), "Unknown") << code;
  for (const int code : {-1, 17, 20, 25, 256}) EXPECT_EQ(application_type_name(code), "Unknown") << code;
  for (const int code : {0, 16, 21, 24, 255}) EXPECT_NE(application_type_name(code), "Unknown") << code;
}

TEST(RtcpSenderTable, TakesInWhatPrecedesAFaultAndRefusesTheDatagram) {
  struct example {
    std::string datagram;
    bool accepted;
    std::optional<std::uint32_t> lsr;  // Nothing if no sender is learnt.
    const char* message;
  };
  // In the accepted rows, a goodbye (203) is passed over and the description after it still
  // teaches the sender, feedback (205) alone teaches nobody, and a sender report without room for
  // its times teaches the sender with an lsr of 0. In the last two rows the fault lies behind a
  // good sender report of 28 bytes, so the sender is kept although the datagram is refused.
  for (const example& each :
       std::vector<example>{{sender_report + description, true, 0x456789AB, "pt=202"},
                            {"81CB 0001 00001234" + description, true, 0, "got unexpected message. pt=203"},
                            {"81CD 0002 00001234 00000000", true, std::nullopt, "got unexpected message. pt=205"},
                            {"80C8 0001 00001234", true, 0, "no room for sender_info"},
                            {"80C8 0006 000012", false, std::nullopt, "packet size error"},
                            {"80C8 0006 00001234 0123456789ABCDEF 00000000", false, std::nullopt, "header size error"},
                            {sender_report + "81CA 0000", false, 0x456789AB, "offset=28"},
                            {sender_report + "41CA 0001 00001234", false, 0x456789AB, "unsupported header version"}}) {
    SCOPED_TRACE(each.datagram);
    // A new log and a new table for each row, so that neither a message nor a sender is left over
    // from the row before.
    const captured_log log;
    rtcp_sender_table table("test");
    EXPECT_EQ(table.handleRTCPPacket(from_hex(each.datagram), at_port(1), at_port(1)), each.accepted);
    // The table is keyed by the address the datagram came from, here port 1. An empty table
    // becomes nullopt, which keeps "no sender" apart from "a sender with an lsr of 0".
    EXPECT_EQ(table.senders().empty() ? std::nullopt : std::optional(table.senders().at(at_port(1)).lsr), each.lsr);
    EXPECT_TRUE(log.contains(each.message));
  }
}

// Strangers who filled the table before the sender came must not keep it out, nor push out the one that is followed.
TEST(RtcpSenderTable, MakesRoomForANewcomerInPlaceOfTheQuietestButTheSparedOne) {
  manual_clock clock;
  rtcp_sender_table table("test");
  const auto hear = [&](std::uint16_t port, const std::optional<udp_endpoint>& spared = std::nullopt) {
    // Each report comes at a time of its own, so there is only one quietest sender.
    clock.advance_ms(10);
    // The origin lies 1000 ports above the address, so the check on port 100 can tell which of the
    // two was stored where.
    table.handleRTCPPacket(from_hex(sender_report), at_port(port), at_port(port + 1000), spared);
  };
  // Fills the table exactly. Port 1 then speaks again, which leaves port 2 as the one heard
  // longest ago, and port 100 takes its place. This relies on max_senders being below 100, or port
  // 100 would be no newcomer.
  for (std::uint16_t port = 1; port <= rtcp_sender_table::max_senders; ++port) hear(port);
  hear(1);
  hear(100);
  EXPECT_THAT(table.senders(), SizeIs(rtcp_sender_table::max_senders));
  EXPECT_FALSE(table.senders().contains(at_port(2))) << "it was the quietest";
  EXPECT_EQ(table.senders().at(at_port(100)).origin, at_port(1100));
  EXPECT_EQ(table.senders().at(at_port(100)).ssrc, 0x1234U);

  // Port 3 is the quietest when this starts, so it would be the first to go if it were not spared.
  // Twice as many newcomers as there are places push out the others, port 1 among them.
  for (std::uint16_t port = 200; port < 200 + 2 * rtcp_sender_table::max_senders; ++port) hear(port, at_port(3));
  EXPECT_THAT(table.senders(), SizeIs(rtcp_sender_table::max_senders));
  EXPECT_TRUE(table.senders().contains(at_port(3)));
  EXPECT_FALSE(table.senders().contains(at_port(1)));
}

// A packet as the transport was given it. Equality compares the fields together, and an
// expectation that leaves out `fixed` also demands that the packet did not go to a fixed port.
struct sent_packet {
  byte_vector bytes;
  std::uint16_t port = 0;
  bool fixed = false;

  bool operator==(const sent_packet&) const = default;
};

// Plays the transport and the clock for one reporter and keeps what it sends. As a base, the clock
// is in place before the reporter is built and outlives it.
class reporter_rig : public manual_clock, private rtcp_transport {
 public:
  // With an rtcp_port of 0 the reporter sends to the addresses it learnt from senders; any other
  // port takes their place.
  explicit reporter_rig(std::uint16_t rtcp_port = 0) : reporter(*this, {.ssrc = own_ssrc, .rtcp_port = rtcp_port}) {}

  // From `port`, which in the main profile is the inner port of a tunnel whose far end is at `origin_port`.
  void hear(const std::string& hex, std::uint16_t port, std::optional<std::uint16_t> origin_port = std::nullopt) {
    // Without an origin port the origin is the sender's own address, as it is when there is no
    // tunnel.
    reporter.handleRTCPPacket(from_hex(hex), at_port(port), at_port(origin_port.value_or(port)), current.rtcp);
  }

  std::vector<sent_packet> tick_after(std::int64_t ms) {
    // One tick at the end of the wait, not one for each period that passed in it. The exchange
    // empties the list, so each expectation sees only the packets of its own step.
    advance_ms(ms);
    reporter.tick(reception, current);
    return std::exchange(sent_, {});
  }

  std::vector<sent_packet> request() {
    // The request is a single byte, 01, and reaches the transport unwrapped, so the tests expect
    // {1}.
    reporter.send_recovery_request(copy_to_buffer(from_hex("01")), current);
    return std::exchange(sent_, {});
  }

  rtcp_reporter reporter;
  reception_state reception;
  // Port 7 is followed from the start, yet periodic reports go out only once something has been
  // heard.
  current_sender current{.address = asio::ip::address_v4::loopback(), .known = true, .rtcp = at_port(7)};

 private:
  bool send_rtcp_to(const buffer_ptr& packet, const udp_endpoint& to, bool fixed) override {
    // Copies the bytes, so the list does not depend on what becomes of the buffer afterwards.
    sent_.push_back({{packet.bytes().begin(), packet.bytes().end()}, to.port(), fixed});
    return true;
  }

  std::vector<sent_packet> sent_;
};

TEST(RtcpReporter, SendsAFullReportEachSecondAndEmptyOnesBetween) {
  reporter_rig rig;
  EXPECT_THAT(rig.tick_after(100), IsEmpty());
  rig.hear(sender_report, 7);
  EXPECT_THAT(rig.tick_after(100), ElementsAre(sent_packet{empty_report(), 7}));

  // 25 of 100 are lost, once parity and retransmissions are set aside.
  rig.reception = {.media_ssrc = media_ssrc,
                   .counters = {.received = 105, .fec = 10, .retransmitted = 20, .lost = 25},
                   .extended_highest_seq = 0x2'0005,
                   .jitter_ms = 9};
  // Received are 105 - 10 - 20 = 75, and with 25 lost that makes 100 expected; 25 of 100 is 64 of
  // 256, or 0x40. The total lost is 0x19. The sender report came at 100 ms and this goes out at
  // 600, so the delay is half a second in units of 1/65536 s, 0x8000.
  const byte_vector first = compound("81C9 0007 AABBCCDD 00001234 40 000019 00020005 00000009 456789AB 00008000");
  EXPECT_THAT(rig.tick_after(400), ElementsAre(sent_packet{first, 7}));
  // In thousandths of a percent, so 100'000 is the whole.
  EXPECT_EQ(rig.reporter.loss_fraction(), 25'000);
  // One millisecond short of a second after the full report, so an empty one goes out. The next
  // tick, 1 ms later, completes the second.
  EXPECT_THAT(rig.tick_after(999), ElementsAre(sent_packet{empty_report(), 7}));

  rig.reception.counters.received += 7;
  rig.reception.counters.lost += 1;
  // Only what is new since the last full report counts for the fraction: 1 lost of 7 + 1 is 32 of
  // 256, or 0x20. The total goes on to 26, 0x1A, and the delay is now 1.5 seconds, 0x18000.
  const byte_vector second = compound("81C9 0007 AABBCCDD 00001234 20 00001A 00020005 00000009 456789AB 00018000");
  EXPECT_THAT(rig.tick_after(1), ElementsAre(sent_packet{second, 7}));

  rig.reception.counters = {.received = 9, .lost = 1};  // The statistics were reset.
  rig.tick_after(1000);
  // The counters fell below the last ones, 112 received and 26 lost, so no difference can be taken
  // from those. The new values count by themselves: 1 lost of 9 + 1 is a tenth.
  EXPECT_EQ(rig.reporter.loss_fraction(), 10'000);

  rig.reception.counters.lost += 5;  // A second that brought nothing but losses.
  const std::vector<sent_packet> all_lost = rig.tick_after(1000);
  ASSERT_THAT(all_lost, SizeIs(1));
  // Byte 12 is the fraction, after 8 bytes of header and own SSRC and 4 of media SSRC. Five lost
  // of five would be 256 of 256, which does not fit a byte and would wrap to 0.
  EXPECT_EQ(all_lost.front().bytes.at(12), 0xFF) << "the whole is the largest fraction, not none";
  EXPECT_EQ(rig.reporter.loss_fraction(), 100'000);
}

// Others in the table get an empty report, which tells them nothing of the stream, and no request.
TEST(RtcpReporter, SendsRequestsAndFullReportsToTheFollowedSenderAlone) {
  reporter_rig rig;
  rig.reception = {.media_ssrc = media_ssrc, .counters = {.received = 10}};
  rig.hear(description, 7);
  // Port 7 has been quiet for five seconds when port 8 speaks. The request still goes to 7, since
  // it follows `current` and not the latest voice.
  rig.advance_ms(5000);
  rig.hear(description, 8);
  EXPECT_THAT(rig.request(), ElementsAre(sent_packet{{1}, 7}));
  const std::vector<sent_packet> reports = rig.tick_after(100);
  ASSERT_THAT(reports, SizeIs(2));
  EXPECT_EQ(reports[0].port, 7);
  EXPECT_EQ(reports[0].bytes.size(), empty_report().size() + 24) << "with its report block";
  EXPECT_EQ(reports[1], (sent_packet{empty_report(), 8}));

  rig.current.reaches_others = false;
  EXPECT_THAT(rig.tick_after(100), ElementsAre(sent_packet{empty_report(), 7}));
  rig.tick_after(4900);
  // Without an address for the followed sender the request is dropped, not sent to port 8 in its
  // place.
  rig.current.rtcp.reset();  // It has fallen silent.
  EXPECT_THAT(rig.request(), IsEmpty());
}

// Through a tunnel, all goes to its far end: before a sender is followed, a stranger who reported from another host
// must not have its reports go to the sender, or a sender's to a stranger.
TEST(RtcpReporter, ThroughATunnelReachesOnlyThoseWhoseRtcpCameFromItsFarEnd) {
  reporter_rig rig;
  rig.current = {};
  // The second number is the far end of the tunnel: port 7 lies behind 9, and both 3000 and 3001
  // lie behind 10. The destination picks entries by that origin, while the reports are still
  // addressed to the inner ports.
  rig.hear(description, 7, 9);
  rig.hear(description, 3000, 10);
  rig.hear(description, 3001, 10);
  rig.current.destination = at_port(9);
  EXPECT_THAT(rig.tick_after(100), ElementsAre(sent_packet{empty_report(), 7}));
  rig.current.destination = at_port(10);
  EXPECT_THAT(rig.tick_after(100), ElementsAre(sent_packet{empty_report(), 3000}, sent_packet{empty_report(), 3001}));
  rig.current.destination.reset();
  EXPECT_THAT(rig.tick_after(100), SizeIs(3)) << "without a tunnel, each is sent to where it reported from";
}

TEST(RtcpReporter, SendsEverythingOnceToAFixedPort) {
  reporter_rig rig(5000);
  // No sender has been heard, but `current` is known, and that is enough for a request to a fixed
  // port. A periodic report needs a sender in the table, so the tick after it sends nothing.
  EXPECT_THAT(rig.request(), ElementsAre(sent_packet{{1}, 5000, true}));
  EXPECT_THAT(rig.tick_after(200), IsEmpty());
  rig.current.known = false;
  EXPECT_THAT(rig.request(), IsEmpty());
  rig.hear(description, 7);
  rig.hear(description, 8);
  // Two senders are in the table, but both reports would go to the same port, so a single one is
  // sent.
  EXPECT_THAT(rig.tick_after(200), ElementsAre(sent_packet{empty_report(), 5000, true}));
}

TEST(RistNack, GroupsSequenceNumbersIntoMasks) {
  byte_vector packet(1500);
  rist_nack_packet_builder builder(own_ssrc, media_ssrc);
  builder.reset(packet);
  // Pushes 3, 19 and so on up to 243. The builder has room before each of the 16 and none after
  // the last.
  for (std::uint32_t group = 0; group < 16; ++group) {
    EXPECT_FALSE(builder.full());
    builder.push(group * 16 + 3);
  }
  EXPECT_TRUE(builder.full());

  builder.reset(packet);  // That packet was never finished.
  // The second 1001 is not counted, which leaves six. In the packet the groups stand in ascending
  // order, though 65535 was pushed first. Bit n of a mask stands for the number n + 1 after the
  // group's first, so 15 after 0 is 0x4000, and 1017, being 17 after 1000, needs a group of its
  // own.
  for (const std::uint32_t sequence : {65535, 0, 15, 1000, 1001, 1001, 1017}) builder.push(sequence);
  EXPECT_EQ(builder.count(), 6U);
  // Taken before finish(), and already the full length, leading report and description included.
  const std::uint32_t size = builder.byte_size();
  builder.finish();
  EXPECT_TRUE(same_bytes(byte_view(packet).first(size),
                         empty_report("81CD 0006 AABBCCDD 00001234  0000 4000  03E8 0001  03F9 0000  FFFF 0000")));
}

// Lists the numbers in the order the iterator gives them, which is that of the packet and not
// sorted.
std::vector<int> named_by(const rist_nack_packet_builder& builder) {
  std::vector<int> sequences;
  for (rist_nack_packet_builder::iterator at(builder); !at.at_end(); at.next()) sequences.push_back(at.get());
  return sequences;
}

TEST(RistNack, ReadsBothKindsAndSkipsOtherPackets) {
  struct example {
    std::string packet;
    int result;
    std::vector<int> sequences;
  };
  // One builder serves all rows, so a row that is refused or skipped must also clear the numbers
  // of the row before.
  rist_nack_packet_builder builder(0, 0);
  // The result is the length of the packet read, or -1. In the first row, mask 8001 after 1000
  // names 1001 and 1016, mask 0002 after 65535 wraps round to 1, and the trailing EEEE is not
  // counted. In the second, each pair is a first number and how many follow it, so FFFE 0002 gives
  // 65534, 65535 and 0. The last two rows claim more than is there, or less than a NACK needs.
  for (const example& each :
       std::vector<example>{{"81CD 0004 00000001 00001234 03E8 8001 FFFF 0002 EEEE", 20, {1000, 1001, 1016, 65535, 1}},
                            {"80CC 0004 00001234 52495354 0007 0000 FFFE 0002", 20, {7, 65534, 65535, 0}},
                            {"80CC 0003 00001234 4F544852 0007 0000", 16, {}},
                            {sender_report, 28, {}},
                            {"80C8 0006 00001234", -1, {}},
                            {"81CD 0001 00000001 00001234 03E8 8001", -1, {}}}) {
    SCOPED_TRACE(each.packet);
    EXPECT_EQ(builder.deserialize(from_hex(each.packet)), each.result);
    EXPECT_EQ(named_by(builder), each.sequences);
    EXPECT_EQ(builder.media_ssrc(), media_ssrc);
    for_each_damaged(from_hex(each.packet), 50, [](byte_view damaged) {
      rist_nack_packet_builder reader(0, 0);
      EXPECT_LE(reader.deserialize(damaged), static_cast<int>(damaged.size()));
    });
  }
  builder.deserialize(from_hex("80CC 0003 00001234 52495354 01F4 0BB8"));
  // The pair asks for 500 and 3000 more, but one range names at most 2048 numbers, so the last is
  // 2547.
  EXPECT_EQ(named_by(builder).back(), 500 + 2047);
}

TEST(RistRecoveryFilter, RepeatsARequestEverMoreSlowly) {
  struct : recovery_filter_handler {
    bool send_recovery_request(const buffer_ptr& request) override {
      // Only number 2 is missing between 1 and 3, so each repeat must name it alone.
      EXPECT_TRUE(same_bytes(request.bytes(), empty_report("81CD 0003 AABBCCDD 00001234 0002 0000")));
      times.push_back(now_ms());
      return true;
    }
    std::vector<std::int64_t> times;
  } sender;
  manual_clock clock;
  rist_recovery_filter filter(&sender, {.latency_ms = 5000, .packet_rate = 100, .sender_ssrc = own_ssrc});
  filter.set_media_ssrc(media_ssrc);
  filter.set_retransmission_interval(50, 0);
  for (const char* packet : {"8021 0001 FFFFFFFF 00001234", "8021 0003 FFFFFFFF 00001234"}) {
    filter.put(copy_to_buffer(from_hex(packet)), 0, now_90khz());
  }
  // One pass each millisecond for 1.5 seconds, well within the latency of 5 seconds, so the
  // missing packet is not given up while the repeats are measured.
  for (std::uint32_t ms = 0; ms < 1500; ++ms, clock.advance_ms(1)) filter.request_retransmissions(ms * 90, now_90khz());

  // Beyond the interval and the back-off come up to 20 ms of spread, and the wait for the next pass.
  ASSERT_GE(sender.times.size(), 8U);
  for (std::size_t repeat = 1; repeat < sender.times.size(); ++repeat) {
    // The gaps grow by 20 ms each time: at least 50 before the second request, 70 before the
    // third, 170 before the eighth.
    const auto least = static_cast<std::int64_t>(50 + 20 * (repeat - 1));
    EXPECT_THAT(sender.times[repeat] - sender.times[repeat - 1], AllOf(Ge(least), Le(least + 30))) << repeat;
  }
}

// A repair that comes after the latency, as when the receiving thread itself was held up for seconds, goes out at once
// with what followed it: the latency, which starts low, would otherwise climb to it one interval a pass.
TEST(RistRecoveryFilter, ReleasesARepairThatCameAfterTheLatencyAtOnce) {
  struct : recovery_filter_handler {
    bool send_recovery_request(const buffer_ptr& /*request*/) override { return true; }
  } sender;
  manual_clock clock;
  rist_recovery_filter filter(&sender, {.latency_ms = 3000, .packet_rate = 100, .sender_ssrc = own_ssrc});
  filter.set_media_ssrc(media_ssrc);
  filter.set_retransmission_interval(10, 0);
  // The sequence number stands at byte 2 of the RTP header; -1 means that the filter had nothing
  // to release.
  const auto sequence_of = [](const recovery_output& out) {
    return out.packet ? reader_at(out.packet.bytes(), 2).u16_be() : -1;
  };
  for (const char* packet : {"8021 0001 00000000 00001234", "8021 0003 00000000 00001234"}) {
    filter.put(copy_to_buffer(from_hex(packet)), 0, now_90khz());
  }
  EXPECT_EQ(sequence_of(filter.get(0, now_90khz())), 1);
  // Number 3 is held back because 2 is missing. The pass that follows asks for 2, so its late
  // arrival answers an open request.
  EXPECT_EQ(sequence_of(filter.get(0, now_90khz())), -1);
  filter.request_retransmissions(0, now_90khz());

  clock.advance_ms(3500);
  const std::uint32_t stream_time = 3500 * ticks_90khz_per_ms;
  // The SSRC is the media SSRC with its lowest bit set, by which RIST marks a retransmission. It
  // arrives 3500 ms in, past the latency of 3000.
  filter.put(copy_to_buffer(from_hex("8021 0002 00000000 00001235")), stream_time, now_90khz());
  EXPECT_EQ(sequence_of(filter.get(stream_time, now_90khz())), 2);
  EXPECT_EQ(sequence_of(filter.get(stream_time, now_90khz())), 3);
}

// An answer that waited in the socket while the receiving thread was held up measures that wait: alone, it sets no
// timing, which would give up every open request as too late; the fastest of the first three is the round trip.
TEST(RoundTripMeter, TakesNoTimingFromALoneSlowAnswer) {
  struct named_source : data_source {
    named_source() : data_source({.name = "path"}) {}
    source_type get_source_type() const override { return source_type::udp; }
  };
  const auto source = std::make_shared<named_source>();
  round_trip_meter meter(*source);
  const std::int64_t second = ticks_90khz_per_second;
  // The first argument is the time the answer took and the second is when it came, both in 90 kHz
  // ticks. Two seconds is the slow answer, and no timing comes of it.
  EXPECT_FALSE(meter.add(2 * second, second));
  EXPECT_FALSE(meter.add(5 * ticks_90khz_per_ms, 2 * second));
  const std::optional<request_timing> timing = meter.add(8 * ticks_90khz_per_ms, 3 * second);
  ASSERT_TRUE(timing);
  EXPECT_EQ(timing->interval_ms, 5U);
  // Half of 5 ms, rounded down.
  EXPECT_EQ(timing->one_way_delay_ms, 2U);
  EXPECT_EQ(meter.rtt_ms(), 5U);
}

}  // namespace
}  // namespace ulvo::testing
