#include <gmock/gmock.h>

#include <bit>

#include "failover/classifiers/continuity_follower.h"
#include "failover/classifiers/pcr_run_rates.h"
#include "failover/classifiers/rtp_stream_classifier.h"
#include "failover/classifiers/spts_stream_classifier.h"
#include "failover/packets/arrival_log.h"
#include "failover/packets/datagram_hash.h"
#include "failover/packets/datagrams.h"
#include "group_rig.h"
#include "ts/packet/pcr.h"

namespace ulvo::testing {
namespace {

using enum classification_method;

packet_mark mark_of(packet_classifier& classifier, byte_view datagram, bool after_loss = false) {
  saved_buffer record({.raw_data = copy_to_buffer(datagram)});
  record.raw_data.set_flag_a(after_loss);
  classifier.read_buffer(record);
  return record.marks[classifier.classifier_type()];
}

// The marks of the clip's first datagrams, by counting.
std::vector<packet_mark> expected_ts_marks(std::size_t count) {
  std::vector<packet_mark> marks;
  packet_mark mark = 0;
  for (std::size_t index = 0; index < count; ++index) {
    for (const std::uint8_t* packet : ts_packets(std::span(clip_datagrams()[index]))) {
      const std::optional<ts_pcr> pcr = ts_get_pcr(packet);
      mark = pcr ? static_cast<packet_mark>(pcr->ticks_27mhz()) * 1'250'000 : mark + 188;
    }
    marks.push_back(mark);
  }
  return marks;
}

bool has_pcr(std::size_t index) { return ts_find_first_pcr(clip_datagrams()[index]) > 0; }

TEST(DatagramHash, IsCrc64Ecma182) {
  EXPECT_EQ(datagram_hash(bytes_of("123456789")), 0x6C40DF5F0B497347U);
  EXPECT_EQ(null_datagram_hash(), 0x08D63D9CFF0A8C2DU);
}

TEST(PacketMarks, KeepTheirOrderAcrossEveryWrap) {
  constexpr std::uint64_t last_pcr = (std::uint64_t{1} << 33) * 300 - 1;
  const struct {
    classification_method method;
    packet_mark earlier, later;
  } cases[] = {
      {rtp, rtp_mark(7, 65535), rtp_mark(7, 0)},
      {rtp, rtp_mark(0xFFFF'FFFF, 9), rtp_mark(0, 0)},
      {rtp, rtp_mark(0, 0), rtp_mark(0, 1)},
      {ts_content, ts_content_mark(last_pcr, 1316), ts_content_mark(0, 0)},
      {ts_content, ts_content_mark(0, 0), ts_content_mark(0, 188)},
      {ts_content, unclassified_mark, ts_content_mark(last_pcr, 0)},
  };
  for (const auto& [method, earlier, later] : cases) {
    EXPECT_TRUE(mark_earlier(method, earlier, later)) << earlier << " " << later;
    EXPECT_FALSE(mark_earlier(method, later, earlier)) << earlier << " " << later;
    EXPECT_FALSE(mark_earlier(method, later, later)) << later;
  }
}

TEST(PacketMarks, RelateAsTheSeparateQuestionsAnswer) {
  constexpr std::uint64_t half_round_pcr = (std::uint64_t{1} << 32) * 300;
  constexpr std::uint64_t last_pcr = 2 * half_round_pcr - 1;
  const std::vector<std::pair<classification_method, std::vector<packet_mark>>> marks = {
      {rtp,
       {rtp_mark(7, 65535), rtp_mark(7, 0), rtp_mark(7, 32768), rtp_mark(0xFFFF'FFFF, 9), rtp_mark(0, 0),
        rtp_mark(0x8000'0000, 0), rtp_mark(90'000, 3)}},
      {ts_content,
       {ts_content_mark(last_pcr, 1316), ts_content_mark(0, 0), ts_content_mark(0, 188),
        ts_content_mark(half_round_pcr, 188), ts_content_mark(half_round_pcr, 0), ts_content_mark(27'000'000, 0),
        ts_content_mark(last_pcr, 5'000'000)}},
  };
  for (const auto& [method, these] : marks) {
    for (const packet_mark from : these) {
      for (const packet_mark to : these) {
        const mark_relation relation = relate_marks(method, from, to);
        EXPECT_EQ(relation.from_earlier, mark_earlier(method, from, to)) << from << " " << to;
        EXPECT_EQ(relation.to_earlier, mark_earlier(method, to, from)) << from << " " << to;
        EXPECT_EQ(relation.ms_back, relation.to_earlier ? -stream_ms_between(method, from, to) : 0)
            << from << " " << to;
      }
    }
  }
}

TEST(RtpClassifier, MarksRtpAndNothingElse) {
  rtp_stream_classifier classifier("id");
  EXPECT_EQ(mark_of(classifier, clip_datagrams()[0]), unclassified_mark);
  EXPECT_EQ(classifier.state(), detection_state::incompatible);
  EXPECT_EQ(mark_of(classifier, in_rtp({clip_datagrams()[0]}, {5, 65536})[0]), 4294967301U);
  EXPECT_EQ(classifier.state(), detection_state::detected);
}

TEST(TsClassifier, CountsFromTheLastPcrAndGivesNoMarkBetweenALossAndTheNext) {
  const std::vector<packet_mark> expected = expected_ts_marks(60);
  std::size_t lost = 20;
  while (!has_pcr(lost - 1)) ++lost;

  for (const bool loss_is_flagged : {true, false}) {
    spts_stream_classifier classifier("id");
    bool counting = true;
    for (std::size_t index = 0; index < expected.size(); ++index) {
      counting = index != lost && (counting || has_pcr(index));
      if (index == lost) continue;
      const packet_mark mark = mark_of(classifier, clip_datagrams()[index], loss_is_flagged && index == lost + 1);
      ASSERT_EQ(mark, counting ? expected[index] : unclassified_mark) << index;
    }
  }
}

// A member that hands over again a datagram with a PCR goes on with the stream from where it was: what follows the copy
// counts on from the datagram before it, not from the copy's PCR. In a loop the PCR comes again too, but with the
// datagram that followed it before, and the marks count from it.
TEST(TsClassifier, CountsOnFromBeforeACopyOfADatagramWithAPcrAndFromTheStartOfALoop) {
  // In the clip, a datagram of video with a PCR, video and sound, then stuffing: after a copy of the first, the
  // counters of what follows go on either way.
  constexpr std::size_t with_pcr = 1721;
  constexpr std::size_t copied_after = 1725;
  const std::vector<packet_mark> expected = expected_ts_marks(1760);
  ASSERT_TRUE(has_pcr(with_pcr));
  spts_stream_classifier classifier("id");
  for (std::size_t index = 0; index < expected.size(); ++index) {
    ASSERT_EQ(mark_of(classifier, clip_datagrams()[index]), expected[index]) << index;
    if (index == copied_after) {
      EXPECT_EQ(mark_of(classifier, clip_datagrams()[with_pcr]), expected[with_pcr]);
    }
  }

  spts_stream_classifier looping("id");
  std::vector<packet_mark> rounds[2];
  for (std::vector<packet_mark>& round : rounds) {
    for (std::size_t index = 0; index < 60; ++index) round.push_back(mark_of(looping, clip_datagrams()[index]));
  }
  EXPECT_EQ(rounds[1], rounds[0]);
}

// Stuffing is the same wherever it comes, so a datagram of it after a PCR that came again tells neither a copy nor a
// loop: the first datagram after it that is not stuffing does, with the number of datagrams of stuffing before it.
// Here the member has the datagram with the PCR, stuffing, a copy of the first, more stuffing, then the stream.
TEST(TsClassifier, TellsACopyFromALoopByTheFirstDatagramAfterTheStuffingThatFollowsAPcrAgain) {
  constexpr std::size_t with_pcr = 1721;
  const std::vector<std::uint8_t> stuffing = [] {
    std::vector<std::uint8_t> datagram(7 * ts_packet_size, ts_stuffing_byte);
    for (std::size_t packet = 0; packet < 7; ++packet) {
      const std::array<std::uint8_t, 4> header{0x47, 0x1F, 0xFF, 0x10};
      std::ranges::copy(header, datagram.begin() + static_cast<std::ptrdiff_t>(packet * ts_packet_size));
    }
    return datagram;
  }();
  ASSERT_TRUE(has_pcr(with_pcr));
  ASSERT_FALSE(tells_place(stuffing));
  // The stream as sent: the clip up to the datagram with the PCR, four of stuffing, then the clip on.
  std::vector<std::span<const std::uint8_t>> sent;
  for (std::size_t index = 0; index <= with_pcr; ++index) sent.emplace_back(clip_datagrams()[index]);
  for (int count = 0; count < 4; ++count) sent.emplace_back(stuffing);
  for (std::size_t index = with_pcr + 1; index < with_pcr + 20; ++index) sent.emplace_back(clip_datagrams()[index]);
  std::vector<packet_mark> expected;
  packet_mark mark = 0;
  for (const std::span<const std::uint8_t> datagram : sent) {
    for (const std::uint8_t* packet : ts_packets(datagram)) {
      const std::optional<ts_pcr> pcr = ts_get_pcr(packet);
      mark = pcr ? static_cast<packet_mark>(pcr->ticks_27mhz()) * 1'250'000 : mark + 188;
    }
    expected.push_back(mark);
  }

  spts_stream_classifier classifier("id");
  for (std::size_t index = 0; index < sent.size(); ++index) {
    const packet_mark got = mark_of(classifier, sent[index]);
    // Stuffing right after the copy may count from the copy's PCR, as in a loop: nothing has told yet.
    if (index != with_pcr + 4) {
      ASSERT_EQ(got, expected[index]) << index;
    }
    if (index == with_pcr + 3) mark_of(classifier, sent[with_pcr]);
  }

  // The same stream looping from a little before the PCR: the second round counts as the first did.
  constexpr std::size_t loop_from = with_pcr - 30;
  spts_stream_classifier looping("id");
  for (std::size_t index = 0; index < loop_from; ++index) mark_of(looping, sent[index]);
  std::vector<packet_mark> rounds[2];
  for (std::vector<packet_mark>& round : rounds) {
    for (std::size_t index = loop_from; index < sent.size(); ++index) round.push_back(mark_of(looping, sent[index]));
  }
  for (std::size_t index = with_pcr - loop_from; index < rounds[0].size(); ++index) {
    EXPECT_EQ(rounds[1][index], rounds[0][index]) << loop_from + index;
  }
}

// The slowest and fastest that the clip runs at between each two of its PCRs from datagram `first` to `last`, in bytes
// per tick of the 27 MHz clock, as its bytes and PCRs tell.
std::pair<double, double> clip_rates(std::size_t first, std::size_t last) {
  std::pair<double, double> range{1e9, 0};
  std::optional<std::pair<std::uint64_t, std::uint64_t>> before;  // Where a PCR's packet ends, and the PCR.
  std::uint64_t bytes = 0;
  for (std::size_t index = first; index <= last; ++index) {
    for (const std::uint8_t* packet : ts_packets(std::span(clip_datagrams()[index]))) {
      bytes += ts_packet_size;
      const std::optional<ts_pcr> pcr = ts_get_pcr(packet);
      if (!pcr) continue;
      const auto ticks = static_cast<std::uint64_t>(pcr->ticks_27mhz());
      if (before) {
        const double rate = static_cast<double>(bytes - before->first) / static_cast<double>(ticks - before->second);
        range = {std::min(range.first, rate), std::max(range.second, rate)};
      }
      before = {bytes, ticks};
    }
  }
  return range;
}

// Each member tells the level the stream's rate where two of its runs from PCR to PCR with nothing lost between agree,
// and forgets it where its clock goes back. The run after the first PCR that it reads does not count.
TEST(TsClassifier, TellsTheStreamsRateFromTwoRunsBetweenPcrsWithNothingLost) {
  std::vector<std::size_t> with_pcr;
  for (std::size_t index = 0; with_pcr.size() < 4; ++index) {
    if (has_pcr(index)) with_pcr.push_back(index);
  }
  const std::size_t last = with_pcr[3];
  const auto [slowest, fastest] = clip_rates(with_pcr[1], last);
  const struct {
    const char* what;
    std::optional<std::size_t> lost;
    bool known;
  } cases[] = {
      {"nothing lost", std::nullopt, true},
      {"a loss between the first two PCRs that count", with_pcr[1] + 1, false},
      {"a loss between the last two", last - 1, false},
  };
  for (const auto& [what, lost, known] : cases) {
    SCOPED_TRACE(what);
    spts_stream_classifier classifier("id");
    member_rate rate;
    for (std::size_t index = 0; index <= last; ++index) {
      if (index == lost) continue;
      saved_buffer record({.raw_data = copy_to_buffer(clip_datagrams()[index])});
      record.raw_data.set_flag_a(lost && index == *lost + 1);
      classifier.read_buffer(record);
      rate = record.rate_by_member();
      if (index < last) {
        ASSERT_FALSE(rate.is_known()) << index;
      }
    }
    ASSERT_EQ(rate.is_known(), known);
    if (!known) continue;
    EXPECT_LE(rate.slowest, slowest);
    EXPECT_GE(rate.fastest, fastest);
    EXPECT_LT((rate.fastest - rate.slowest) / rate.slowest, 1e-6);
  }

  // The stream loops: the first round's rate is gone with its first PCR, and the new round's runs tell it again.
  spts_stream_classifier looping("id");
  std::vector<bool> known_in_new_round;
  for (const bool new_round : {false, true}) {
    for (std::size_t index = 0; index <= 2 * last; ++index) {
      saved_buffer record({.raw_data = copy_to_buffer(clip_datagrams()[index])});
      looping.read_buffer(record);
      if (!new_round && index == 2 * last) {
        EXPECT_TRUE(record.rate_by_member().is_known());
      }
      if (new_round && has_pcr(index)) known_in_new_round.push_back(record.rate_by_member().is_known());
    }
  }
  EXPECT_FALSE(known_in_new_round.front());
  EXPECT_TRUE(known_in_new_round.back());
}

// The runs count only where they agree within a packet over as long as the clock may run between two datagrams that it
// places, and only that long back from the latest PCR.
TEST(PcrRunRates, AgreeOnlyWithinAPacketAndWithinAJumpOfTheClock) {
  constexpr std::uint64_t run_ticks = 675'000;  // 25 ms.
  constexpr std::uint64_t run_bytes = 12'500;   // At 4 Mbit/s.
  constexpr std::uint64_t jump_ticks = 13'500'000;
  // Each step moves the clock on by its ticks, back where negative, with the bytes of a run that its member had
  // whole, or none. Each case begins with two PCRs, for the run after the first does not count.
  struct step {
    std::int64_t ticks;
    std::uint64_t bytes;
  };
  const auto steps_of = [](std::initializer_list<step> these) {
    std::vector<step> steps{{0, 0}, {run_ticks, 0}};
    steps.insert(steps.end(), these);
    return steps;
  };
  std::vector<step> aged = steps_of({{run_ticks, run_bytes}, {run_ticks, run_bytes}});
  for (std::uint64_t ran = 0; ran < jump_ticks; ran += run_ticks) aged.push_back({run_ticks, 0});
  const struct {
    const char* what;
    std::vector<step> steps;
    bool known;
  } cases[] = {
      {"two runs that agree", steps_of({{run_ticks, run_bytes}, {run_ticks, run_bytes}}), true},
      {"one run", steps_of({{run_ticks, run_bytes}, {run_ticks, 0}}), false},
      {"runs a packet apart over a jump", steps_of({{run_ticks, run_bytes}, {run_ticks, run_bytes + 10}}), false},
      {"runs that ended a jump of the clock back", aged, false},
      {"a clock that went back", steps_of({{run_ticks, run_bytes}, {run_ticks, run_bytes}, {-1, 0}}), false},
      {"a run right after the clock went back", steps_of({{-1, 0}, {run_ticks, run_bytes}, {run_ticks, run_bytes}}),
       false},
      {"a clock that jumped ahead", steps_of({{run_ticks, run_bytes}, {jump_ticks, run_bytes}}), false},
  };
  for (const auto& [what, steps, known] : cases) {
    pcr_run_rates rates;
    std::uint64_t pcr = 27'000'000;
    for (const auto& [ticks, bytes] : steps) {
      const std::uint64_t from = pcr;
      pcr = static_cast<std::uint64_t>(static_cast<std::int64_t>(pcr) + ticks);
      rates.take(
          pcr, bytes != 0 ? std::optional<pcr_run_rates::run>({.from_pcr_27mhz = from, .bytes = bytes}) : std::nullopt);
    }
    ASSERT_EQ(rates.known().is_known(), known) << what;
    if (known) {
      constexpr double rate = static_cast<double>(run_bytes) / static_cast<double>(run_ticks);
      EXPECT_LE(rates.known().slowest, rate) << what;
      EXPECT_GE(rates.known().fastest, rate) << what;
    }
  }
}

// A record keeps the rate in six bytes: a spread that fits comes back as it was, a wider one only ever wider, and one
// too wide to keep, or a rate that is not one, as none.
TEST(MemberRate, KeepsItsBoundsOrWidensThemOrTellsNoRate) {
  const float slowest = 0.0926F;  // 20 Mbit/s.
  const auto floats_up = [&](std::uint32_t spread) {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(slowest) + spread);
  };
  const struct {
    const char* what;
    member_rate rate;
    std::optional<std::uint32_t> spread_kept;  // In floats up from the slowest; nothing where no rate comes back.
  } cases[] = {
      {"one rate", {slowest, slowest}, 0},
      {"the widest kept exactly", {slowest, floats_up(0x7fff)}, 0x7fff},
      {"just wider", {slowest, floats_up(0x8001)}, 0x8100},
      {"the widest kept", {slowest, floats_up(0x7fff * 256)}, 0x7fff * 256},
      {"too wide", {slowest, floats_up(0x7fff * 256 + 1)}, std::nullopt},
      {"none", {}, std::nullopt},
      {"the fastest below the slowest", {slowest, slowest / 2}, std::nullopt},
      {"no slowest", {0, slowest}, std::nullopt},
  };
  for (const auto& [what, rate, spread_kept] : cases) {
    saved_buffer record;
    record.tell_rate_by_member(rate);
    const member_rate kept = record.rate_by_member();
    ASSERT_EQ(kept.is_known(), spread_kept.has_value()) << what;
    if (!spread_kept) continue;
    EXPECT_EQ(kept.slowest, slowest) << what;
    EXPECT_EQ(kept.fastest, floats_up(*spread_kept)) << what;
  }
}

byte_vector null_datagram() {
  byte_vector datagram(datagram_bytes);
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_null_packet(packet);
  return datagram;
}

TEST(TsClassifier, LetsGoOfAPcrThatHasStoppedAndRejectsWhatIsNoTransportStream) {
  manual_clock clock;
  spts_stream_classifier classifier("id");
  ASSERT_NE(mark_of(classifier, clip_datagrams()[0]), unclassified_mark);
  // Datagrams go on coming, but none with a PCR.
  for (int sent = 1; sent < 8; ++sent) {
    clock.advance_ms(50);
    EXPECT_NE(mark_of(classifier, null_datagram()), unclassified_mark) << sent;
  }
  clock.advance_ms(50);
  EXPECT_EQ(mark_of(classifier, null_datagram()), unclassified_mark);
  EXPECT_EQ(classifier.state(), detection_state::detected);

  for (const std::size_t size : {1000, 1316}) {
    classifier.restart_detection();
    mark_of(classifier, byte_vector(size));
    EXPECT_EQ(classifier.state(), detection_state::incompatible) << size;
  }
  for_each_damaged(clip_datagrams()[0], 500, [&](byte_view damaged) { mark_of(classifier, damaged, true); });
}

// A member that stalls hands over what it held at once afterwards: the stream had its PCRs all along.
TEST(TsClassifier, KeepsCountingAcrossAPauseOfTheMember) {
  const std::vector<packet_mark> expected = expected_ts_marks(40);
  manual_clock clock;
  spts_stream_classifier classifier("id");
  for (std::size_t index = 0; index < expected.size(); ++index) {
    if (index == 10) clock.advance_ms(2500);
    ASSERT_EQ(mark_of(classifier, clip_datagrams()[index]), expected[index]) << index;
  }
}

TEST(TsClassifier, TellsWhetherADatagramTellsAPlaceAsItGoesThroughItsPackets) {
  constexpr std::uint16_t filler_pid = 0x100;
  const byte_vector nulls = null_datagram();
  const byte_vector filler = filler_datagram(filler_pid);
  byte_vector filler_then_table = filler;
  std::uint8_t* last = filler_then_table.data() + ts_datagram_size - ts_packet_size;
  ts_write_header(last, 0, ts_pat_pid, true);
  last[ts_header_size] = 0;  // The pointer field.
  byte_vector unsynchronised = clip_datagrams()[0];
  unsynchronised[0] = 0;
  const struct {
    const char* name;
    byte_vector datagram;
    std::optional<bool> tells_place;
  } cases[] = {
      {"the clip's first", clip_datagrams()[0], true},
      {"stuffing", nulls, false},
      {"filler data", filler, false},
      {"filler data, then a table", filler_then_table, true},
      {"without its first sync byte", unsynchronised, true},
      {"less than a packet", byte_vector(100, ts_sync_byte), std::nullopt},
  };
  for (const auto& [name, datagram, expected] : cases) {
    SCOPED_TRACE(name);
    continuity_follower follower;
    spts_stream_classifier classifier("id", &follower);
    saved_buffer record({.raw_data = copy_to_buffer(datagram)});
    follower.begin(record);
    classifier.read_buffer(record);
    EXPECT_EQ(follower.tells_place(), expected);
    // As the arrival log reads it from the bytes.
    if (expected) {
      EXPECT_EQ(tells_place(datagram), *expected);
    }
  }
}

}  // namespace
}  // namespace ulvo::testing
