// Streams pulled from the test sender over real sockets.
#include <gmock/gmock.h>

#include <map>
#include <thread>

#include "network/crypto/encryption.h"
#include "protocol/messages/recovery_parameters.h"
#include "pull_rig.h"
#include "support/fixtures.h"
#include "support/ports.h"
#include "support/sender/control_messages.h"
#include "support/sender/message_ids.h"
#include "support/sender/test_sender.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A payload of 1316 bytes has 10'528 bits and lasts 1.316 ms at this rate, so an FEC block of 50
// ms has room for 37 whole payloads.
constexpr std::uint64_t test_bitrate = 8'000'000;
constexpr std::size_t payload_size = 1316;

sender_stream live_clip() { return {.content = clip(), .bitrate = test_bitrate}; }

sender_stream file(std::string name, byte_vector content) {
  return {.name = std::move(name), .content = std::move(content), .bitrate = test_bitrate, .on_demand = true};
}

// Counts from zero. Subtracting 1 first keeps a full last payload from counting as one more: 2632
// bytes give (2632 - 1) / 1316 = 1, the second payload. The clip must not be empty, or the
// subtraction wraps around.
std::uint64_t last_payload_index() { return (clip().size() - 1) / payload_size; }

TEST(PullStream, ArrivesByteForByteOverABadLink) {
  struct scenario {
    const char* name;
    sender_media media;
    sender_path path;
  };
  const link_conditions bad{.loss = 0.1, .delay = 5ms, .reordering = 0.1, .duplication = 0.05};
  // Each row aims at a different weak spot. From 65'400 the 16-bit sequence number wraps after 136
  // packets, and the timestamp passes the largest signed 32-bit value after 20'000 ticks. In a
  // lost tail, no later payload reveals the gap, while a loss just before the end leaves a single
  // payload to reveal it.
  const scenario scenarios[] = {
      {"clean", {}, {}},
      {"across both wraps", {.first_sequence = 65'400, .first_timestamp = 0x7FFF'FFFF - 20'000}, both_ways(bad)},
      {"bursts", {}, both_ways({.burst_chance = 0.01, .burst_length = 25})},
      {"compressed", {.compress = true}, both_ways(bad)},
      {"lost tail", {}, {.drop_payload = drop_once({last_payload_index() - 1, last_payload_index()})}},
      {"lost just before the end", {}, {.drop_payload = drop_once({last_payload_index() - 1})}},
  };
  for (const auto& [name, media, path] : scenarios) {
    SCOPED_TRACE(name);
    test_sender sender({.streams = {live_clip()}, .media = media, .path = path});
    pull_rig rig;
    ASSERT_TRUE(rig.connect(sender.port()));
    // The index counts from zero, so more deliveries than the last index means that each payload
    // has come. Comparing the bytes afterwards also catches a duplicate or a wrong order.
    ASSERT_TRUE(rig.run_until([&] { return rig.owner.deliveries.size() > last_payload_index(); }));
    EXPECT_TRUE(same_bytes(rig.owner.stream(), clip()));
    // Makes sure that the compressed scenario really sent compressed packets and that the others
    // did not.
    EXPECT_EQ(sender.record().compressed_packets > 0, media.compress);
  }
}

// The sender's own code, or the parity that the receiver asks for.
TEST(PullStream, IsRepairedByEitherFecCodeAlone) {
  const std::pair<sender_fec_code, std::uint8_t> cases[] = {
      {sender_fec_code::gf16, fec_type_16bit},
      {sender_fec_code::gf8, fec_type_16bit},
      {sender_fec_code::none, fec_type_16bit},
      {sender_fec_code::none, fec_type_8bit},
  };
  for (const auto& [own, asked] : cases) {
    SCOPED_TRACE(::testing::Message() << "own " << static_cast<int>(own) << ", asked " << asked);
    // With retransmission off and the losses permanent, parity is the one way left to fill the
    // gaps. The run from 45 to 47 and the pair 201 and 219 put several losses close together: in
    // blocks of 37 counted from payload 0, both members of the pair fall into the sixth.
    test_sender sender({.streams = {live_clip()},
                        .media = {.fec = {.code = own}, .retransmit = false},
                        .path = {.drop_payload = drop_always({45, 46, 47, 130, 201, 219})}});
    pull_rig rig;
    // Blocks of 37 payloads. The sender's parity takes long to make under a sanitizer, and blocks of some hundred would
    // outlast the latency there.
    rig.settings.fec = {.enable = true, .overhead_percent = 20, .block_ms = 50, .type = asked};
    rig.params.peer.max_latency = 1000;
    ASSERT_TRUE(rig.connect(sender.port()));
    ASSERT_TRUE(rig.run_to_last_packet());
    EXPECT_TRUE(same_bytes(rig.owner.stream(), clip()));
    // With no code of its own, the sender makes parity only because the receiver asked for it. The
    // 20 percent asked for mean at least one parity packet to five data packets.
    if (own == sender_fec_code::none) {
      EXPECT_GE(sender.record().parity_packets * 5, sender.record().data_packets);
    }
  }
}

TEST(PullStream, BringsTheKeyThatDecryptsIt) {
  // A secret that begins with a zero byte becomes shorter if it is turned from a number into bytes
  // without padding, and the two sides would then derive different keys. The second round covers
  // that case.
  for (const bool leading_zero : {false, true}) {
    test_sender sender({.streams = {live_clip()},
                        .media = {.encryption = {sender_cipher::aes192}},
                        .path = both_ways({.loss = 0.05}),
                        .pulls = {.secrets_with_leading_zero = leading_zero}});
    pull_rig rig;
    ASSERT_TRUE(rig.connect(sender.port()));
    ASSERT_TRUE(rig.run_to_last_packet());

    // The source delivers these packets still encrypted and hands out the key beside them, so the
    // test plays the part of the consumer.
    const auto cipher = make_aes_encryption(rig.source->get_key());
    ASSERT_TRUE(cipher);
    for (const delivery& data : rig.owner.deliveries) {
      // Decrypts the payload where it lies in the delivered packet, so the comparison of the whole
      // stream below sees plain content.
      ASSERT_TRUE(decrypt_media_payload(*cipher, media_flags::read(data.packet.bytes()).value()));
    }
    EXPECT_TRUE(same_bytes(rig.owner.stream(), clip()));
    EXPECT_TRUE(rig.source->is_encrypted());
  }
}

TEST(PullStream, IsDecryptedAndExpandedWithAConfiguredKey) {
  const std::string key(64, 'c');
  test_sender sender(
      {.streams = {live_clip()}, .media = {.encryption = {sender_cipher::chacha20, key}, .compress = true}});
  pull_rig rig;
  // In contrast to the test above, the source itself decrypts and expands here, and the owner gets
  // plain content. The key has to be set on the source before it connects, hence the explicit
  // create().
  ASSERT_TRUE(rig.create().set_manual_decryption("chacha20", key));
  ASSERT_TRUE(rig.connect(sender.port()));
  ASSERT_TRUE(rig.run_to_last_packet());
  EXPECT_TRUE(same_bytes(rig.owner.stream(), clip()));
}

TEST(PullStream, ArrivesThroughDtlsWithoutAKeyExchange) {
  test_sender sender({.streams = {live_clip()}, .dtls = sender_dtls{}, .keep_datagrams = true});
  pull_rig rig;
  // Set on the source before it connects, as in the other DTLS test.
  rig.create().set_no_flag(false);
  ASSERT_TRUE(rig.connect(sender.port()));
  ASSERT_TRUE(rig.run_to_last_packet());
  EXPECT_TRUE(same_bytes(rig.owner.stream(), clip()));
  EXPECT_TRUE(rig.source->is_dtls());
  EXPECT_FALSE(rig.source->get_certificate_info().cipher_desc.empty());
  // There is no separate key exchange to protect the password here, so it has to be hidden by the
  // DTLS channel alone.
  EXPECT_FALSE(shows_password(sender.record().datagrams));
}

TEST(PullStream, GoesOnThroughDtlsWhateverIsForgedInTheClearFromTheSendersAddress) {
  test_sender sender({.streams = {live_clip()}, .dtls = sender_dtls{}});
  pull_rig rig;
  rig.create().set_no_flag(false);
  ASSERT_TRUE(rig.connect(sender.port()));
  // Waits until media is flowing through DTLS, so that the forged datagrams hit an established
  // connection and not its handshake.
  ASSERT_TRUE(rig.run_until([&] { return rig.owner.deliveries.size() >= 10; }));
  // An RTP header, a native control packet and a stray byte.
  for (const char* forged : {"8021 0001 00000000 12345678", "8060 0000 00000000 00000064", "00"}) {
    sender.send_forged(from_hex(forged));
  }
  // The stream has to reach its end without an error, and the source must still be on DTLS
  // afterwards, not have fallen back to the clear.
  ASSERT_TRUE(rig.run_to_last_packet());
  EXPECT_TRUE(same_bytes(rig.owner.stream(), clip()));
  EXPECT_TRUE(rig.source->is_dtls());
}

TEST(PullStream, IsRepairedAlsoWhenItBeginsAfterThePull) {
  test_sender sender({.streams = {live_clip()},
                      .path = {.drop_payload = drop_once({10, 200})},
                      .pulls = {.answers = {{.describe_stream = false}}}});
  pull_rig rig;
  ASSERT_TRUE(rig.connect(sender.port()));
  // The pull was accepted without a stream, so the first description is empty. The sender's
  // announcement brings the real one, and the losses at 10 and 200 have to be repaired although
  // the pull's answer described nothing.
  EXPECT_FALSE(rig.owner.descriptions.front());
  sender.announce_stream();
  ASSERT_TRUE(rig.run_to_last_packet());
  EXPECT_TRUE(rig.owner.descriptions.back());
  EXPECT_TRUE(same_bytes(rig.owner.stream(), clip()));
}

TEST(PullStream, ReportsItsLossesToTheSenderAndToOtherThreads) {
  // This is the sender that streams; the next one does nothing but redirect to its port. The pull
  // therefore also shows that the statistics belong to the connection after the redirect.
  test_sender target({.streams = {live_clip()}, .path = {.drop_payload = drop_once({5, 6, 7})}, .round_trip_ms = 33});
  test_sender first({.pulls = {.answers = {redirect_pull("localhost", target.port())}}});
  pull_rig rig;
  rig.create();
  // Starts before the connection does, so the getters run while the worker's state is changing. It
  // holds a plain pointer in order not to keep the source alive, and because it is declared after
  // the rig, it is stopped and joined before the rig lets the source go.
  const std::jthread reader([source = rig.source.get()](std::stop_token done) {
    while (!done.stop_requested()) {
      source->get_statistics();
      source->get_remote_statistics();
      source->get_remote_endpoint_text();
      source->get_source_description();
      source->get_certificate_info();
      source->reset_peaks();
      std::this_thread::sleep_for(100us);
    }
  });
  ASSERT_TRUE(rig.connect(first.port()));
  ASSERT_TRUE(
      rig.run_until([&] { return target.record().last_keep_alive.value_or(seen_keep_alive{}).recovered == 3; }));
  ASSERT_TRUE(rig.run_until([&] { return rig.source->get_remote_statistics()->connection.rtt_ms == 33; }));
  // What was repaired does not count as lost.
  EXPECT_EQ(rig.source->get_statistics()->recovery.lost, 0U);
  EXPECT_EQ(target.record().last_keep_alive->latency_ms, 8000U);
  EXPECT_TRUE(rig.source->stop());
  // Only the first stop has something to end, and the return value says so.
  EXPECT_FALSE(rig.source->stop());
}

// Takes one connection through three transfers: from an offset, after a seek back, and from a
// second file. Each is compared from its own start to the end of its file.
TEST(PullDownload, StartsAtItsOffsetSeeksAndChangesToAnotherFile) {
  constexpr std::size_t segment_size = 1420;
  const byte_vector first = seeded_bytes(300 * segment_size, 1);
  const byte_vector second = seeded_bytes(100 * segment_size + 7, 2);
  test_sender sender({.streams = {file("stream", first), file("second", second)}, .path = both_ways({.loss = 0.03})});
  pull_rig rig;
  rig.params.on_demand = true;
  // Whole segments, so the first sequence number follows directly from the offset: 200 * 1420 /
  // 1420 = 200. The end is left open.
  rig.create().set_download_range(200 * segment_size, UINT64_MAX);
  ASSERT_TRUE(rig.connect(sender.port()));
  EXPECT_EQ(rig.source->seek_sequence(), 200U);
  EXPECT_EQ(rig.owner.descriptions.front()->position.content_length, first.size());

  const auto expect_next = [&](byte_view expected) {
    // Rounds up, so that the 7 bytes behind the second file's 100 segments count as a 101st
    // packet.
    const std::size_t packets = (expected.size() + segment_size - 1) / segment_size;
    ASSERT_TRUE(rig.run_until([&] { return rig.owner.deliveries.size() >= packets; }));
    // Repaired packets may be delivered after later ones, so the segments are put in order before
    // their bytes are joined.
    std::ranges::sort(rig.owner.deliveries, {}, &delivery::sequence);
    EXPECT_TRUE(same_bytes(rig.owner.stream(flag_form::two_byte), expected));
    // Each transfer has to start from an empty list, or the packets of the last one would satisfy
    // the next wait.
    rig.owner.deliveries.clear();
  };
  expect_next(byte_view(first).subspan(200 * segment_size));

  // Ends the losses, so that no request or reply is dropped from here on.
  sender.set_path({});
  ASSERT_TRUE(rig.source->seek(seek_mode::byte_offset, 150 * segment_size));
  expect_next(byte_view(first).subspan(150 * segment_size));

  // A name this long is turned down on the spot, and the source has to stay usable for the change
  // that follows.
  EXPECT_FALSE(rig.source->change_stream({.stream_name = std::string(2000, 'n')}));
  ASSERT_TRUE(rig.source->change_stream({.stream_name = "second"}));
  // Nothing that comes before the reply may reach the owner.
  const byte_vector overtaking = field_writer().u8(0).u8('a').u16(0).u32(1).u32(rig.source->get_ssrc()).u32(0).bytes();
  rig.source->on_message(copy_to_buffer(overtaking));
  // Had the forerunner reached the owner, its bytes would now be among those of the second file
  // and the comparison would fail.
  expect_next(second);
  EXPECT_EQ(rig.owner.descriptions.back()->position.content_length, second.size());
  EXPECT_EQ(rig.owner.descriptions.back()->sender.build, sender_version{}.build);
}

// A sender that names neither the file's duration nor its length has its packets counted by the 16-bit numbers of a
// live stream's. They go out under their places in the file all the same: from the range's first segment, which is
// cut at the front, on past one that is lost for good, whose place stays empty.
TEST(PullDownload, OfAFileWhoseSizeIsNotNamedGivesEachSegmentItsPlace) {
  constexpr std::size_t segment_size = 1420;
  const byte_vector content = seeded_bytes(300 * segment_size + 7);
  sender_stream unsized = file("stream", content);
  unsized.names_size = false;
  constexpr std::uint32_t first = 200;
  constexpr std::uint32_t lost = 230;
  // The sender counts its payloads from the start of the range, so segment 230 is its payload 30.
  // It is dropped each time, and repairs cannot bring it back.
  test_sender sender({.streams = {unsized}, .path = {.drop_payload = drop_always({lost - first})}});
  pull_rig rig;
  rig.params.on_demand = true;
  rig.params.peer.max_latency = 500;  // Until the lost one is given up.
  // 77 bytes into segment 200, at 284'077, so the first segment arrives with its front cut off and
  // has 1343 bytes.
  const std::size_t offset = first * segment_size + 77;
  pull_source_2& source = rig.create();
  source.set_large_packets(true);
  source.set_download_range(offset, UINT64_MAX);
  ASSERT_TRUE(rig.connect(sender.port()));
  EXPECT_FALSE(rig.source->is_progressive());

  // The file has 300 * 1420 + 7 bytes, so the last segment is number 300 and holds 7 bytes.
  const std::uint32_t last = content.size() / segment_size;
  // Segments 200 to 300 are 101, and without the lost one 100 remain, which is just last - first.
  ASSERT_TRUE(rig.run_until([&] { return rig.owner.deliveries.size() >= last - first; }));
  std::map<std::uint32_t, byte_view> segments;
  for (const delivery& data : rig.owner.deliveries) {
    // The views point into the delivered packets, so the deliveries must stay untouched while the
    // map is in use. The map sorts the segments by place, whatever order they came in.
    segments.emplace(data.sequence, media_flags::read(data.packet.bytes(), flag_form::two_byte).value().payload());
  }
  std::vector<std::uint32_t> places;
  std::vector<std::uint32_t> expected;
  for (const auto& [place, bytes] : segments) places.push_back(place);
  for (std::uint32_t place = first; place <= last; ++place) {
    if (place != lost) expected.push_back(place);
  }
  // Shows that the lost place is left out and that the segments behind it have not moved up by
  // one.
  ASSERT_EQ(places, expected);
  for (const auto& [place, bytes] : segments) {
    // The plain segment borders, cut to the range's start and the file's end. Segment 200 begins
    // at 284'077 instead of 284'000, and segment 300 ends at 426'007 instead of 427'420.
    const std::size_t begin = std::max<std::size_t>(offset, place * segment_size);
    const std::size_t end = std::min<std::size_t>(content.size(), (place + 1) * segment_size);
    EXPECT_TRUE(same_bytes(bytes, byte_view(content).subspan(begin, end - begin))) << place;
  }
}

TEST(PullDownload, SendsItsRequestsAndTakesNewFileInformation) {
  // No payload leaves the sender, so the test is about control messages alone.
  test_sender sender({.streams = {file("stream", clip())}, .media = {.payload_limit = 0}});
  pull_rig rig;
  rig.params.on_demand = true;
  ASSERT_TRUE(rig.connect(sender.port()));
  pull_source_2& source = *rig.source;

  // Refused until large packets are switched on; the same call succeeds two lines further down.
  EXPECT_FALSE(source.set_bitrate(1'000'000));
  source.set_large_packets(true);
  EXPECT_TRUE(source.set_bitrate(1'000'000) && source.pause() && source.resume() && source.set_playrate(2));
  // Both calls succeed, yet each request id counted at the end of the test may have reached the
  // sender just once.
  EXPECT_TRUE(source.send_msg_243(5) && source.send_msg_243(5));
  EXPECT_TRUE(source.migrate({.name = "stream", .smooth = true, .rendition_index = 2}));
  // New file information has to reach the owner as an update and also change the description that
  // the source hands out.
  sender.send_request(file_info_request(77, 123'456));
  ASSERT_TRUE(rig.run_until([&] { return !rig.owner.updates.empty() && !rig.owner.migrations.empty(); }));
  EXPECT_EQ(rig.owner.updates.front().duration.duration_s, 77U);
  EXPECT_EQ(source.get_source_description()->position.content_length, 123'456U);
  EXPECT_TRUE(rig.owner.migrations.front().found);

  EXPECT_TRUE(source.disconnect(data_error::stopped));
  // The worker is not turned while this waits, so disconnect() has to send all five copies itself.
  // Sending it repeatedly lets the message survive the loss of some of them.
  ASSERT_TRUE(sender.wait_for([](const sender_record& seen) { return seen.disconnect_reasons.size() == 5; }));
  const sender_record seen = sender.record();
  EXPECT_EQ(seen.disconnect_reasons.front(), 13U);
  EXPECT_THAT(seen.play_rates, ElementsAre(1.0F));
  for (const std::uint32_t id :
       {sender_message::set_bitrate, sender_message::pause, sender_message::resume, sender_message::bitrate_cap}) {
    EXPECT_EQ(seen.request_count(id), 1U) << id;
  }
}

// A loopback address stands in for the group: it takes the same path, and needs no multicast route.
TEST(PullMulticast, DeliversWhatComesToTheGroupAndRepairsItFromTheServer) {
  const sender_address group{.port = free_ports()};
  // Payloads are held back until the source listens to the group, since what was sent earlier
  // would be missed.
  test_sender sender({.streams = {live_clip()},
                      .media = {.payload_limit = 0},
                      .path = {.drop_payload = drop_once({20})},
                      .pulls = {.answers = {{.multicast = group}}}});
  pull_rig rig;
  ASSERT_TRUE(rig.connect(sender.port()));
  ASSERT_TRUE(rig.source->is_multicast_receiving());
  // The group has to be set before the payloads are released, or the first ones would go straight
  // to the client. Payload 20 is dropped once and can only come back as a repair.
  sender.send_media_to(group);
  sender.set_payload_limit(no_payload_limit);
  ASSERT_TRUE(rig.run_to_last_packet());
  EXPECT_TRUE(same_bytes(rig.owner.stream(), clip()));

  // The group has just delivered a stream, so this check must leave it alone. In the next test the
  // same check gives up a silent one.
  rig.source->check_multicast_status();
  EXPECT_TRUE(rig.source->is_multicast_receiving());
  sender.send_request(request_message(sender_message::stop_multicast));
  ASSERT_TRUE(rig.run_until([&] { return !rig.source->is_multicast_receiving(); }));
  // The connection is still known as a multicast one after the server has stopped the group.
  EXPECT_TRUE(rig.source->is_multicast());
}

TEST(PullMulticast, GivesUpAGroupThatIsBadOrSilent) {
  test_sender sender({.streams = {live_clip()}, .media = {.payload_limit = 0}});
  pull_rig rig;
  ASSERT_TRUE(rig.connect(sender.port()));
  // Turns the worker until the reply to this request has been recorded, then gives its status.
  const auto answer_to = [&](std::uint32_t id) {
    EXPECT_TRUE(rig.run_until([&] { return sender.record().reply_status(id).has_value(); }));
    return sender.record().reply_status(id);
  };

  // An address that cannot be read is refused in the reply, and the source does not start to
  // receive.
  sender.send_request(old_multicast_request({.host = "no address", .port = 5000}));
  EXPECT_EQ(answer_to(sender_message::old_multicast), sender_status::error);
  EXPECT_FALSE(rig.source->is_multicast_receiving());

  // This group is accepted, but nothing is sent to its port. The check that follows finds it
  // silent, leaves it and tells the server with a single request.
  sender.send_request(multicast_request({.port = free_ports()}, "0.0.0.0"));
  EXPECT_EQ(answer_to(sender_message::multicast), sender_status::ok);
  EXPECT_TRUE(rig.source->is_multicast_receiving());
  rig.source->check_multicast_status();
  EXPECT_FALSE(rig.source->is_multicast_receiving());
  EXPECT_TRUE(rig.run_until([&] { return sender.record().request_count(sender_message::stop_multicast) == 1; }));
}

// Gives each test a connected source and a plain UDP socket that plays the peer. name_peer() has
// the server point the source at that socket. peer_receives() has to run before peer_sends(), as
// it learns the address to send to.
class PullFromPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.connect(server.port()));
    // Lets peer_receives() poll the socket between turns of the worker. A blocking read would keep
    // the worker from sending what is being waited for.
    peer.non_blocking(true);
  }

  std::optional<std::uint32_t> name_peer(const std::string& host) {
    return name_peer(sender_address{.host = host, .port = peer.local_endpoint().port()});
  }

  std::optional<std::uint32_t> name_peer(const sender_address& target) {
    // Waits for one more reply than before, because a test may name a peer twice and the first
    // reply must not be taken for the second.
    const std::size_t before = server.record().replies.size();
    server.send_request(peer_target_request(target, rig.source->get_ssrc(), 5000));
    EXPECT_TRUE(rig.run_until([&] { return server.record().replies.size() > before; }));
    return server.record().reply_status(sender_message::peer_target);
  }

  // The next datagram of this payload type that reaches the peer.
  byte_vector peer_receives(std::uint8_t payload_type) {
    byte_vector datagram(1500);
    EXPECT_TRUE(rig.run_until([&] {
      boost::system::error_code nothing;
      // An empty socket gives 0 bytes and the wait goes on. Datagrams of other types are read and
      // dropped. The result keeps its 1500 bytes, whatever the size of the datagram.
      return peer.receive_from(asio::buffer(datagram), receiver, 0, nothing) > 0 && datagram[1] == payload_type;
    }));
    return datagram;
  }

  void peer_sends(std::uint8_t payload_type, std::uint8_t sequence) {
    field_writer packet;
    // A 12-byte header, one byte of flags and a single byte of payload that repeats the sequence
    // number, so the delivered stream shows directly which packets came and in which order.
    packet.u8(0).u8(payload_type).u16(sequence).u32(90'000 + sequence).u32(rig.source->get_ssrc()).u8(0).u8(sequence);
    peer.send_to(asio::buffer(packet.bytes()), receiver);
  }

  // Its stream waits until a test releases it.
  test_sender server{
      {.streams = {live_clip()}, .media = {.payload_limit = 0}, .path = {.drop_payload = drop_once({4, 5, 90})}}};
  pull_rig rig;
  asio::io_context peer_io;
  asio::ip::udp::socket peer{peer_io, udp_endpoint(asio::ip::address_v4::loopback(), 0)};
  udp_endpoint receiver;
};

TEST_F(PullFromPeer, TakesTheStreamAndItsRepairsFromThePeer) {
  ASSERT_EQ(name_peer("127.0.0.1"), sender_status::ok);
  // The latency named with the peer replaces the 8000 that the rig asked for.
  EXPECT_EQ(rig.source->get_latency(), 5000);
  // The keep-alive also tells the test where the source listens, which the sends below need.
  EXPECT_EQ(field_reader(peer_receives(0x60)).skip(20).u32(), sender_message::peer_keep_alive);

  byte_vector expected;
  for (std::uint8_t sequence = 1; sequence <= 60; ++sequence) {
    // Leaves out number 3, so the source has to notice the gap from the packets behind it.
    if (sequence != 3) peer_sends('V', sequence);
    expected.push_back(sequence);
  }
  // The source asks the peer, not the server, for the missing packet, and the peer answers with
  // the same payload type.
  EXPECT_EQ(field_reader(peer_receives('X')).skip(16).u16(), 3);
  peer_sends('X', 3);
  ASSERT_TRUE(rig.run_until([&] { return rig.owner.deliveries.size() == expected.size(); }));
  EXPECT_EQ(rig.owner.stream(), expected);
}

// The server must not forget the client while the stream comes from elsewhere.
TEST_F(PullFromPeer, KeepsThePullAliveAtTheServer) {
  ASSERT_EQ(name_peer("127.0.0.1"), sender_status::ok);
  const std::size_t before = server.record().pulls.size();
  // Runs the check at once instead of waiting for its timer. It has to bring a further pull to the
  // server.
  static_cast<network_source&>(*rig.source).check_connection_status();
  ASSERT_TRUE(rig.run_until([&] { return server.record().pulls.size() > before; }));
  constexpr std::uint8_t refresh_flag = 0x04;
  // The flag tells a refresh from a first pull: the 0x0B expected in the handshake test does not
  // contain 0x04.
  EXPECT_EQ(server.record().pulls.back().info_flags & refresh_flag, refresh_flag);
}

// Whether the server ends the peer's stream, or the receiver falls back from a silent peer.
class PullFromPeerThatGoes : public PullFromPeer, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Endings, PullFromPeerThatGoes, ::testing::Bool(),
                         [](const auto& ending) { return ending.param ? "EndedByTheServer" : "Silent"; });

// The server's stream is repaired again, with the latency asked for.
TEST_P(PullFromPeerThatGoes, IsRepairedByTheServerAgain) {
  ASSERT_EQ(name_peer("127.0.0.1"), sender_status::ok);
  if (GetParam()) {
    // An empty host with port 0 takes the peer away again.
    EXPECT_EQ(name_peer(sender_address{.host = "", .port = 0}), sender_status::ok);
  } else {
    // The peer has not sent anything, so the check gives it up and reports that to the server.
    rig.source->check_p2p_status();
    ASSERT_TRUE(rig.run_until([&] { return server.record().request_count(sender_message::peer_status) == 1; }));
  }
  // Either way, the latency returns to what the rig asked for.
  EXPECT_EQ(rig.source->get_latency(), 8000);

  // Releases the server's stream, in which 4, 5 and 90 are dropped once. It can only be complete
  // if the source now asks the server for repairs.
  server.set_payload_limit(no_payload_limit);
  ASSERT_TRUE(rig.run_to_last_packet());
  EXPECT_TRUE(same_bytes(rig.owner.stream(), clip()));
}

TEST_F(PullFromPeer, RefusesANameAndFallsBackFromASilentPeer) {
  // A name that does not resolve is refused, and the latency shows that nothing of the peer was
  // taken over.
  EXPECT_EQ(name_peer("no.address"), sender_status::error);
  EXPECT_EQ(rig.source->get_latency(), 8000);

  ASSERT_EQ(name_peer("127.0.0.1"), sender_status::ok);
  rig.source->check_p2p_status();
  EXPECT_TRUE(rig.run_until([&] { return server.record().request_count(sender_message::peer_status) == 1; }));
}

}  // namespace
}  // namespace ulvo::testing
