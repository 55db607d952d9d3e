// Which of two datagrams of the streaks lies first, by the counters of what was sent, where a PID's counter that came
// round ties the later one to the earlier, or by a member's own next datagram, where the counters tie both ways.
#include "failover/stitching/standing_counters.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "failover/merging/compound_stream.h"
#include "failover/packets/stream_continuity.h"
#include "failover/stitching/own_seams.h"

#include "support/bytes.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

constexpr std::uint16_t video = 256;
constexpr std::uint16_t audio = 257;

struct counted_run {
  std::uint16_t pid = ts_null_pid;
  unsigned cc = 0;
  std::size_t packets = 0;
};

// Runs of packets of one PID each, counted on from `cc`; stuffing after them.
byte_vector datagram(std::initializer_list<counted_run> runs) {
  byte_vector bytes(ts_datagram_size, 0xFF);
  const auto packets = ts_packets(byte_span(bytes));
  auto packet = packets.begin();
  for (const counted_run& run : runs) {
    for (std::size_t each = 0; each < run.packets; ++each)
      ts_write_header(*packet++, (run.cc + each) % 16, run.pid, false);
  }
  for (; packet != packets.end(); ++packet) ts_write_header(*packet, 0, ts_null_pid, false);
  return bytes;
}

const std::string member = "m";

saved_buffer_with_hash record_of(const byte_vector& bytes, std::int64_t arrival_ms, bool after_loss = false) {
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(bytes)});
  record.raw_data.set_flag_a(after_loss);
  record.source = &member;
  record.report_time = arrival_ms;
  return saved_buffer_with_hash(std::move(record));
}

taken_streaks::streak streak_of(std::vector<saved_buffer_with_hash> packets) { return {.packets = std::move(packets)}; }

// The last audio sent has counter 14; then come datagrams of video alone. One member lost the two datagrams after its
// last video, the other lost that one and the one after the next. The first's next is audio from counter 10, the
// second's next video and audio from counter 15, which goes on from the first's by its counter come round: by its own
// counters, the first's next would go right before the second's. By the audio sent, the second's goes on from what
// was sent, and the first's only over the audio of a datagram lost.
struct two_losses_over_audio {
  two_losses_over_audio() {
    history.note_sent(record_of(datagram({{video, 9, 4}, {audio, 12, 3}}), 100).record,
                      classification_method::ts_content);
    streaks.push_back(streak_of({}));
    streaks.push_back(streak_of({}));
    streaks[0].packets.push_back(record_of(datagram({{video, 13, 7}}), 101));
    streaks[0].packets.push_back(record_of(datagram({{audio, 10, 5}}), 106, true));
    streaks[1].packets.push_back(record_of(datagram({{video, 13, 7}}), 101));
    streaks[1].packets.push_back(record_of(datagram({{video, 4, 3}, {audio, 15, 4}}), 104, true));
  }

  bool goes_on_first(sequence_and_index first, sequence_and_index other) const {
    return standing_counters(streaks, unsent, history).goes_on_first(first, other);
  }

  sent_history history{16'000'000};
  std::vector<taken_streaks::streak> streaks;
  std::vector<std::size_t> unsent{0, 0};
  const sequence_and_index firsts_audio{.sequence = 0, .index = 1};
  const sequence_and_index seconds_audio{.sequence = 1, .index = 1};
};

TEST(StandingCounters, TheOneThatGoesOnFromTheAudioSentLiesFirst) {
  const two_losses_over_audio run;
  const std::vector<taken_streaks::streak>& streaks = run.streaks;
  ASSERT_EQ(
      continues_stream(streaks[0].packets[1].record.raw_data.bytes(), streaks[1].packets[1].record.raw_data.bytes()),
      true);
  EXPECT_TRUE(run.goes_on_first(run.seconds_audio, run.firsts_audio));
  EXPECT_FALSE(run.goes_on_first(run.firsts_audio, run.seconds_audio));
}

// Where the second's member had its own copy of the audio sent, though another member's went out, and lost what
// followed it, its counters go on from that copy past all it lost and may have come round there: where the first's
// audio came earlier, they tell nothing. A copy of an older one sent does not count. The member marks the first
// datagram after its loss, which may be stuffing right before the audio.
TEST(StandingCounters, NothingWhereTheMemberThatHadItsOwnCopyOfTheLastSentLostWhatFollowedAndTheOtherCameEarlier) {
  const auto level = std::make_shared<compound_stream>(failover_settings{});
  const auto candidate =
      std::make_shared<compound_stream_candidate>(candidate_settings{.component_id = "b", .level = level});
  compound_stream_candidate_status owner(candidate);
  for (const bool copy_of_the_last : {true, false}) {
    for (const bool loss_marked_on_stuffing : {false, true}) {
      two_losses_over_audio run;
      run.streaks[0].packets[1].record.report_time = 102;
      run.streaks[1].owner = &owner;
      std::vector<saved_buffer_with_hash>& seconds = run.streaks[1].packets;
      if (loss_marked_on_stuffing) {
        seconds[1].record.raw_data.set_flag_a(false);
        seconds.insert(seconds.begin() + 1, record_of(datagram({}), 103, true));
      }
      saved_buffer& audio = seconds.back().record;
      audio.source = &candidate->get_id();
      audio.arrival_order = 3;
      owner.last_copy = {.arrival_order = 1, .sent = run.history.sent_generation() - (copy_of_the_last ? 0 : 1)};
      const sequence_and_index seconds_audio{.sequence = 1, .index = static_cast<std::uint16_t>(seconds.size() - 1)};
      EXPECT_EQ(run.goes_on_first(seconds_audio, run.firsts_audio), !copy_of_the_last)
          << copy_of_the_last << loss_marked_on_stuffing;
      EXPECT_FALSE(run.goes_on_first(run.firsts_audio, seconds_audio)) << copy_of_the_last << loss_marked_on_stuffing;
    }
  }
}

// Where a datagram held before either carries audio too, or nothing of the two goes on from the audio sent, the
// counters of what was sent tell nothing either way.
TEST(StandingCounters, NothingWhereTheAudioSentIsNotWhereItStands) {
  const struct {
    const char* what;
    void (*change)(two_losses_over_audio&);
  } cases[] = {
      {"the first held audio before its own",
       [](two_losses_over_audio& run) {
         run.streaks[0].packets.insert(run.streaks[0].packets.begin() + 1,
                                       record_of(datagram({{video, 4, 3}, {audio, 15, 4}}), 104));
       }},
      {"a third member had audio no later",
       [](two_losses_over_audio& run) {
         run.streaks.push_back(streak_of({}));
         run.streaks[2].packets.push_back(record_of(datagram({{audio, 3, 7}}), 104));
         run.unsent.push_back(0);
       }},
      {"the second's audio goes on from none sent",
       [](two_losses_over_audio& run) {
         run.streaks[1].packets[1] = record_of(datagram({{video, 4, 3}, {audio, 3, 4}}), 104, true);
       }},
      {"the first's audio was sent", [](two_losses_over_audio& run) { run.unsent[0] = 2; }},
  };
  for (const auto& [what, change] : cases) {
    two_losses_over_audio run;
    change(run);
    const sequence_and_index firsts_audio{.sequence = 0,
                                          .index = static_cast<std::uint16_t>(run.streaks[0].packets.size() - 1)};
    EXPECT_FALSE(run.goes_on_first(run.seconds_audio, firsts_audio)) << what;
    EXPECT_FALSE(run.goes_on_first(firsts_audio, run.seconds_audio)) << what;
  }
}

// The last video sent has counter 3, and both members lost the datagram after it. Then come two datagrams of stuffing,
// which the second member delivered and then, with nothing lost, video from counter 8. The first, which had the last
// sent, delivered the stuffing, lost the next two datagrams and then had video from counter 4: on from what was sent
// only because its counter came round over all it lost. The second handed over its datagrams later, all at once, as
// after a stall, so that no time tells the two apart.
struct stuffing_then_two_losses {
  stuffing_then_two_losses() {
    saved_buffer last(member_packet{.raw_data = copy_to_buffer(datagram({{video, 0, 4}}))});
    last.source = &first_member;
    last.arrival_order = 1;
    history.note_sent(last, classification_method::ts_content);
    streaks.push_back(streak_of({}));
    streaks.push_back(streak_of({}));
    held(0, datagram({}), 3, 103, true);
    held(0, datagram({}), 4, 104);
    held(0, datagram({{video, 4, 7}}), 7, 107, true);
    held(1, datagram({}), 3, 110, true);
    held(1, datagram({}), 4, 110);
    held(1, datagram({{video, 8, 5}}), 5, 110);
  }

  void held(std::size_t streak, const byte_vector& bytes, std::uint64_t order, std::int64_t arrival_ms,
            bool after_loss = false) {
    saved_buffer_with_hash packet = record_of(bytes, arrival_ms, after_loss);
    packet.record.source = streak == 0 ? &first_member : &second_member;
    packet.record.arrival_order = order;
    streaks[streak].packets.push_back(std::move(packet));
  }

  bool goes_on_first(sequence_and_index first, sequence_and_index other) const {
    return standing_counters(streaks, unsent, history).goes_on_first(first, other);
  }

  const std::string first_member = "a";
  const std::string second_member = "b";
  sent_history history{16'000'000};
  std::vector<taken_streaks::streak> streaks;
  std::vector<std::size_t> unsent{2, 2};
  const sequence_and_index seconds_video{.sequence = 1, .index = 2};
};

// Only where the same stuffing sets the two apart: the second's video does not follow it right after, or the first
// held less of it before its loss, or its member did not have the last sent, and the counters tell.
TEST(StandingCounters, AVideoRightAfterTheStuffingSentLiesBeforeOneThatFollowsALossAfterIt) {
  const struct {
    const char* what;
    void (*change)(stuffing_then_two_losses&);
    bool firsts_goes_on_first;
  } cases[] = {
      {"the same stuffing", [](stuffing_then_two_losses&) {}, false},
      {"the second lost what came before its video",
       [](stuffing_then_two_losses& run) { run.streaks[1].packets[2].record.raw_data.set_flag_a(true); }, true},
      {"the first held less stuffing",
       [](stuffing_then_two_losses& run) {
         run.streaks[0].packets.erase(run.streaks[0].packets.begin() + 1);
         run.streaks[0].packets[0].record.raw_data.set_flag_a(true);
         run.unsent[0] = 1;
       },
       true},
      {"the second had the last sent",
       [](stuffing_then_two_losses& run) {
         for (saved_buffer_with_hash& packet : run.streaks[0].packets) packet.record.source = &run.second_member;
         for (saved_buffer_with_hash& packet : run.streaks[1].packets) packet.record.source = &run.first_member;
       },
       true},
  };
  for (const auto& [what, change, firsts_goes_on_first] : cases) {
    stuffing_then_two_losses run;
    change(run);
    const sequence_and_index firsts_video{.sequence = 0,
                                          .index = static_cast<std::uint16_t>(run.streaks[0].packets.size() - 1)};
    EXPECT_EQ(run.goes_on_first(firsts_video, run.seconds_video), firsts_goes_on_first) << what;
    EXPECT_FALSE(run.goes_on_first(run.seconds_video, firsts_video)) << what;
  }
}

// Both members had video up to counter 7; the first lost a datagram and had video from counter 15, the second lost
// three and had the end of the video, counters 13 and 14, then stuffing. Both lost what came next and had video from
// counter 15. The second's end goes on into the first's video only by a counter that came round over the second's
// losses, and into its own next video as well: one of the two came round. The first's video came earlier, and it
// breaks from that next video, as it does where the second's end lies between.
struct end_of_video_then_stuffing {
  end_of_video_then_stuffing() {
    streaks.push_back(streak_of({}));
    streaks.push_back(streak_of({}));
    streaks[0].packets.push_back(record_of(datagram({{video, 1, 7}}), 100));
    streaks[0].packets.push_back(record_of(datagram({{video, 15, 7}}), 106, true));
    streaks[0].packets.push_back(record_of(datagram({{video, 15, 7}}), 119, true));
    streaks[1].packets.push_back(record_of(datagram({{video, 1, 7}}), 100));
    streaks[1].packets.push_back(record_of(datagram({{video, 13, 2}}), 111, true));
    streaks[1].packets.push_back(record_of(datagram({}), 114));
    streaks[1].packets.push_back(record_of(datagram({{video, 15, 7}}), 119, true));
  }

  // Whether `first` lies before `other`, which the counters tie to it both ways.
  bool goes_first(sequence_and_index first, sequence_and_index other) const {
    return tied_both_ways(streaks, other, first);
  }

  std::vector<taken_streaks::streak> streaks;
  const sequence_and_index firsts_video{.sequence = 0, .index = 1};
  const sequence_and_index seconds_end{.sequence = 1, .index = 1};
};

// Only where the counters tie both ways and the times tell which: not where the first's video came no earlier or was
// held, or goes on from nothing of the second's end, nor where that end breaks from its own next, or the two members'
// next datagrams differ.
TEST(OwnSeams, AVideoThatCameFirstLiesBeforeAnEndThatGoesOnIntoItAndIntoItsOwnNext) {
  const struct {
    const char* what;
    void (*change)(end_of_video_then_stuffing&);
    bool firsts_video_lies_first;
  } cases[] = {
      {"as delivered", [](end_of_video_then_stuffing&) {}, true},
      {"the first's video came no earlier",
       [](end_of_video_then_stuffing& run) { run.streaks[0].packets[1].record.report_time = 111; }, false},
      {"the first's video was held",
       [](end_of_video_then_stuffing& run) { run.streaks[0].packets[1].record.held_ms = 5; }, false},
      {"the first's video goes on from nothing of the end",
       [](end_of_video_then_stuffing& run) {
         run.streaks[0].packets[1] = record_of(datagram({{video, 3, 7}}), 106, true);
       },
       false},
      {"the second's end breaks from its own next",
       [](end_of_video_then_stuffing& run) {
         run.streaks[0].packets[2] = record_of(datagram({{video, 0, 7}}), 119, true);
         run.streaks[1].packets[3] = record_of(datagram({{video, 0, 7}}), 119, true);
       },
       false},
      {"the members' next datagrams differ",
       [](end_of_video_then_stuffing& run) {
         run.streaks[0].packets[2] = record_of(datagram({{video, 6, 7}}), 119, true);
       },
       false},
  };
  for (const auto& [what, change, firsts_video_lies_first] : cases) {
    end_of_video_then_stuffing run;
    change(run);
    EXPECT_EQ(run.goes_first(run.firsts_video, run.seconds_end), firsts_video_lies_first) << what;
    EXPECT_FALSE(run.goes_first(run.seconds_end, run.firsts_video)) << what;
  }
}

}  // namespace
}  // namespace ulvo::testing
