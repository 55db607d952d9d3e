/*
 * Checks sendrecv_logic through pairs of listed_channel, whose transport is a list that a test
 * empties and carries to the other end by hand. Time moves only when a test advances the manual
 * clock, and service() then repeats or expires what is due, except where the channel's own timer
 * is under test. recording_handler counts requests into its replies, so a reply's last byte tells
 * whether a request was handled again or answered from the cache. take_sent() clears the list, so
 * each expectation covers what was sent since the previous call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "channel_ends.h"
#include "support/manual_clock.h"
#include "support/wait.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::SizeIs;
using enum control_type;

class Channel : public ::testing::Test {
 protected:
  // Steps by the wait that service() returns, so nothing due in between is skipped. The last step
  // may pass the end, and what falls due at that moment is left for the next call to service().
  void run_for_ms(std::int64_t duration) {
    for (const std::int64_t end = now_ms() + duration; now_ms() < end;)
      clock.advance_ms(local.channel->service().count());
  }

  manual_clock clock;
  asio::io_context io;
  channel_end local{io};
  channel_end remote{io};
};

TEST_F(Channel, NumbersRequestsFromOneAfterEveryStartAndReset) {
  local.channel->send_request(message_of("AA"), reliable_request);
  local.channel->send_request(message_of("BB"), notification);
  // Reset forgets the pending AA and starts again at id 1. Otherwise the 11 seconds below would
  // bring repetitions of AA and a failure report.
  local.channel->reset();
  local.channel->send_request(message_of("CC"), single_request);
  EXPECT_FALSE(local.channel->start(local.owner));

  local.channel->stop();
  local.channel->reset();
  // Refused while stopped, and it takes no id: DD gets id 1 after the start.
  EXPECT_FALSE(local.channel->send_request(message_of("00"), reliable_request));
  EXPECT_TRUE(local.channel->start(local.owner));
  local.channel->send_request(message_of("DD"), notification);

  run_for_ms(11'000);
  EXPECT_THAT(local.channel->take_sent(),
              ElementsAre(from_hex("0060 0100 01000000 01020304 AA"), from_hex("0060 0000 02000000 01020304 BB"),
                          from_hex("0060 0200 01000000 01020304 CC"), from_hex("0060 0000 01000000 01020304 DD")));
  EXPECT_THAT(local.owner->failures, IsEmpty());
}

TEST_F(Channel, EveryReliableRequestIsHandledAndAnsweredOnceOverABadLink) {
  for (const std::size_t key_size : {0U, 32U}) {
    channel_end client(io);
    channel_end server(io);
    client.channel->set_key(seeded_bytes(key_size));
    server.channel->set_key(seeded_bytes(key_size));

    // A fixed seed gives the same losses on each run.
    std::mt19937 random(7);
    std::set<byte_vector> distinct_datagrams;
    const auto carry = [&](channel_end& from, channel_end& to) {
      auto datagrams = from.channel->take_sent();
      // Noted before any loss, so a repetition that differs from the first sending is caught even
      // if it never arrives.
      distinct_datagrams.insert(datagrams.begin(), datagrams.end());
      std::ranges::reverse(datagrams);
      for (const byte_vector& datagram : datagrams) {
        // Half of the datagrams are lost, a quarter arrive once and a quarter three times, in
        // reverse order.
        const auto copies = std::array{0, 0, 1, 3}[random() % 4];
        for (int copy = 0; copy < copies; ++copy) EXPECT_TRUE(to.receive(datagram));
      }
    };

    for (int i = 0; i < 50; ++i) client.channel->send_request(message_of("ABCD"), reliable_request);
    for (int round = 0; round < 80; ++round) {
      carry(client, server);
      carry(server, client);
      clock.advance_ms(150);
      client.channel->service();
      server.channel->service();
    }

    EXPECT_THAT(server.owner->requests, SizeIs(50));
    EXPECT_THAT(client.owner->replies, SizeIs(50));
    EXPECT_THAT(client.owner->failures, IsEmpty());
    // 50 requests and 50 replies. Under the 32-byte key this means that a repetition reuses the
    // encrypted bytes instead of encrypting again.
    EXPECT_THAT(distinct_datagrams, SizeIs(100)) << "repetitions must be the same bytes";
    // Skips the 12-byte header; the handler must see the decrypted message under either key size.
    EXPECT_TRUE(same_bytes(byte_view(server.owner->requests.at(0)).subspan(12), from_hex("ABCD")));
  }
}

TEST_F(Channel, OnlyAReliableRequestIsRepeatedAndReportedWhenItTimesOut) {
  const buffer_ptr reliable = message_of("AA");
  local.channel->send_request(reliable, reliable_request);
  local.channel->send_request(message_of("BB"), single_request);
  // Removes the two first sendings, so the 67 datagrams below are repetitions alone.
  local.channel->take_sent();

  run_for_ms(10'000);
  EXPECT_EQ(local.channel->take_sent(), std::vector(67, copy_of(reliable)));
  EXPECT_THAT(local.owner->failures, IsEmpty());

  run_for_ms(30'000);
  EXPECT_THAT(local.channel->take_sent(), IsEmpty());
  // The single request has timed out too, but silently.
  EXPECT_THAT(local.owner->failures, ElementsAre(Pair(copy_of(reliable), channel_error::no_reply)));
  // With nothing pending, service() asks to be called again in a second.
  EXPECT_EQ(local.channel->service(), std::chrono::seconds(1));

  // A late reply to the single request, id 2, finds no pending entry and is not passed on.
  local.receive(from_hex("0060 0400 02000000 01020304"));
  EXPECT_THAT(local.owner->replies, IsEmpty());
}

TEST_F(Channel, ItsTimerRepeatsUntilTheChannelStops) {
  local.channel->send_request(message_of("AA"), reliable_request);
  std::size_t sent = 0;
  EXPECT_TRUE(wait_until([&] {
    // Nobody calls service() here; the repetitions come from the timer that poll() runs.
    io.poll();
    return (sent += local.channel->take_sent().size()) >= 3;
  }));

  local.channel->stop();
  // Both channels share io, so either one's timer would keep it busy. run_for() leaves io stopped
  // only when no work remains.
  remote.channel->stop();
  io.run_for(patience);
  EXPECT_TRUE(io.stopped());
}

TEST_F(Channel, RepliesByRequestTypeAndCachesOnlyForReliableRequests) {
  // All six share id 9. The notification is handled as 1 without a reply, the first 01 as 2, and
  // its copy is answered from the cache. Each 02 is handled anew as 3 and 4, and 07 as 5. A
  // reply's type is the request's plus 2, so 07 gives 09.
  for (const std::string type : {"00", "01", "01", "02", "02", "07"}) {
    local.receive(from_hex("0060" + type + "00 09000000 FFFFFFFF"));
  }
  EXPECT_THAT(local.channel->take_sent(),
              ElementsAre(from_hex("0060 0300 09000000 01020304 02"), from_hex("0060 0300 09000000 01020304 02"),
                          from_hex("0060 0400 09000000 01020304 03"), from_hex("0060 0400 09000000 01020304 04"),
                          from_hex("0060 0900 09000000 01020304 05")));

  const auto repeat_after = [&](std::int64_t ms) {
    clock.advance_ms(ms);
    local.channel->service();
    local.receive(from_hex("0060 0100 09000000 FFFFFFFF"));
    return local.channel->take_sent().at(0).back();
  };
  // The reply is still cached at exactly 10'000 ms and gone one millisecond later, so the request
  // is handled as number 6. After clearReply() it is handled as 7.
  EXPECT_EQ(repeat_after(10'000), 2);
  EXPECT_EQ(repeat_after(1), 6);
  EXPECT_TRUE(local.channel->clearReply(9));
  EXPECT_FALSE(local.channel->clearReply(9));
  EXPECT_EQ(repeat_after(0), 7);
}

TEST_F(Channel, AReplyStoredBeforeTheStartGoesOutOnlyWhenTheRequestIsRepeated) {
  const auto channel = std::make_shared<listed_channel>(io);
  const buffer_ptr request = packet_of("0060 0100 09000000 00000000");
  EXPECT_TRUE(channel->send_reply(request, message_of("AA")));
  // The first stored reply wins, so AA and not BB goes out below.
  EXPECT_FALSE(channel->send_reply(request, message_of("BB")));
  channel->start(local.owner);
  EXPECT_THAT(channel->take_sent(), IsEmpty());

  channel->handle_new_packet(request);
  EXPECT_THAT(channel->take_sent(), ElementsAre(from_hex("0060 0300 09000000 00000000 AA")));
  EXPECT_THAT(local.owner->requests, IsEmpty());
}

TEST_F(Channel, HoldsBuffersNoLongerThanItNeedsThem) {
  const buffer_ptr single = message_of("AA");
  const buffer_ptr answered = message_of("BB");
  const buffer_ptr unanswered = message_of("CC");
  // The count for a buffer that nobody else holds, against which the later counts are compared.
  const auto unshared = single.use_count();
  local.channel->send_request(single, single_request);
  local.channel->send_request(answered, reliable_request);
  local.channel->send_request(unanswered, reliable_request);
  // Never repeated, so the channel has no reason to keep it. The two reliable requests stay
  // referenced until a reply or the stop.
  EXPECT_EQ(single.use_count(), unshared);

  local.receive(from_hex("0060 0300 02000000 01020304"));
  local.receive(from_hex("0060 0400 01000000 01020304"));
  EXPECT_THAT(local.owner->replies, SizeIs(2));
  EXPECT_EQ(answered.use_count(), unshared);

  const buffer_ptr cached = message_of("DD");
  EXPECT_TRUE(local.channel->send_reply(packet_of("0060 0100 09000000 01020304"), cached));
  // The cache keeps its own copy of the reply.
  EXPECT_EQ(cached.use_count(), unshared);

  local.channel->stop();
  EXPECT_EQ(unanswered.use_count(), unshared);
}

TEST_F(Channel, MediaAndFinishedPacketsPassUntouched) {
  local.channel->set_key(seeded_bytes(16));
  const byte_vector media = from_hex("0056 0100 01000000 01020304");
  EXPECT_TRUE(local.receive(media));
  // Shorter than the 12-byte header: accepted without an error but not reported as media.
  EXPECT_TRUE(local.receive(byte_view(media).first(11)));
  EXPECT_THAT(local.owner->media, ElementsAre(media));

  EXPECT_TRUE(local.channel->send_message(packet_of("01"), packet_of("02"), packet_of("03")));
  // An empty first part is refused and nothing is sent, not even the second part.
  EXPECT_FALSE(local.channel->send_message(buffer_ptr{}, packet_of("02")));
  EXPECT_THAT(local.channel->take_sent(), ElementsAre(from_hex("010203")));

  local.owner.reset();
  EXPECT_TRUE(local.receive(media));
  local.channel->stop();
  EXPECT_FALSE(local.receive(media));
}

TEST_F(Channel, AnswersInTheFormOfTheRequestAndIgnoresAnUnfitKey) {
  const auto reply_type = [&] {
    local.channel->send_request(message_of(""), single_request);
    EXPECT_TRUE(remote.receive(local.channel->take_sent().at(0)));
    return packet_header::payload_type(remote.channel->take_sent().at(0));
  };
  remote.channel->set_key(seeded_bytes(16));
  EXPECT_EQ(reply_type(), packet_type::control);
  local.channel->set_key(seeded_bytes(16));
  EXPECT_EQ(reply_type(), packet_type::encrypted_control);
  // An unfit length leaves the 16-byte key in use, whereas the empty key below turns encryption
  // off.
  local.channel->set_key(seeded_bytes(20));
  EXPECT_EQ(reply_type(), packet_type::encrypted_control);
  local.channel->set_key({});
  EXPECT_EQ(reply_type(), packet_type::control);
}

TEST_F(Channel, AReplyThatCannotBeDecryptedLeavesItsRequestPending) {
  local.channel->set_key(seeded_bytes(16));
  remote.channel->set_key(seeded_bytes(16));
  local.channel->send_request(message_of("AA"), reliable_request);
  remote.receive(local.channel->take_sent().at(0));
  const byte_vector reply = remote.channel->take_sent().at(0);

  // Ends just before byte 18, the one altered in the next attempt.
  EXPECT_FALSE(local.receive(byte_view(reply).first(18)));
  byte_vector wrong_marker = reply;
  wrong_marker[18] ^= 1;
  EXPECT_FALSE(local.receive(wrong_marker));
  // Three failures for different reasons: cut short, altered, and no key. None may use up the
  // pending request, or the intact reply below would find nothing to match.
  local.channel->set_key({});
  EXPECT_FALSE(local.receive(reply));
  EXPECT_THAT(local.owner->replies, IsEmpty());

  local.channel->set_key(seeded_bytes(16));
  EXPECT_TRUE(local.receive(reply));
  EXPECT_THAT(local.owner->replies, ElementsAre(from_hex("0063 0300 01000000 01020304 01")));
}

TEST_F(Channel, MayBeResetStoppedAndReleasedFromInsideAnyCallback) {
  const std::function<void(sendrecv_logic&)> triggers[] = {
      [](auto& channel) { channel.handle_new_packet(packet_of("0056 0100 01000000 01020304")); },
      [](auto& channel) { channel.handle_new_packet(packet_of("0060 0100 01000000 01020304")); },
      [](auto& channel) { channel.handle_new_packet(packet_of("0060 0300 01000000 01020304")); },
      [](auto& channel) { channel.service(); },
  };
  for (const auto& trigger : triggers) {
    channel_end end(io);
    end.channel->send_request(message_of("AA"), reliable_request);
    end.channel->send_request(message_of("BB"), reliable_request);
    // Past the timeout of both requests, so service() has two failures to report, yet the callback
    // must be called once because it resets and stops the channel.
    clock.advance_ms(10'001);

    int calls = 0;
    end.owner->after_each_call = [&] {
      ++calls;
      end.channel->reset();
      end.channel->send_request(message_of("CC"), reliable_request);
      // Drops the test's last reference in the middle of the call. The trigger holds a plain
      // reference, so the channel itself must stay alive until it returns.
      std::exchange(end.channel, nullptr)->stop();
    };
    trigger(*end.channel);
    EXPECT_EQ(calls, 1);
  }
  // Runs whatever timer work the released channels left behind.
  io.poll();
}

}  // namespace
}  // namespace ulvo::testing
