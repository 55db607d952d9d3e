/*
 * Builds small transport stream frames by hand and checks how the splicer joins renditions into
 * one continuous stream. The splicer rewrites frames in place: join_video blanks packets that must
 * not come out, and two further steps correct the clock and the continuity counters. Its state
 * carries over from frame to frame, so the order of calls matters, and begin_rendition marks where
 * a new rendition starts.
 */
#include <gmock/gmock.h>

#include "session/splice/stream_splicer.h"
#include "support/bytes.h"
#include "support/fixtures.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;

constexpr std::uint8_t video = 0x10;
constexpr std::uint8_t audio = 0x11;
// A packet that is taken out stays in the frame as a null packet, so positions and the frame's
// size do not change.
constexpr int gone = ts_null_pid;

byte_vector padded(byte_vector packet) {
  packet.resize(ts_packet_size, 0xFF);
  return packet;
}

byte_vector plain(std::uint8_t pid, std::uint8_t counter = 0) {
  return padded({0x47, 0x00, pid, static_cast<std::uint8_t>(0x10 | counter)});
}

byte_vector pes_start(std::uint8_t pid, std::int64_t pts, bool key_frame = false) {
  // The 33-bit PTS is spread over five bytes, three of which end in a marker bit of 1. With marker
  // 1 the value moves up one place and that bit is set; with 0 the byte is taken as it is. A PTS
  // of 1000 gives 0x21, 0, 1, 7, 0xD1.
  const auto bits = [pts](int shift, int marker) { return static_cast<std::uint8_t>(pts >> shift << marker | marker); };
  const std::uint8_t stream_id = pid == video ? 0xE0 : 0xC0;
  const auto top = static_cast<std::uint8_t>(0x20 | bits(30, 1));
  const std::uint8_t unit = key_frame ? 0x67 : 0x41;
  return padded({0x47, 0x40, pid,         0x10,        0,          0,          1, stream_id, 0, 0, 0x80, 0x80,
                 5,    top,  bits(22, 0), bits(15, 1), bits(7, 0), bits(0, 1), 0, 0,         0, 1, unit, 77});
}

// Without payload.
byte_vector with_pcr(std::int64_t base, std::uint8_t counter = 0) {
  // 0x20 means an adaptation field and no payload. Its 183 bytes fill the packet after four header
  // bytes and the length byte, and flag 0x10 announces the PCR written below.
  byte_vector packet = padded({0x47, 0x00, video, static_cast<std::uint8_t>(0x20 | counter), 183, 0x10});
  ts_write_pcr(static_cast<std::uint64_t>(base), 0, packet.data());
  return packet;
}

byte_vector frame_of(std::initializer_list<byte_vector> packets) {
  byte_vector frame;
  for (const byte_vector& packet : packets) frame.insert(frame.end(), packet.begin(), packet.end());
  return frame;
}

std::vector<int> each(const byte_vector& frame, auto field) {
  std::vector<int> values;
  for (const std::uint8_t* packet : ts_packets(byte_view(frame))) values.push_back(field(packet));
  return values;
}

class Splice : public ::testing::Test {
 protected:
  // These give the PIDs of what comes out.
  std::vector<int> start(std::initializer_list<byte_vector> packets) {
    splicer.begin_rendition();
    return pass(packets, true);
  }

  std::vector<int> pass(std::initializer_list<byte_vector> packets, bool stream_start = false) {
    byte_vector frame = frame_of(packets);
    findings = splicer.join_video(frame, stream_start, next_first_pts);
    splicer.fix_live_migration_timestamps(frame);
    return each(frame, ts_get_pid);
  }

  stream_splicer splicer;
  std::optional<std::int64_t> next_first_pts;
  splice_findings findings;
};

TEST_F(Splice, FoldsEachJumpOfTheClockIntoAStepOf40Milliseconds) {
  // At 90 kHz, 40 ms are 3600 ticks. A step of 9900 passes unchanged, but 9901 is a jump: 20'801
  // becomes 10'900 + 3600 = 14'500, and the next value keeps that shift. Going back to 500 is a
  // jump too, giving 15'500 + 3600 = 19'100. From 100 before the wrap to 100 after it is a plain
  // step of 200.
  const std::pair<std::int64_t, std::int64_t> received_and_handed_out[] = {
      {1000, 1000},     {10'900, 10'900}, {20'801, 14'500},
      {21'801, 15'500}, {500, 19'100},    {ts_clock_modulus - 100, 22'700},
      {100, 22'900},
  };
  for (const auto& [received, handed_out] : received_and_handed_out) {
    byte_vector packet = with_pcr(received);
    splicer.fix_live_migration_timestamps(packet);
    EXPECT_EQ(ts_get_pcr(packet.data())->base, handed_out) << received;
  }
}

TEST_F(Splice, LeavesTheClockAloneWhereItWraps) {
  for (const std::int64_t pcr :
       {ts_clock_modulus - 2700, ts_clock_modulus - 900, std::int64_t{900}, std::int64_t{2700}}) {
    byte_vector packet = with_pcr(pcr);
    splicer.fix_live_migration_timestamps(packet);
    EXPECT_EQ(ts_get_pcr(packet.data())->base, pcr);
  }
}

TEST_F(Splice, CarriesTheCountersOn) {
  byte_vector old_frame = frame_of({plain(video, 7), plain(audio, 15), plain(1, 2)});
  splicer.fix_cc_counters(old_frame, true);

  byte_vector nulls(ts_packet_size);
  ts_write_null_packet(nulls.data());
  splicer.fix_cc_counters(nulls, false);
  // The PCR packet has no payload and so repeats the last video counter, 7; the next video packet
  // gets 8. Audio goes from 15 round to 0 and then 1. PID 2 is new and keeps its 5, and the null
  // packet is left alone.
  byte_vector frame =
      frame_of({with_pcr(0, 2), plain(video, 3), plain(audio, 9), plain(audio, 10), plain(2, 5), nulls});
  splicer.fix_cc_counters(frame, true);
  EXPECT_THAT(each(frame, ts_get_cc), ElementsAre(7, 8, 0, 1, 5, 0));
}

TEST_F(Splice, CutsTheOldVideoAtTheSwitchAndTheNewBeforeItsKeyFrame) {
  constexpr std::int64_t last_pts = ts_clock_modulus - 3600;
  start({pes_start(video, last_pts - 3600, true)});
  next_first_pts = 1;
  EXPECT_THAT(pass({pes_start(video, last_pts), plain(video)}), ElementsAre(video, video));
  EXPECT_FALSE(findings.switch_reached);

  // The first video packet still belongs to the old picture and comes out. The cut starts at the
  // PES that reaches the next first PTS, and it outlasts the reset of that value below.
  EXPECT_THAT(pass({plain(video), pes_start(video, 1), plain(audio), plain(video)}),
              ElementsAre(video, gone, audio, gone));
  EXPECT_TRUE(findings.switch_reached);
  next_first_pts.reset();
  EXPECT_THAT(pass({plain(video), plain(audio)}), ElementsAre(gone, audio));

  EXPECT_THAT(start({plain(video), plain(1), pes_start(video, 1, true), plain(video)}),
              ElementsAre(gone, 1, video, video));
}

TEST_F(Splice, LetsTheVideoThroughAgainWhenTheSwitchIsGivenUp) {
  next_first_pts = 5000;
  EXPECT_THAT(pass({pes_start(video, 5000)}), ElementsAre(gone));
  next_first_pts.reset();
  // The cut outlasts the PTS, so it has to be lifted here; video then passes without waiting for a
  // key frame.
  splicer.cancel_switch();
  EXPECT_THAT(pass({pes_start(video, 8600)}), ElementsAre(video));
}

TEST_F(Splice, ResumesAudioAfterTheFirstPictureAtAPesThatIsNew) {
  EXPECT_THAT(start({pes_start(audio, 1000), pes_start(video, 1000, true)}), ElementsAre(audio, video));

  EXPECT_THAT(start({pes_start(audio, 2000), plain(audio)}), ElementsAre(gone, gone));
  EXPECT_THAT(pass({pes_start(video, 9000, true), plain(audio)}), ElementsAre(video, gone));
  // 1500 is later than the 1000 handed out but not than the 2000 already received, and it stays
  // out. Audio resumes at 3000, which is later than both; a packet that only continues a PES
  // cannot resume it.
  EXPECT_THAT(pass({pes_start(audio, 1500)}), ElementsAre(gone));
  EXPECT_THAT(pass({plain(audio), pes_start(audio, 3000), plain(audio)}), ElementsAre(gone, audio, audio));
  EXPECT_THAT(pass({plain(audio)}), ElementsAre(audio));
}

TEST_F(Splice, ResumesAudioWhenThePtsWrapsDuringTheSwitch) {
  start({pes_start(audio, ts_clock_modulus - 3000), pes_start(video, ts_clock_modulus - 3000, true)});
  start({pes_start(video, ts_clock_modulus - 1000, true)});
  EXPECT_THAT(pass({pes_start(audio, 500)}), ElementsAre(audio));
}

TEST_F(Splice, NeverSilencesAStreamWithoutVideo) {
  start({pes_start(audio, 1000)});
  // No picture has been seen in either rendition, so the audio is not held back to wait for one.
  EXPECT_THAT(start({pes_start(audio, 2000), plain(audio)}), ElementsAre(audio, audio));
}

TEST_F(Splice, FindsProfileGopAndTablesOfARealStreamAndLeavesItAlone) {
  const byte_vector original = clip("long.ts");
  byte_vector stream = original;
  std::optional<std::uint32_t> gop_ms;
  for (byte_span rest = stream; rest.size() >= ts_datagram_size; rest = rest.subspan(ts_datagram_size)) {
    const byte_span frame = rest.first(ts_datagram_size);
    if (const auto found = splicer.join_video(frame, false, std::nullopt).gop_ms) gop_ms = found;
    splicer.fix_live_migration_timestamps(frame);
    splicer.fix_cc_counters(frame, false);
  }
  EXPECT_TRUE(same_bytes(stream, original));
  EXPECT_EQ(gop_ms, 1000U);
  EXPECT_EQ(splicer.video_profile(), 66);

  ASSERT_TRUE(splicer.psi().capture_psi(original));
  const byte_view tables = splicer.psi().packets();
  EXPECT_THAT(each({tables.begin(), tables.end()}, ts_get_pid), ElementsAre(0, 0x1000));
}

TEST_F(Splice, DeletesFromAPesOn) {
  byte_vector frame = frame_of({plain(audio), pes_start(audio, 1), plain(video), plain(audio)});
  EXPECT_FALSE(delete_from_pes(frame, video));
  // Audio ahead of the first PES start belongs to an earlier PES and stays. The result tells
  // whether a start was found, which is why the lone video packet above gives false.
  EXPECT_TRUE(delete_from_pes(frame, audio));
  EXPECT_THAT(each(frame, ts_get_pid), ElementsAre(audio, gone, video, gone));
}

TEST_F(Splice, StaysWithinDamagedFrames) {
  const byte_vector valid = frame_of({with_pcr(5), pes_start(audio, 10), pes_start(video, 20, true)});
  for_each_damaged(valid, 2000, [this](byte_view damaged) {
    // The calls below write in place, so each round works on a copy. The splicer is shared, so
    // state left by one damaged frame meets the next.
    byte_vector frame(damaged.begin(), damaged.end());
    splicer.begin_rendition();
    splicer.join_video(frame, true, 15);
    splicer.fix_live_migration_timestamps(frame);
    splicer.fix_cc_counters(frame, true);
    splicer.psi().capture_psi(frame);
  });
}

}  // namespace
}  // namespace ulvo::testing
