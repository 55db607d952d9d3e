#include "failover/packets/stream_continuity.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "failover/packets/stream_position.h"
#include "failover/stitching/first_datagrams.h"
#include "failover/stitching/sent_seams.h"

#include "support/bytes.h"
#include "ts/packet/adaptation_field.h"
#include "ts/packet/pcr.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

struct packet_shape {
  std::uint16_t pid = ts_null_pid;
  unsigned cc = 0;
  bool payload = true;
  std::optional<std::int64_t> pcr_ms;  // Only in a packet without payload.
  bool discontinuity = false;
};

// Seven packets, stuffing where none is given.
byte_vector datagram(std::initializer_list<packet_shape> packets) {
  byte_vector bytes(ts_datagram_size, 0xFF);
  auto shape = packets.begin();
  for (std::uint8_t* packet : ts_packets(byte_span(bytes))) {
    const packet_shape each = shape != packets.end() ? *shape++ : packet_shape{};
    ts_write_header(packet, each.cc, each.pid, false);
    if (each.payload) continue;
    ts_set_adaptation_field_control(packet, ts_control_adaptation_field);
    packet[ts_header_size] = af_max_length;
    packet[ts_header_size + 1] = 0;
    if (each.pcr_ms) ts_af_set_pcr(ts_adaptation_field(packet), *each.pcr_ms * 27'000);
    if (each.discontinuity) ts_af_set_discontinuity(ts_adaptation_field(packet));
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

// Packets without payload keep the counter, so two datagrams that carry only such packets of a PID go on into each
// other by it either way round; where they carry the clock reference, only the way it runs.
TEST(StreamContinuity, TellsPacketsWithoutPayloadApartByTheirClockReferences) {
  const byte_vector earlier =
      datagram({{.pid = 256, .cc = 8}, {.pid = 256, .cc = 8, .payload = false, .pcr_ms = 9380}});
  const struct {
    const char* name;
    byte_vector later;
    std::optional<bool> follows;
  } cases[] = {
      {"the clock runs on", datagram({{.pid = 256, .cc = 8, .payload = false, .pcr_ms = 9400}}), true},
      {"the clock goes back", datagram({{.pid = 256, .cc = 8, .payload = false, .pcr_ms = 9360}}), false},
      {"back across its wrap", datagram({{.pid = 256, .cc = 8, .payload = false, .pcr_ms = 95'000'000}}), false},
      {"the jump is announced",
       datagram({{.pid = 256, .cc = 8, .payload = false, .pcr_ms = 9360, .discontinuity = true}}), true},
      {"no clock to compare", datagram({{.pid = 256, .cc = 8, .payload = false}}), true},
      {"a packet with payload counts on", datagram({{.pid = 256, .cc = 9}}), true},
  };
  for (const auto& [name, later, follows] : cases) EXPECT_EQ(continues_stream(earlier, later), follows) << name;
  // The clock wraps: a reference just past it runs on from one just before.
  const std::int64_t wrap_ms = ts_clock_modulus / 90;
  EXPECT_EQ(continues_stream(datagram({{.pid = 256, .cc = 3, .payload = false, .pcr_ms = wrap_ms - 10}}),
                             datagram({{.pid = 256, .cc = 3, .payload = false, .pcr_ms = 10}})),
            true);
}

// Where a datagram does not go on from the one before it, the PIDs that break tell what lay between the two, and a
// datagram that goes on from the one before on such a PID lies there.
TEST(StreamContinuity, NamesThePidsThatBreakAndWhereEachGoesOn) {
  const byte_vector earlier = datagram({{.pid = 256, .cc = 14}, {.pid = 256, .cc = 15}, {.pid = 257, .cc = 3}});
  const struct {
    const char* name;
    byte_vector later;
    std::vector<std::uint16_t> broken;
  } cases[] = {
      {"both go on", datagram({{.pid = 257, .cc = 4}, {.pid = 256, .cc = 0}}), {}},
      {"one skips", datagram({{.pid = 256, .cc = 3}, {.pid = 257, .cc = 4}}), {256}},
      {"both skip", datagram({{.pid = 257, .cc = 9}, {.pid = 256, .cc = 2}}), {257, 256}},
      {"by its first packet only", datagram({{.pid = 256, .cc = 0}, {.pid = 256, .cc = 9}}), {}},
      {"nothing shared", datagram({{.pid = 300, .cc = 4}}), {}},
  };
  for (const auto& [name, later, broken] : cases) {
    const pid_list found = pids_broken_between(earlier, later);
    EXPECT_EQ(
        std::vector<std::uint16_t>(found.pids.begin(), found.pids.begin() + static_cast<std::ptrdiff_t>(found.size)),
        broken)
        << name;
  }
  EXPECT_EQ(last_counter(earlier, 256), 15);
  EXPECT_EQ(last_counter(earlier, 300), std::nullopt);
  EXPECT_EQ(goes_on_from(15, datagram({{.pid = 257, .cc = 8}, {.pid = 256, .cc = 0}}), 256), true);
  EXPECT_EQ(goes_on_from(14, datagram({{.pid = 256, .cc = 0}}), 256), false);
  EXPECT_EQ(goes_on_from(15, datagram({{.pid = 256, .cc = 15, .payload = false}}), 256), true);
  EXPECT_EQ(goes_on_from(15, datagram({{.pid = 257, .cc = 0}}), 256), std::nullopt);
}

// What the counters of a later datagram skip from where an earlier left off lies between the two: at least that many
// packets with payload of the PID, the most of any PID that both carry. One without payload repeats the counter.
TEST(StreamContinuity, CountsThePacketsWithPayloadThatTheCountersSkipBetweenTwoDatagrams) {
  const byte_vector earlier = datagram({{.pid = 256, .cc = 14}, {.pid = 256, .cc = 15}, {.pid = 257, .cc = 3}});
  const struct {
    const char* name;
    byte_vector later;
    std::size_t skipped;
  } cases[] = {
      {"goes on", datagram({{.pid = 256, .cc = 0}, {.pid = 257, .cc = 4}}), 0},
      {"across the wrap", datagram({{.pid = 256, .cc = 2}, {.pid = 257, .cc = 4}}), 2},
      {"the most of the two PIDs", datagram({{.pid = 257, .cc = 9}, {.pid = 256, .cc = 1}}), 5},
      {"by its first packet of the PID", datagram({{.pid = 256, .cc = 3}, {.pid = 256, .cc = 9}}), 3},
      {"came round", datagram({{.pid = 256, .cc = 14}}), 14},
      {"without payload", datagram({{.pid = 256, .cc = 4, .payload = false}}), 5},
      {"nothing shared", datagram({{.pid = 300, .cc = 9}}), 0},
  };
  for (const auto& [name, later, skipped] : cases) EXPECT_EQ(payloads_skipped(earlier, later), skipped) << name;
}

// A datagram lies between two that the counters tie only where it keeps each PID that ties them going, as a packet
// without payload does; another PID of its own may break from the earlier, as over a loss.
TEST(StreamContinuity, TellsWhetherADatagramFitsBetweenTwoThatGoOnIntoEachOther) {
  const byte_vector earlier = datagram({{.pid = 256, .cc = 14}, {.pid = 257, .cc = 2}});
  const byte_vector later = datagram({{.pid = 256, .cc = 15}, {.pid = 256, .cc = 0}});
  const struct {
    const char* name;
    byte_vector between;
    bool fits;
  } cases[] = {
      {"an adaptation field alone", datagram({{.pid = 256, .cc = 14, .payload = false}, {.pid = 257, .cc = 10}}), true},
      {"none of the PIDs that tie them", datagram({{.pid = 257, .cc = 10}, {.pid = 258, .cc = 0}}), true},
      {"one that came before", datagram({{.pid = 256, .cc = 12}, {.pid = 256, .cc = 13}}), false},
      {"one that moves the counter on", datagram({{.pid = 256, .cc = 15}}), false},
  };
  for (const auto& [name, between, fits] : cases) EXPECT_EQ(fits_between(earlier, between, later), fits) << name;
}

// Filler data comes round byte for byte once its counters have, also where null packets lie among it.
TEST(StreamContinuity, TellsFillerDataAlsoAmongNullPackets) {
  byte_vector with_data = datagram({{.pid = 256, .cc = 1}, {.pid = 256, .cc = 2}});
  with_data[ts_packet_size + ts_header_size] = 0x00;
  // Bytes of data further in, past the first of the payload: in its middle, and its very last.
  byte_vector with_data_inside = datagram({{.pid = 256, .cc = 1}, {.pid = 256, .cc = 2}});
  with_data_inside[ts_header_size + 91] = 0xFE;
  byte_vector with_data_last = datagram({{.pid = 256, .cc = 1}, {.pid = 256, .cc = 2}});
  with_data_last[(2 * ts_packet_size) - 1] = 0x7F;
  const struct {
    const char* name;
    byte_vector bytes;
    bool filler;
  } cases[] = {
      {"filler alone",
       datagram({{.pid = 256, .cc = 1},
                 {.pid = 256, .cc = 2},
                 {.pid = 256, .cc = 3},
                 {.pid = 256, .cc = 4},
                 {.pid = 256, .cc = 5},
                 {.pid = 256, .cc = 6},
                 {.pid = 256, .cc = 7}}),
       true},
      {"filler among null packets", datagram({{.pid = 256, .cc = 1}, {}, {.pid = 256, .cc = 2}}), true},
      {"a byte of data", with_data, false},
      {"a byte of data inside a packet", with_data_inside, false},
      {"a byte of data last in a packet", with_data_last, false},
      {"an adaptation field", datagram({{.pid = 256, .cc = 1}, {.pid = 256, .cc = 1, .payload = false}}), false},
  };
  for (const auto& [name, bytes, filler] : cases) EXPECT_EQ(is_filler_data(bytes), filler) << name;
}

// A streak of one datagram that reached its member at `arrival_ms`, after a loss of its own where so marked.
std::vector<saved_buffer_with_hash> streak(const byte_vector& bytes, std::int64_t arrival_ms, bool after_loss) {
  std::vector<saved_buffer_with_hash> packets;
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(bytes)});
  record.raw_data.set_flag_a(after_loss);
  record.report_time = arrival_ms;
  packets.emplace_back(std::move(record));
  return packets;
}

// Of two streaks' first datagrams, the one that alone goes on from the last datagram sent comes first, unless the other
// could lie between them. A copy of the last sent itself, which a member's misjudged lateness kept from being known as
// sent, goes on from nothing: it tells nothing against the other.
TEST(StreamContinuity, OnlyADatagramThatGoesOnFromTheLastSentComesBeforeOneThatDoesNot) {
  const byte_vector last_sent = datagram({{.pid = 256, .cc = 4}, {.pid = 256, .cc = 5}});
  const byte_vector next = datagram({{.pid = 256, .cc = 6}});
  const struct {
    const char* name;
    byte_vector other;
    bool alone;
  } cases[] = {
      {"one after a loss", datagram({{.pid = 256, .cc = 9}}), true},
      {"one that may lie between", datagram({{.pid = 257, .cc = 3}}), false},
      {"a copy of the last sent", last_sent, false},
  };
  for (const auto& [name, other, alone] : cases) EXPECT_EQ(alone_goes_on_from(last_sent, next, other), alone) << name;
  EXPECT_FALSE(alone_goes_on_from({}, next, cases[0].other)) << "nothing sent";
}

// Of two streaks' first datagrams, one comes right before the other, whose member lost what came before it, where the
// counters go on from it into that one, unless it reached the fastest member clearly later. A member whose thread is
// kept waiting hands over a clump at once: its datagram may have come as long before as the clump took.
TEST(StreamContinuity, ADatagramComesRightBeforeAnotherAfterItsLossForAllTheClumpItCameIn) {
  const byte_vector first = datagram({{.pid = 256, .cc = 3}});
  const byte_vector next = datagram({{.pid = 256, .cc = 4}});
  const struct {
    const char* name;
    std::int64_t arrival_ms;
    std::int64_t clump_ms;
    bool other_after_loss;
    byte_vector other;
    bool before;
  } cases[] = {
      {"came about as early", 90, 0, true, next, true},
      {"came clearly later", 100, 0, true, next, false},
      {"came clearly later, but in a clump", 100, 16, true, next, true},
      {"the other's member lost nothing", 90, 0, false, next, false},
      {"the counters do not go on", 90, 0, true, datagram({{.pid = 256, .cc = 6}}), false},
  };
  for (const auto& [name, arrival_ms, clump_ms, other_after_loss, other, before] : cases) {
    const std::vector<saved_buffer_with_hash> own = streak(first, arrival_ms, false);
    const std::vector<saved_buffer_with_hash> others = streak(other, 86, other_after_loss);
    const std::int64_t clumps[] = {clump_ms};
    EXPECT_EQ(comes_right_before(own, clumps, others, {}, 10), before) << name;
  }
}

// Where the other's member held its datagram, as one whose thread starved, its pace timed it by the stream's own clock:
// a datagram that came long after that, or that its own member's pace timed so, does not come right before it, though
// the counters go on into it, as one in sixteen does by chance. That both members handed theirs over about as late
// tells nothing.
TEST(StreamContinuity, ADatagramComesRightBeforeAPacedOneOnlyWhereItCameNearItsPace) {
  const byte_vector first = datagram({{.pid = 256, .cc = 3}});
  const byte_vector next = datagram({{.pid = 256, .cc = 4}});
  const struct {
    const char* name;
    std::int64_t arrival_ms;
    std::int64_t held_ms;
    bool before;
  } cases[] = {
      {"came near the other's pace", 150, 0, true},
      {"came long after the other's pace", 1'500, 0, false},
      {"its pace held it long after the other's", 1'500, 400, false},
  };
  for (const auto& [name, arrival_ms, held_ms, before] : cases) {
    std::vector<saved_buffer_with_hash> own = streak(first, arrival_ms, false);
    own.front().record.held_ms = held_ms;
    std::vector<saved_buffer_with_hash> others = streak(next, 86, true);
    others.front().record.held_ms = 1'600;
    const std::int64_t clumps[] = {0};
    EXPECT_EQ(comes_right_before(own, clumps, others, {}, 10), before) << name;
  }
}

// A member that had more after its first datagram, up to the end of its run, holds all of it right before the other's,
// where the last of the run goes on into that one: though the first does not, it lies before it. Not where the member
// lost something within the run, nor where the run goes on past the datagram that goes on into the other's, nor where
// that one came clearly later, nor where its member's pace held it, so that its time tells nothing.
TEST(StreamContinuity, AStreakComesRightBeforeAnotherWhereTheEndOfItsRunGoesOnIntoIt) {
  const byte_vector first = datagram({{.pid = 256, .cc = 2}});
  const byte_vector second = datagram({{.pid = 256, .cc = 3}});
  const byte_vector next = datagram({{.pid = 256, .cc = 4}});
  struct own_datagram {
    byte_vector bytes;
    std::int64_t arrival_ms;
    bool after_loss;
    std::int64_t held_ms = 0;
  };
  const struct {
    const char* name;
    std::vector<own_datagram> own;
    bool before;
  } cases[] = {
      {"the run ends where the other goes on", {{first, 90, false}, {second, 90, false}}, true},
      {"null datagrams end the run", {{first, 90, false}, {second, 90, false}, {datagram({}), 91, false}}, true},
      {"the member lost within the run", {{first, 90, false}, {second, 90, true}}, false},
      {"the run goes on past it",
       {{first, 90, false}, {second, 90, false}, {datagram({{.pid = 256, .cc = 9}}), 91, false}},
       false},
      {"the end of the run came clearly later", {{first, 90, false}, {second, 100, false}}, false},
      {"the pace held the end of the run", {{first, 90, false}, {second, 90, false, 600}}, false},
  };
  for (const auto& [name, own, before] : cases) {
    std::vector<saved_buffer_with_hash> owns;
    for (const own_datagram& packet : own) {
      owns.push_back(std::move(streak(packet.bytes, packet.arrival_ms, packet.after_loss).front()));
      owns.back().record.held_ms = packet.held_ms;
    }
    const std::vector<saved_buffer_with_hash> others = streak(next, 86, true);
    const std::vector<std::int64_t> clumps(owns.size(), 0);
    EXPECT_EQ(comes_right_before(owns, clumps, others, {}, 10), before) << name;
  }
}

// Where the last datagram sent carries none of the PID on which the one datagram goes on into the other, the counters
// of all that was sent still tell: where the other goes on from where that PID's counter stands, and the one breaks
// with it, the one's counter came round by chance and the other comes next.
TEST(StreamContinuity, ADatagramComesRightBeforeAnotherOnlyWhereItMayGoOnFromWhatWasSent) {
  const byte_vector own = datagram({{.pid = 257, .cc = 12}, {.pid = 257, .cc = 13}, {.pid = 257, .cc = 14}});
  const byte_vector other = datagram({{.pid = 256, .cc = 4}, {.pid = 257, .cc = 15}});
  const struct {
    const char* name;
    std::uint8_t sent_257;
    bool before;
  } cases[] = {
      {"the one breaks with what was sent, the other goes on", 14, false},
      {"the one goes on from what was sent", 11, true},
  };
  for (const auto& [name, sent_257, before] : cases) {
    sent_history sent(16'000'000);
    sent.note_sent(saved_buffer(member_packet{.raw_data = copy_to_buffer(datagram({{.pid = 257, .cc = sent_257}}))}),
                   classification_method::none);
    sent.note_sent(saved_buffer(member_packet{.raw_data = copy_to_buffer(datagram({{.pid = 256, .cc = 3}}))}),
                   classification_method::none);
    const std::vector<saved_buffer_with_hash> owns = streak(own, 90, false);
    const std::vector<saved_buffer_with_hash> others = streak(other, 90, true);
    const std::int64_t clumps[] = {0};
    EXPECT_EQ(comes_right_before(owns, clumps, others, sent, 10), before) << name;
  }
}

// A member lost what came right before its streak's first datagram, which holds only a table, and had all from there
// up to its next datagram of the video: another streak's datagram that goes on from what was sent and into that one by
// the video's counters lies in the loss, before the table. Where the member lost nothing before the table, or lost
// again before the video went on, the loss may lie after the table, and nothing orders the two.
TEST(StreamContinuity, ADatagramLiesInTheLossBeforeAStreakWhoseMemberHadAllUpToWhereItGoesOn) {
  const byte_vector table = datagram({{.pid = 4096, .cc = 4}});
  const byte_vector video_on = datagram({{.pid = 256, .cc = 0}, {.pid = 256, .cc = 1}});
  const byte_vector in_loss = datagram({{.pid = 256, .cc = 14}, {.pid = 256, .cc = 15}, {.pid = 0, .cc = 4}});
  const struct {
    const char* name;
    byte_vector own;
    std::int64_t own_arrival_ms;
    bool table_after_loss;
    bool video_after_loss;
    byte_vector video;
    bool lies_in_loss;
    std::int64_t table_held_ms = 0;
  } cases[] = {
      {"the member had all up to the video", in_loss, 90, true, false, video_on, true},
      {"it lost nothing before the table", in_loss, 90, false, false, video_on, false},
      {"it lost again before the video", in_loss, 90, true, true, video_on, false},
      {"the video does not go on from it", in_loss, 90, true, false, datagram({{.pid = 256, .cc = 2}}), false},
      {"it does not go on from what was sent", datagram({{.pid = 256, .cc = 15}, {.pid = 256, .cc = 0}}), 90, true,
       false, datagram({{.pid = 256, .cc = 1}}), false},
      {"it came clearly later", in_loss, 100, true, false, video_on, false},
      {"it came long after the table's pace", in_loss, 1'500, true, false, video_on, false, 1'600},
  };
  for (const auto& [name, own, own_arrival_ms, table_after_loss, video_after_loss, video, lies_in_loss, table_held_ms] :
       cases) {
    sent_history sent(16'000'000);
    sent.note_sent(saved_buffer(member_packet{
                       .raw_data = copy_to_buffer(datagram({{.pid = 0, .cc = 3}, {.pid = 4096, .cc = 3}}))}),
                   classification_method::none);
    sent.note_sent(saved_buffer(member_packet{.raw_data = copy_to_buffer(datagram({{.pid = 256, .cc = 13}}))}),
                   classification_method::none);
    const std::vector<saved_buffer_with_hash> owns = streak(own, own_arrival_ms, true);
    std::vector<saved_buffer_with_hash> others = streak(table, 86, table_after_loss);
    others.front().record.held_ms = table_held_ms;
    others.push_back(std::move(streak(datagram({}), 87, false).front()));
    others.push_back(std::move(streak(video, 88, video_after_loss).front()));
    const std::int64_t clumps[] = {0};
    EXPECT_EQ(lies_in_loss_before(owns, clumps, others, sent, 10), lies_in_loss) << name;
  }
}

}  // namespace
}  // namespace ulvo::testing
