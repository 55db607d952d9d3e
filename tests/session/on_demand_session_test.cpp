/*
 * Plays and downloads files from the test sender and checks that each byte arrives at its place,
 * through stores of different kinds and with none, despite losses, seeks, pauses and changes of
 * file. A test usually builds a sender from file_of(), gives the session its store before
 * connecting, and then reads to the end of the file and compares. Losses are scripted by payload
 * index or lifted with set_path() once the session has reached the state under test. Calls that
 * steer a running session go through on_client_thread().
 */
#include <gmock/gmock.h>

#include <map>
#include <random>
#include <set>
#include <thread>

#include "session/session_rig.h"
#include "session/storage/segment_storage.h"
#include "support/fixtures.h"
#include "support/sender/control_messages.h"
#include "support/wait.h"

namespace ulvo::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// 145'200 bytes. Files of 200'000 bytes and more don't fit, so their sender has to wait for the
// reader; the one of 100'000 fits whole.
constexpr std::int32_t small_store_bytes = 100 * 1452;

// At 40 Mbit/s a file of 200'000 bytes takes 0.04 s to send. The duration is nominal and has no
// relation to the content.
sender_stream file_of(byte_vector content) {
  return {.content = std::move(content), .on_demand = true, .transfer_bitrate = 40'000'000, .duration_s = 60};
}

// A view, not a copy: content must outlive it, and offset must not exceed its size.
byte_view from(const byte_vector& content, std::size_t offset) { return byte_view(content).subspan(offset); }

// Returns whether the session accepted the seek. What was received so far is dropped, so later
// reads are compared from the new position alone. The flag is a local that the client thread
// writes, so on_client_thread() has to be done with the call before it returns.
bool seek(session_rig& session, seek_mode mode, std::uint64_t position) {
  bool accepted = false;
  session.on_client_thread([&] { accepted = session->seek(mode, position); });
  session.received = {};
  return accepted;
}

TEST(Download, ReachesASlowReaderWholeThroughEveryKindOfStore) {
  const byte_vector content = seeded_bytes(3'300'000);  // More than the reader's queue holds, too.
  const temporary_folder folder;
  // Lent to the session as its store, so it is declared outside the loop and outlives each session
  // that writes to it.
  byte_vector memory(small_store_bytes);
  // Closed when the last holder lets go. Being declared after the folder, the test's own hold on
  // it ends before the folder is destroyed.
  const std::shared_ptr<std::FILE> file(std::fopen((folder / "cache").string().c_str(), "w+b"),
                                        [](std::FILE* open) { std::fclose(open); });
  const std::pair<const char*, progressive_cache> stores[] = {
      {"own memory", {.size_bytes = small_store_bytes}},
      {"caller's memory", {.size_bytes = small_store_bytes, .memory = memory.data()}},
      {"file", {.file = file, .size_bytes = small_store_bytes}},
      {"none", {}},
  };
  for (const auto& [name, cache] : stores) {
    SCOPED_TRACE(name);
    test_sender sender({.streams = {file_of(content)},
                        .media = {.encryption = {sender_cipher::aes256}},
                        .path = {.to_receiver = {.loss = 0.02}}});
    session_rig session({}, false);
    session->set_progressive(cache);
    ASSERT_TRUE(session.download(sender));

    // On a busy machine a full store may stop the sender before that much has been sent.
    ASSERT_TRUE(sender.wait_for([](const sender_record& seen) {
      return seen.data_packets > 2200 || std::ranges::find(seen.play_rates, 0.0F) != seen.play_rates.end();
    }));
    EXPECT_TRUE(same_bytes(session.read_to_end_of_file(), content));
    EXPECT_FALSE(session->GetFrame().buffer);
  }
}

// A download comes in segments of its own size, which cut the packets of a transport stream anywhere.
TEST(Download, OfATransportStreamWithAKeyThatDoesNotFitFailsAndDeliversNothing) {
  // 32 hex digits, 16 bytes, as AES-128 needs. The wrong key below has the same length, so only
  // its value is at fault.
  const std::string key(32, 'a');
  sender_stream file = file_of(clip());
  file.seek_by_percent = true;  // This announces a transport stream.
  for (const std::int32_t store_bytes : {small_store_bytes, 0}) {
    for (const bool fits : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "store " << store_bytes << (fits ? ", the key" : ", another key"));
      test_sender sender({.streams = {file}, .media = {.encryption = {sender_cipher::aes128, key}}});
      session_rig session({}, false);
      session->set_progressive({.size_bytes = store_bytes});
      session->set_decryption("aes128", fits ? key : std::string(32, 'b'));
      ASSERT_TRUE(session.download(sender));

      // With the wrong key the reader must get nothing at all, not even the bytes before the error
      // is noticed.
      const byte_vector got = session.read_to_end_of_file();
      if (fits) {
        EXPECT_TRUE(same_bytes(got, file.content));
        EXPECT_THAT(session.events().failures, IsEmpty());
      } else {
        EXPECT_THAT(got, IsEmpty());
        EXPECT_THAT(session.events().failures, Contains(data_error::data_is_encrypted));
      }
    }
  }
}

// A segment is one packet, whose number places its bytes in the file. A second packet under that number passes for a
// copy, so a segment sent in halves would lose its second half, and every byte behind it would move.
TEST(Download, FailsAtASegmentThatComesInHalvesBeforeTheReaderGetsAnyOfIt) {
  const byte_vector content = seeded_bytes(200'000);
  constexpr std::size_t segment_size = 1420;
  // bytes_before is what lies ahead of the halved segment, and so the most that the reader may
  // get.
  struct halving {
    const char* name;
    std::size_t offset;
    std::uint64_t payload;  // Counted from the first that the sender sends.
    std::size_t bytes_before;
  };
  // 200'000 / 1420 = 140, counted from 0: 140 full segments make 198'800 bytes, and number 140
  // holds the remaining 1200.
  const std::size_t last = content.size() / segment_size;
  // A start at 12'345 lies inside segment 8, which ends at 12'780. The first packet then carries
  // only 435 bytes, and nothing may come before it.
  const halving halvings[] = {
      {"one in the middle", 0, 30, 30 * segment_size},
      {"the last", 0, last, last * segment_size},
      {"the first, which is cut at the front", 12'345, 0, 0},
  };
  for (const std::int32_t store_bytes : {0, small_store_bytes}) {
    for (const halving& run : halvings) {
      SCOPED_TRACE(::testing::Message() << "store " << store_bytes << ", " << run.name);
      test_sender sender({.streams = {file_of(content)},
                          .media = {.encryption = {sender_cipher::aes128}, .sent_in_halves = {run.payload}}});
      session_rig session({}, false);
      session->set_progressive({.size_bytes = store_bytes});
      session.params.request_position = run.offset;
      ASSERT_TRUE(session.download(sender));

      const byte_vector got = session.read_to_end_of_file();
      // At most, not exactly: the failure may reach the reader before it has taken all the good
      // bytes ahead of the segment.
      EXPECT_LE(got.size(), run.bytes_before);
      // std::min keeps first() within the view even if too much was read, so that a wrong result
      // fails the comparison instead of reaching past the end.
      EXPECT_TRUE(same_bytes(got, from(content, run.offset).first(std::min(got.size(), content.size() - run.offset))));
      EXPECT_THAT(session.events().failures, Contains(data_error::bad_stream_data));
    }
  }
}

// The second of two neighbouring losses is repaired first.
TEST(OnDemand, KeepsItsOrderWhicheverWayRepairsAreSent) {
  sender_stream file = file_of(seeded_bytes(200'000));
  // Slower than file_of() sets it: 200'000 bytes now take 0.32 s instead of 0.04 s, which leaves
  // more of the file still to come while the repairs are under way.
  file.transfer_bitrate = 5'000'000;
  // Segment 20 is lost on attempts 0, 1 and 2 and gets through on the fourth sending; segment 21
  // is lost once and gets through on the second. So 21 is there while 20 is still missing.
  const payload_filter losses = [](std::uint64_t index, std::uint32_t attempt) {
    return (index == 20 && attempt < 3) || (index == 21 && attempt < 1);
  };
  for (const auto resend : {on_demand_resend::as_retransmission, on_demand_resend::as_late}) {
    for (const bool download : {false, true}) {
      for (const std::int32_t store_bytes : {0, small_store_bytes}) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<char>(resend) << (download ? " download " : " play ") << store_bytes);
        test_sender sender(
            {.streams = {file}, .media = {.resend_on_demand = resend}, .path = {.drop_payload = losses}});
        session_rig session;
        session.params.peer.max_latency = 5000;
        session->set_progressive({.size_bytes = store_bytes});
        ASSERT_TRUE(download ? session.download(sender) : session.connect(sender));
        ASSERT_TRUE(same_bytes(session.read_to_end_of_file(), file.content));
      }
    }
  }
}

TEST(OnDemand, WaitsInItsCacheForARepairThatTakesLongerThanTheLatency) {
  const byte_vector content = seeded_bytes(100'000);
  test_sender sender({.streams = {file_of(content)}, .path = {.drop_payload = drop_always({20})}});
  session_rig session;
  session->set_progressive({.size_bytes = small_store_bytes});
  ASSERT_TRUE(session.connect(sender));
  // Once the segment counts as lost, its latency has run out. Only then does the path let it
  // through, so the repair comes after the session gave it up.
  ASSERT_TRUE(wait_until([&] { return session->query_statistics().source.recovery.lost > 0; }));

  sender.set_path({});
  EXPECT_TRUE(same_bytes(session.read_to_end_of_file(), content));
}

// Segments are lost until the receiver has given them up, which a download does only after seconds; their repairs
// come at last, while the store is full behind them or still filling, and while the reader waits or reads along. The
// downloads run side by side.
TEST(Download, TakesTheRepairsOfSegmentsThatItGaveUp) {
  // One run: which store to use, which payloads to hold back, and the state in which their repairs
  // may come.
  struct late_repair {
    const char* store;
    std::set<std::uint64_t> lost;
    bool once_full;  // With a store: once it holds all that it can.
    bool reads_along;
    bool names_size = true;
  };
  const byte_vector content = seeded_bytes(400'000);
  const temporary_folder folder;
  byte_vector memory(small_store_bytes);
  // One open file, and so one position in it, which is why only a single run may use it.
  const std::shared_ptr<std::FILE> file(std::fopen((folder / "cache").string().c_str(), "w+b"),
                                        [](std::FILE* open) { std::fclose(open); });
  const std::map<std::string, progressive_cache> stores = {
      {"own memory", {.size_bytes = small_store_bytes}},
      {"caller's memory", {.size_bytes = small_store_bytes, .memory = memory.data()}},
      {"file", {.file = file, .size_bytes = small_store_bytes}},
      {"none", {}},
  };
  // Lone segments and neighbouring ones are both tried, and 60 adds a second gap well behind the
  // first.
  const late_repair repairs[] = {
      {"own memory", {20}, true, false},
      {"file", {20, 21, 22, 60}, true, false},
      {"caller's memory", {20, 60}, false, true},
      {"none", {20}, false, false},
      {"none", {20, 21, 22, 60}, false, true},
      // A sender that names no size has its packets counted as a live stream's, whose repairs stop at the latency.
      // The runs go at once, so each that has the caller's memory or the file has it alone.
      {"own memory", {20}, true, false, false},
      {"own memory", {20, 60}, false, true, false},
      {"none", {20, 21, 22, 60}, false, true, false},
  };
  // Runs on a thread of its own. A failed ASSERT leaves only this call, so the other downloads go
  // on to their end.
  const auto download = [&](const late_repair& run) {
    SCOPED_TRACE(::testing::Message() << run.store << ", lost " << ::testing::PrintToString(run.lost)
                                      << (run.once_full ? ", once full" : "") << (run.reads_along ? ", read along" : "")
                                      << (run.names_size ? "" : ", no size"));
    sender_stream file = file_of(content);
    file.names_size = run.names_size;
    test_sender sender({.streams = {file}, .path = {.drop_payload = drop_always(run.lost)}});
    session_rig session({}, false);
    // The map is const and shared by all the threads; at() only reads it, so no lock is needed.
    const progressive_cache& cache = stores.at(run.store);
    session->set_progressive(cache);
    ASSERT_TRUE(session.download(sender));

    // What a store holds past a segment shows that it was given up. Without one the statistics tell, later.
    const std::int32_t slots = cache.size_bytes / static_cast<std::int32_t>(segment_slot_size);
    ASSERT_TRUE(wait_until([&] {
      // A reader that reads along keeps making room, so the store moves on; one that waits lets it
      // fill up behind the gap.
      if (run.reads_along) session.read_what_is_ready();
      if (cache.size_bytes == 0) return session->query_statistics().source.recovery.lost >= run.lost.size();
      const std::shared_ptr<ready_queue> queue = session->output_queue();
      // There may be no queue yet when the first look is taken; an empty progress then stands in
      // for it.
      const queue_progress stored = queue ? queue->get_progress() : queue_progress{};
      // A full store holds first to first + slots - 1; with 100 slots and first at 0 that is up to
      // 99. Otherwise it is enough that something is held behind the highest lost number.
      // std::cmp_greater compares the signed and the unsigned number by value.
      return run.once_full ? stored.latest == stored.first + slots - 1
                           : std::cmp_greater(stored.latest, *run.lost.rbegin());
    }));

    // From here on repairs get through, and the file must come out whole although its segments had
    // been given up.
    sender.set_path({});
    EXPECT_TRUE(same_bytes(session.read_to_end_of_file(), content));
    EXPECT_THAT(session.events().failures, IsEmpty());
  };
  std::vector<std::thread> downloads;
  // std::thread copies its arguments, so std::cref passes the run itself. The runs, the stores and
  // the lambda stay alive until the joins below.
  for (const late_repair& run : repairs) downloads.emplace_back(download, std::cref(run));
  for (std::thread& running : downloads) running.join();
}

// Also where the sender names neither the file's duration nor its length, and the source counts its packets by the
// 16-bit numbers of a live stream's.
TEST(Download, SeeksLandOnTheVeryByte) {
  const byte_vector content = seeded_bytes(1'000'000);
  for (const auto& [store_bytes, names_size] :
       {std::pair{small_store_bytes, true}, {0, true}, {small_store_bytes, false}, {0, false}}) {
    sender_stream file = file_of(content);
    file.names_size = names_size;
    test_sender sender({.streams = {file}, .media = {.encryption = {sender_cipher::aes128}}});
    session_rig session({}, false);
    session->set_progressive({.size_bytes = store_bytes});
    session.params.request_position = 12'345;
    ASSERT_TRUE(session.download(sender));

    // A fixed seed, so each run draws the same numbers and a failure can be repeated.
    std::mt19937 random(7);
    std::size_t position = 12'345;
    constexpr int seeks = 12;
    for (int round = 0; round < seeks; ++round) {
      SCOPED_TRACE(::testing::Message() << "store " << store_bytes << (names_size ? "" : ", no size") << ", round "
                                        << round << ", at " << position);
      // read() may return more than was asked for, so the next position is worked out from the
      // size it really gave.
      const byte_vector got = session.read(5000);
      ASSERT_GE(got.size(), 5000U);
      ASSERT_TRUE(same_bytes(got, from(content, position).first(got.size())));

      // By turns a little ahead, where the store may have it, and anywhere.
      position = round % 2 == 0 ? position + got.size() + random() % 3000 : random() % 900'000;
      ASSERT_TRUE(seek(session, seek_mode::byte_offset, position));
    }
    EXPECT_TRUE(same_bytes(session.read_to_end_of_file(), from(content, position)));
    EXPECT_EQ(session.events().seeks_done, seeks);
  }
}

TEST(Download, MovesToAnotherFileOnTheSameConnection) {
  sender_stream first = file_of(seeded_bytes(50'000, 1));
  sender_stream second = file_of(seeded_bytes(80'000, 2));
  first.name = "first";
  second.name = "second";
  test_sender sender({.streams = {first, second}});
  session_rig session({}, false);
  session->set_progressive({.size_bytes = small_store_bytes});
  // Asked before there is a connection, so it can't take effect: it accounts for the first false
  // below, and the first file must still come whole.
  session.on_client_thread([&] { session->change_stream({{"second", 0}}, 0); });

  ASSERT_TRUE(session.download(sender, "first"));
  EXPECT_TRUE(same_bytes(session.read_to_end_of_file(), first.content));
  session.received = {};
  // An empty list moves nowhere and gives the second false. The call after it moves to byte 3000
  // of the second file and gives the true.
  session.on_client_thread([&] {
    session->change_stream({}, 0);
    session->change_stream({{"second", 0}}, 3000);
  });
  EXPECT_TRUE(same_bytes(session.read_to_end_of_file(), from(second.content, 3000)));
  EXPECT_THAT(session.events().stream_changes, ElementsAre(false, false, true));
  // The length is that of the whole file, not of the 77'000 bytes from the starting point on.
  EXPECT_EQ(session->get_source_stream_info()->length, 80'000);
}

TEST(OnDemand, PlaysThroughACacheThatSteersTheSender) {
  const byte_vector content = clip();
  test_sender sender({.streams = {{.content = content, .on_demand = true, .duration_s = 2}}});
  session_rig session;
  session->set_progressive({.size_bytes = small_store_bytes});
  // A threshold of 1.5 is refused, while 0 and 1 are taken.
  EXPECT_FALSE(session->set_adaptive_limits({.drying = {{1.5, 1}}}));
  // Thresholds at both ends of the range with a rate of 0.9 each, so that the sender must be told
  // 0.9 at some point.
  ASSERT_TRUE(session->set_adaptive_limits({.filling = {{0, 0.9}}, .drying = {{1, 0.9}}}));
  ASSERT_TRUE(session.connect(sender));
  EXPECT_THAT(session.events().resume_points, ElementsAre(Pair(true, 2)));
  // Only an on-demand pull has a range; for a live one it is empty, as the live tests check. It
  // tells the sender how much the store holds.
  EXPECT_EQ(sender.record().pulls.at(0).range->cache_size, std::uint32_t{small_store_bytes});

  EXPECT_TRUE(same_bytes(session.read_to_end_of_file(), content));
  // Not even the first frame is marked, whereas a live stream's start counts as a discontinuity.
  EXPECT_EQ(session.received.count(&output_frame::discontinuity), 0);
  EXPECT_THAT(sender.record().play_rates, Contains(0.9F));

  sender.send_request(file_info_request(9, 123'456));
  // Duration and length come in the same request, so the length is checked without another wait
  // once the duration has changed.
  EXPECT_TRUE(wait_until([&] { return session->get_source_stream_info()->duration == 9; }));
  EXPECT_EQ(session->get_source_stream_info()->length, 123'456);
}

TEST(OnDemand, PausesAndSeeksByPercent) {
  // 1000 payloads of 1316 bytes, so that a share of the file falls on the edge of a payload.
  const byte_vector content = seeded_bytes(1000 * 1316);
  sender_stream stream = file_of(content);
  stream.seek_by_percent = true;
  test_sender sender({.streams = {stream}});
  session_rig session;
  session->set_progressive({.size_bytes = small_store_bytes});
  ASSERT_TRUE(session.connect(sender));
  session.read(5000);

  session.on_client_thread([&] { session->set_pause(true); });
  // The seek must meet a sender that is already paused, so the pause has to arrive there first.
  ASSERT_TRUE(sender.wait_for([](const sender_record& seen) { return seen.request_count(sender_message::pause) > 0; }));
  // 7500 hundredths of a percent are 75 percent, which is byte 750 * 1316 = 987'000. After
  // resuming, the data must start there and not where the pause began.
  ASSERT_TRUE(seek(session, seek_mode::hundredths_of_percent, 7500));
  session.on_client_thread([&] { session->set_pause(false); });
  EXPECT_TRUE(same_bytes(session.read_to_end_of_file(), from(content, 750 * 1316)));
  EXPECT_THAT(session.events().failures, IsEmpty());
}

}  // namespace
}  // namespace ulvo::testing
