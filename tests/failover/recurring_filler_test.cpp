// Filler data comes round byte for byte, and so does the datagram that ends a run of it, whose last packet carries an
// adaptation field: that one is no filler data alone and tells a place. A member a round ahead of another then holds
// the same bytes at the same distances from it, and only the time tells the rounds apart.
#include "failover/stitching/recurring_filler.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "failover/merging/failover_settings.h"
#include "failover/merging/sent_history.h"
#include "failover/stitching/taken_streaks.h"
#include "support/bytes.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

constexpr std::int64_t stream_bitrate = 4'000'000;
constexpr std::uint16_t filler_pid = 0x1FF0;

// Seven packets of filler data of one PID, counted on from `cc`.
byte_vector filler_from(unsigned cc) {
  byte_vector bytes(ts_datagram_size, 0xFF);
  std::size_t each = 0;
  for (std::uint8_t* packet : ts_packets(byte_span(bytes)))
    ts_write_header(packet, (cc + each++) % 16, filler_pid, true);
  return bytes;
}

// Filler counted on from `cc` whose last packet carries an adaptation field of `length` bytes, as the end of a run of
// filler does.
byte_vector end_of_filler(unsigned cc, std::uint8_t length) {
  byte_vector bytes = filler_from(cc);
  std::uint8_t* last = bytes.data() + (ts_packets_per_datagram - 1) * ts_packet_size;
  ts_set_adaptation_field_control(last, ts_control_adaptation_field | ts_control_payload);
  last[ts_header_size] = length;
  return bytes;
}

const std::string member = "m";

// A streak that its member received at `arrival_ms`, all at once, having lost nothing between.
taken_streaks::streak streak_of(const std::vector<byte_vector>& datagrams, std::int64_t arrival_ms,
                                std::int64_t held_ms = 0) {
  taken_streaks::streak streak;
  std::uint64_t order = 100;
  for (const byte_vector& bytes : datagrams) {
    saved_buffer record(member_packet{.raw_data = copy_to_buffer(bytes)});
    record.source = &member;
    record.report_time = arrival_ms;
    record.held_ms = held_ms;
    record.arrival_order = ++order;
    record.last_after_loss = 100;
    streak.packets.emplace_back(std::move(record));
  }
  return streak;
}

// The fingerprints of two streaks taken for stitching, once recurring filler in them is told apart.
std::vector<sequence_alignment::sequence> fingerprints_told_apart(taken_streaks::streak first,
                                                                  taken_streaks::streak second) {
  const failover_settings settings{.name = "rig", .mode = failover_mode::merge_all, .latency_ms = 1000};
  candidate_map candidates;
  const level_round level{.settings = settings,
                          .candidates = candidates,
                          .method = classification_method::ts_content,
                          .effective_bitrate = stream_bitrate};
  const sent_history sent{16'000'000};
  taken_streaks taken(level, sent, 0, 0);
  taken.streaks().push_back(std::move(first));
  taken.streaks().push_back(std::move(second));
  std::vector<sequence_alignment::sequence> sequences;
  for (const taken_streaks::streak& streak : taken.streaks()) {
    sequence_alignment::sequence& fingerprints = sequences.emplace_back();
    for (const saved_buffer_with_hash& packet : streak.packets) fingerprints.push_back(packet.hash);
  }

  tell_recurring_filler_apart(sequences, taken, level);
  return sequences;
}

// Two rounds of filler that end alike; the member behind lost the second, and what followed differs.
TEST(RecurringFiller, FillerPlacedByBytesThatCameRoundIsNoCopyOfAMemberARoundAhead) {
  const std::vector<byte_vector> ahead = {filler_from(0), filler_from(7), end_of_filler(14, 1), filler_from(0),
                                          end_of_filler(7, 2)};
  const std::vector<byte_vector> behind = {filler_from(0), filler_from(7), end_of_filler(14, 1), end_of_filler(7, 3)};
  const struct {
    const char* name;
    std::int64_t behind_ms;
    std::int64_t held_ms;
    bool copies;
  } cases[] = {
      {"a round later", 0, 0, false},
      {"a unit of filler later, sooner than a jump of the clock", 2300, 0, false},
      {"a path 20 ms slower", 2020, 0, true},
      {"held by its member past the other's time", 0, 2100, true},
  };
  for (const auto& [name, behind_ms, held_ms, copies] : cases) {
    SCOPED_TRACE(name);
    const std::vector<sequence_alignment::sequence> sequences =
        fingerprints_told_apart(streak_of(ahead, 2000), streak_of(behind, behind_ms, held_ms));

    for (const std::size_t at : {0, 1}) EXPECT_EQ(sequences[1][at] == sequences[0][at], copies) << at;
  }
}

// Seven packets of content of their own, of another PID, counted on from `cc`: a datagram that occurs once.
byte_vector content_from(unsigned cc, std::uint8_t fill) {
  byte_vector bytes(ts_datagram_size, fill);
  std::size_t each = 0;
  for (std::uint8_t* packet : ts_packets(byte_span(bytes))) ts_write_header(packet, (cc + each++) % 16, 0x100, true);
  return bytes;
}

// The end of a run of filler in two streaks, the second's held so long that its time would fit the first's: it is a
// copy where the datagrams on either side of it are, and another round where they differ. A datagram whose counters
// went on from before the one ahead of it, as one handed over again may by chance, leaves in doubt which of the two
// lies in its place, and tells nothing as a neighbour.
TEST(RecurringFiller, TheEndOfFillerIsACopyOnlyBetweenTheSameDatagrams) {
  const byte_vector before = content_from(0, 0x11);
  const byte_vector after = content_from(7, 0x22);
  const std::vector<byte_vector> ahead = {before, end_of_filler(3, 5), after};
  const struct {
    const char* name;
    std::vector<byte_vector> behind;
    bool first_in_doubt;
    bool copies;
  } cases[] = {
      {"between the same", {before, end_of_filler(3, 5), after}, false, true},
      {"between others, a round on", {content_from(2, 0x33), end_of_filler(3, 5), content_from(9, 0x44)}, false, false},
      {"behind one whose place its counters doubt", {content_from(2, 0x33), end_of_filler(3, 5), after}, true, true},
      {"behind one in its place, a round on", {content_from(2, 0x33), end_of_filler(3, 5), after}, false, false},
  };
  for (const auto& [name, behind, first_in_doubt, copies] : cases) {
    SCOPED_TRACE(name);
    taken_streaks::streak held = streak_of(behind, 2000, 800);
    held.packets.front().record.takes_previous_out_of_place = first_in_doubt;
    const std::vector<sequence_alignment::sequence> sequences =
        fingerprints_told_apart(streak_of(ahead, 2250), std::move(held));

    EXPECT_EQ(sequences[1][1] == sequences[0][1], copies);
  }
}

// Marks the streak's datagrams at these indices as the first after a loss of their member, as its counters tell.
void lost_before(taken_streaks::streak& streak, std::initializer_list<std::size_t> indices) {
  for (const std::size_t index : indices) {
    const std::uint64_t order = streak.packets[index].record.arrival_order;
    streak.packets[index].record.raw_data.set_flag_a(true);
    for (std::size_t later = index; later < streak.packets.size(); ++later)
      streak.packets[later].record.last_after_loss = order;
  }
}

// Where the same bytes of filler come round a few datagrams on, one member may hold both sightings near another's
// copy of one of them, the datagrams around each lost, so that nothing in the orders tells which is the copy: the one
// that came nearer in time is, whichever of the two came first.
TEST(RecurringFiller, OfTwoSightingsOfOneMemberTheOneNearerInTimeIsTheOthersCopy) {
  const byte_vector filler = filler_from(3);
  const byte_vector shared_after = content_from(7, 0x22);
  const std::vector<byte_vector> longer = {content_from(0, 0x11), content_from(7, 0x33), filler, content_from(14, 0x44),
                                           shared_after};
  const std::vector<byte_vector> shorter = {filler, content_from(2, 0x55), filler, shared_after};
  const struct {
    const char* name;
    std::int64_t first_ms;
    std::int64_t second_ms;
    std::size_t copy;
  } cases[] = {
      {"the later sighting nearer", 1997, 2000, 2},
      {"the earlier sighting nearer", 2000, 2004, 0},
  };
  for (const auto& [name, first_ms, second_ms, copy] : cases) {
    SCOPED_TRACE(name);
    taken_streaks::streak ahead = streak_of(longer, 2000);
    lost_before(ahead, {3});
    taken_streaks::streak behind = streak_of(shorter, 2000);
    behind.packets[0].record.report_time = first_ms;
    behind.packets[2].record.report_time = second_ms;
    lost_before(behind, {1, 2, 3});
    const std::vector<sequence_alignment::sequence> sequences =
        fingerprints_told_apart(std::move(ahead), std::move(behind));

    for (const std::size_t at : {0, 2}) EXPECT_EQ(sequences[1][at] == sequences[0][2], at == copy) << at;
  }
}

// Sets when the streak's member received each of its datagrams.
void came_at(taken_streaks::streak& streak, std::initializer_list<std::int64_t> arrivals_ms) {
  std::size_t index = 0;
  for (const std::int64_t arrival_ms : arrivals_ms) streak.packets[index++].record.report_time = arrival_ms;
}

// Where the datagrams around the sightings are filler data too, as where the stream carries little else, no datagram
// near them tells a place, and the time would decide as above. But where the longer streak's later sighting has the
// same datagram after it as the other's later sighting, each having lost nothing between, those two are one datagram
// of the next round, however near in time the jitter brought the longer streak's to the other's first. Where the
// other lost what followed its later sighting, nothing in the orders ties them, and the time tells.
TEST(RecurringFiller, ALaterSightingThatTheOrdersTieToAnotherRoundIsNotTheOthersCopy) {
  const byte_vector placed = content_from(0, 0x11);
  const byte_vector filler = filler_from(3);
  const byte_vector shared_after = filler_from(11);
  const std::vector<byte_vector> longer = {placed,         filler_from(0), filler,      filler_from(5),
                                           filler_from(8), filler,         shared_after};
  const std::vector<byte_vector> shorter = {placed, filler, filler_from(13), filler, shared_after};
  const struct {
    const char* name;
    bool lost_after_later;
    std::size_t copy;
  } cases[] = {
      {"the later sightings before the same datagram", false, 2},
      {"the other's later sighting before its own loss", true, 5},
  };
  for (const auto& [name, lost_after_later, copy] : cases) {
    SCOPED_TRACE(name);
    taken_streaks::streak ahead = streak_of(longer, 0);
    came_at(ahead, {1990, 1995, 2000, 2002, 2004, 2006, 2007});
    lost_before(ahead, {5});
    taken_streaks::streak behind = streak_of(shorter, 0);
    came_at(behind, {1990, 2005, 2007, 2008, 2009});
    lost_before(behind, {1, 2});
    if (lost_after_later) lost_before(behind, {4});
    const std::vector<sequence_alignment::sequence> sequences =
        fingerprints_told_apart(std::move(ahead), std::move(behind));

    for (const std::size_t at : {2, 5}) EXPECT_EQ(sequences[1][1] == sequences[0][at], at == copy) << at;
  }
}

}  // namespace
}  // namespace ulvo::testing
