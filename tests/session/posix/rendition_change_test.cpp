// Changes of rendition against the test sender, judged by what ffmpeg makes of the stream that the reader gets.
#include <gmock/gmock.h>

#include <sstream>

#include "session/session_rig.h"
#include "support/fixtures.h"
#include "support/posix/child_process.h"
#include "ts/packet/pcr.h"
#include "ts/packet/ts_pes.h"

namespace ulvo::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

// Both clips are sent at twice their speed.
constexpr std::uint32_t low = 2'000'000;
constexpr std::uint32_t high = 4'000'000;
// PTS counts in units of 1/90000 s, so 3600 ticks are 40 ms, or 25 pictures a second, which both
// clips must have for the step check to hold.
constexpr std::int64_t ticks_per_picture = 3600;

// The order is low, then high. A first switch upwards therefore reaches `high`, and the names
// matter only where a test migrates by name.
std::vector<sender_stream> ladder(const std::string& low_name = "", const std::string& high_name = "") {
  return {{.name = low_name, .content = clip("long_low.ts"), .bitrate = low},
          {.name = high_name, .content = clip("long.ts"), .bitrate = high}};
}

// The part of `content` that the sender was pulled for, told by the first picture with the given stream index.
byte_vector content_from_seam(const byte_vector& content, const received_stream& received, std::int32_t stream_index) {
  // The frames must already hold this index, so callers read into the rendition first: with no
  // match the tail taken below is empty and has no packet to read.
  const auto seam = std::ranges::find(received.frames, stream_index, &output_frame::stream_index);
  // Counting back from the end turns frames into bytes, with one datagram per frame: if the seam
  // is 250 frames from the end, the last 250 × ts_datagram_size bytes are taken.
  const auto after_seam = byte_view(received.bytes).last((received.frames.end() - seam) * ts_datagram_size);
  // The new rendition has to open with a packet that starts a PES and carries timestamps, as
  // `value()` throws otherwise.
  const std::int64_t first_pts = ts_get_pes_timestamps(after_seam.data()).value().pts;
  for (const std::uint8_t* packet : ts_packets(byte_view(content))) {
    const auto times = ts_get_pes_timestamps(packet);
    // The PTS is matched on video packets alone, and the copy runs from that packet to the end of
    // the clip, so that offset 0 is the first byte pulled.
    if (times && times->is_video && times->pts == first_pts) return {packet, content.data() + content.size()};
  }
  // An empty result means that no video packet of the clip has the PTS seen at the seam.
  return {};
}

// Loses for good the next payload that holds only null packets, which the player does not miss.
payload_filter lose_one_null_payload(byte_vector content) {
  // The chosen index sits behind a shared pointer: the lambda's call operator is const, and copies
  // of the filter must agree on the one payload that is lost.
  return
      [content, lost = std::make_shared<std::optional<std::uint64_t>>()](std::uint64_t index, std::uint32_t attempt) {
        // Once a payload is chosen, its later attempts are dropped too, so a resend cannot repair
        // it. Other payloads pass.
        if (*lost) return attempt > 0 && index == *lost;
        // Payload n is looked up at n × ts_datagram_size, which fits only if `content` begins
        // where the sender's payload 0 does.
        const auto packets = ts_packets(byte_view(content).subspan(index * ts_datagram_size, ts_datagram_size));
        if (std::ranges::all_of(packets, [](auto* packet) { return ts_get_pid(packet) == ts_null_pid; })) *lost = index;
        return lost->has_value();
      };
}

// Reads until the frames have had this stream index for more than a GOP.
bool read_into(session_rig& session, std::int32_t stream_index) {
  // The size is tested first because `frames.size() - enough` is unsigned and would wrap while
  // fewer than 250 frames are there.
  constexpr std::size_t enough = 250;
  const auto& frames = session.received.frames;
  return session.read_until(
      [&] { return frames.size() > enough && frames[frames.size() - enough].stream_index == stream_index; });
}

// Two clocks are checked apart: the picture times as ffprobe lists them, and the PCRs read
// straight from the packets.
void expect_steady_pictures_and_clock(const byte_vector& stream) {
  const temporary_folder folder;
  write_file(folder / "out.ts", stream);
  std::istringstream times(run({"ffprobe", "-v", "quiet", "-select_streams", "v", "-show_entries", "packet=pts", "-of",
                                "default=nw=1:nk=1", folder / "out.ts"}));
  std::vector<std::int64_t> steps;
  // ffprobe prints one PTS a line in stream order. The -1 marks that there is no earlier picture
  // yet, so the first one gives no step.
  for (std::int64_t pts = 0, previous = -1; times >> pts; previous = pts) {
    if (previous >= 0) steps.push_back(pts - previous);
  }
  // `Each` also passes on an empty list, so this makes sure that ffprobe found pictures at all.
  EXPECT_GT(steps.size(), 50U);
  // A picture lost at a seam would show as a step of 7200, and a repeated one as 0.
  EXPECT_THAT(steps, Each(ticks_per_picture));

  std::int64_t clock = 0;
  for (const std::uint8_t* packet : ts_packets(byte_view(stream))) {
    const auto pcr = ts_get_pcr(packet);
    if (!pcr) continue;
    // Equal PCRs pass and a step back fails. A forward jump is not caught here, but by the picture
    // steps if it moves those too.
    ASSERT_GE(pcr->ticks_27mhz(), clock);
    clock = pcr->ticks_27mhz();
  }
}

// Adds to the steady clocks that the continuity counters run on across each seam, as judged by
// ffmpeg's demuxer. Streams are copied to a null output, so nothing is decoded.
void expect_seamless(const byte_vector& stream) {
  expect_steady_pictures_and_clock(stream);
  const temporary_folder folder;
  write_file(folder / "out.ts", stream);
  // The debug level keeps the demuxer's continuity message from being filtered out of the error
  // output.
  child_process ffmpeg({"ffmpeg", "-nostdin", "-v", "debug", "-i", folder / "out.ts", "-c", "copy", "-f", "null", "-"});
  ASSERT_EQ(ffmpeg.wait(), 0);
  EXPECT_EQ(ffmpeg.errors().find("Continuity check failed"), std::string::npos);
}

TEST(AdaptiveStream, GoesUpWhenForcedAndDownOnLossWithoutASeam) {
  // Starting near the wrap shows whether the old rendition's last packet is recognised by its own number.
  test_sender sender({.streams = ladder(),
                      .media = {.encryption = {sender_cipher::aes128}, .first_sequence = 65'000},
                      .pulls = {.adaptive = true}});
  session_rig session({.adaptive = {.initial_bitrate = low}});
  session.params.peer = {.max_latency = 600, .latency_mode = latency_mode::fixed};
  ASSERT_TRUE(session.connect(sender));
  EXPECT_THAT(session->get_adaptive_info()->ladder, ElementsAre(low, high));

  // The forced switch makes the second rendition of the session, index 1. Going back to low gives
  // index 2 and not 0, as the index counts changes here and not places in the ladder.
  ASSERT_TRUE(session->adaptive_bitrate_switch(high));
  ASSERT_TRUE(read_into(session, 1));
  EXPECT_EQ(session.received.frames.back().bitrate, high);

  // Passing 0 ends the forcing. Without it the loss set up next could not bring the stream down by
  // itself.
  ASSERT_TRUE(session->adaptive_bitrate_switch(0));
  // This has to follow the read into index 1, since the seam that tells the filter where payload 0
  // lies is found in the frames received.
  sender.set_path({.drop_payload = lose_one_null_payload(content_from_seam(clip("long.ts"), session.received, 1))});
  ASSERT_TRUE(read_into(session, 2));

  expect_seamless(session.received.bytes);
  EXPECT_THAT(session.events().adaptive_bitrates, ElementsAre(low, high, low));
  EXPECT_EQ(session.events().statuses.size(), 2U);
  EXPECT_EQ(session->get_video_profile(), 66);
  EXPECT_EQ(session->query_statistics().source.recovery.lost, 1U) << "counted by a source that is gone";

  const std::vector<seen_pull> pulls = sender.record().pulls;
  // The first two pulls belong to the start. The third is the switch up and the fourth the switch
  // down.
  ASSERT_EQ(pulls.size(), 4U);
  EXPECT_EQ(pulls[2].stream, "stream.4000000.delayed");
  EXPECT_EQ(pulls[2].joins, "unique");
  // The cap leaves a fifth above the rendition's bitrate: 4,000,000 × 1.2 = 4,800,000.
  EXPECT_EQ(pulls[2].bitrate_cap, 4'800'000U);
  // The pull for the lower rendition names the one it takes over from by the unique id which that
  // pull was given.
  EXPECT_EQ(pulls[3].joins, pulls[2].unique_id);
  EXPECT_EQ(pulls[3].switch_mode, 0U);
  // A rendition's pull comes from a socket of its own, whose requests only a key agreed over that socket can hide.
  EXPECT_THAT(pulls, Each(Field("encrypted", &seen_pull::encrypted, true)));
  EXPECT_EQ(sender.record().request_count(sender_message::key_exchange), pulls.size());
  EXPECT_THAT(sender.record().disconnect_reasons, Each(23U));
}

// With adaptive output the frames are joined before they are queued, and must not be edited again.
TEST(AdaptiveStream, KeepsItsOrderWithoutADelayLineAndStaysOnDtls) {
  test_sender sender({.streams = ladder(), .pulls = {.adaptive = true}, .dtls = sender_dtls{}});
  session_rig session;
  session.params.adaptive_output = true;
  session.params.dtls = session.params.no_certificate_check = true;
  ASSERT_TRUE(session.connect(sender));
  session->adaptive_bitrate_switch(high);
  ASSERT_TRUE(read_into(session, 1));

  expect_seamless(session.received.bytes);
  EXPECT_TRUE(session->query_statistics().connection.dtls);
}

TEST(AdaptiveStream, StaysOnItsRenditionWhenTheNextIsRefused) {
  // The first two pulls get the default answer, so the refusal meets the third, which is the one
  // for the switch.
  test_sender sender(
      {.streams = ladder(), .pulls = {.answers = {{}, {}, refuse_pull(sender_status::full)}, .adaptive = true}});
  session_rig session;
  ASSERT_TRUE(session.connect(sender));
  session->adaptive_bitrate_switch(high);
  // One report comes with the start and the second once the refused switch is settled. Reading
  // before that could miss a disturbance.
  ASSERT_TRUE(session.wait_for([](const session_events& seen) { return seen.adaptive_bitrates.size() >= 2; }));

  // Asking for 100 payloads more than were sent so far makes the output run on past the refusal.
  const byte_vector got = session.read((sender.record().data_packets + 100) * ts_datagram_size);
  EXPECT_TRUE(same_bytes(got, byte_view(clip("long_low.ts")).first(got.size())));
  EXPECT_THAT(session.events().adaptive_bitrates, Each(low));
  EXPECT_THAT(session.events().failures, IsEmpty());
}

TEST(Migration, ByHandKeepsPicturesAndClockSteady) {
  test_sender sender({.streams = ladder("low", "high")});
  session_rig session;
  EXPECT_FALSE(session->manual_migrate(high, true));
  // The last argument picks the entry to start with, here "low". The sender has no stream called
  // "missing", so a migration to it gets refused.
  ASSERT_TRUE(session.connect(sender, {{"high", high}, {"low", low}, {"missing", 1}}, 1));
  session.read(200'000);
  // A bitrate that is not in the list is turned down at once, while the one already playing is
  // accepted without a request: the sender counts two migrations below, for "missing" and "high".
  EXPECT_FALSE(session->manual_migrate(12'345, true));
  EXPECT_TRUE(session->manual_migrate(low, true));

  ASSERT_TRUE(session->manual_migrate(1, true));
  // The refusal must be reported before the next migration is asked for, so that the two do not
  // overlap.
  ASSERT_TRUE(session.wait_for([](const session_events& seen) { return !seen.migrated_to.empty(); }));
  ASSERT_TRUE(session->manual_migrate(high, true));
  session.read(1'200'000);

  EXPECT_THAT(session.events().migrated_to, ElementsAre("low", "high")) << "the first was refused";
  EXPECT_EQ(sender.record().migrations.size(), 2U);
  expect_steady_pictures_and_clock(session.received.bytes);
}

TEST(Migration, FollowsALossToTheRenditionThatFits) {
  test_sender sender({.streams = ladder("low", "high"), .path = {.drop_payload = drop_always({500})}});
  session_rig session;
  // The bitrates listed are not those of the clips. They lie far apart, so that after the loss
  // "low" is the entry that fits.
  ASSERT_TRUE(session.connect(sender, {{"low", 1'000'000}, {"high", 100'000'000}}, 1));
  ASSERT_TRUE(session.wait_for([](const session_events& seen) { return !seen.migrated_to.empty(); }));

  const seen_migration asked = sender.record().migrations.at(0);
  EXPECT_EQ(asked.stream, "low");
  EXPECT_FALSE(asked.smooth);
  // This is 5% above the 100,000,000 listed for "high".
  EXPECT_EQ(asked.bitrate, 105'000'000U);
  // With a list of streams the index is the place in that list, so 0 is "low".
  EXPECT_TRUE(read_into(session, 0));
}

}  // namespace
}  // namespace ulvo::testing
