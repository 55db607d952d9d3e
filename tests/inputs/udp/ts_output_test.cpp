// What the UDP/RTP source can do to its stream on the way to the owner, and stream put in by the application.
#include "network/crypto/encryption.h"
#include "rtp_rig.h"
#include "sources/media_flags.h"
#include "support/captured_log.h"
#include "support/fixtures.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;

// Checks what happens to a stream between its arrival and its owner: compression, encryption,
// splitting, pacing, cues and PID mapping, and the ways in which an application can inject stream
// of its own. The tests set up a source_rig, feed it through a socket, a direct call or the
// injector, and read the result from the owner's deliveries. packets_per_delivery shows where the
// stream was cut, and unpacked undoes encryption and compression so that the result can be
// compared with the input.
std::vector<std::size_t> packets_per_delivery(const stream_owner& owner) {
  std::vector<std::size_t> counts;
  // The division drops the flag byte: seven packets make 1 + 7 * 188 = 1317 bytes, and 1317 / 188
  // is 7.
  for (const delivery& each : owner.deliveries()) counts.push_back(each.packet.size() / ts_packet_size);
  return counts;
}

// What a native receiver makes of a packet.
byte_vector unpacked(const delivery& data, byte_view key) {
  // The steps below work on a clone, since the caller still compares the delivered packet with
  // another one afterwards.
  buffer_ptr packet = data.packet.clone();
  const media_flags flags = media_flags::read(packet.bytes()).value();
  if (flags.encrypted()) {
    EXPECT_TRUE(decrypt_media_payload(*make_aes_encryption(key), flags));
  }
  // The order matters: the flags are read and the payload decrypted while the flag area is still
  // in front, and only the bare payload can be decompressed.
  packet.set_offset(packet.offset() + flags.size());
  if (flags.compressed()) packet = ts_compressor::decompress_buffer(packet);
  return {packet.bytes().begin(), packet.bytes().end()};
}

TEST(UdpOutput, CompressesAndEncryptsButLeavesTheBarePayloadAlone) {
  const byte_vector key = seeded_bytes(16);
  byte_vector stream = numbered_stream(1);
  for (std::uint8_t* packet : ts_packets(byte_span(stream).last(3 * ts_packet_size))) ts_write_null_packet(packet);

  // These are the four combinations of two options: 0x08 stands for compression, 0x10 for
  // encryption, and 0x04 is present in all four. The value first selects the settings and is then
  // expected as the first byte of the packet.
  for (const std::uint8_t flags : {0x04, 0x0C, 0x14, 0x1C}) {
    SCOPED_TRACE(int{flags});
    source_rig rig({.mode = ts_udp_mode::udp, .output_checks = true});
    ASSERT_TRUE(rig.start());
    rig.source->set_compression((flags & media_flag::compressed) != 0, false);
    if ((flags & media_flag::encrypted) != 0) {
      ASSERT_TRUE(rig.source->set_encryption(key, "aes128"));
    }
    rig.send(stream);
    // The same bytes go in by the network and by the injector, so without a cipher both deliveries
    // must be equal, and with one they must differ. The last check of the loop rests on this.
    rig.source->injector().send_direct(stream);

    const std::vector<delivery> deliveries = rig.owner.deliveries();
    ASSERT_EQ(deliveries.size(), 2U);
    for (const delivery& each : deliveries) {
      EXPECT_EQ(each.packet.bytes()[0], flags);
      EXPECT_GE(each.packet.offset(), 12U);
      EXPECT_TRUE(same_bytes(unpacked(each, key), stream));
      EXPECT_TRUE(same_bytes(each.payload.bytes(), stream));
    }
    // Equal ciphertexts would mean a repeated IV.
    EXPECT_NE(std::ranges::equal(deliveries[0].packet.bytes(), deliveries[1].packet.bytes()),
              rig.source->is_encrypted());
  }
}

TEST(UdpOutput, NeverSendsPreparedStreamInTheClearWhileItHasACipher) {
  const captured_log log;
  const byte_vector key = seeded_bytes(32);
  source_rig rig({.mode = ts_udp_mode::udp});
  ASSERT_TRUE(rig.start());
  EXPECT_FALSE(rig.source->set_encryption(key, "aes128"));
  EXPECT_TRUE(log.contains("key_length(bits)=256 cipher=aes128"));
  // The key of 256 bits was refused for aes128, so there is no cipher yet and this goes out plain,
  // with 0x04. Its timestamp has all 32 bits set and arrives as 0x7FFF'FFFF.
  EXPECT_TRUE(rig.source->injector().send_copy(numbered_stream(1), 0xFFFF'FFFF));
  ASSERT_TRUE(rig.source->set_encryption(key, "aes256"));
  // A refused change must leave aes256 in force; the 0x14 of the second delivery shows that it
  // does.
  EXPECT_FALSE(rig.source->set_encryption(key, "des"));
  EXPECT_TRUE(rig.source->injector().send_copy(numbered_stream(2)));

  const std::vector<delivery> deliveries = rig.owner.deliveries();
  ASSERT_EQ(deliveries.size(), 2U);
  EXPECT_EQ(deliveries[0].packet.bytes()[0], 0x04);
  EXPECT_EQ(deliveries[0].timestamp, 0x7FFF'FFFFU);
  EXPECT_EQ(deliveries[1].packet.bytes()[0], 0x14);
  EXPECT_TRUE(same_bytes(unpacked(deliveries[1], key), numbered_stream(2)));
}

TEST(UdpOutput, TakesStreamFromTheApplication) {
  source_rig rig({.mode = ts_udp_mode::udp});
  ts_injector& injector = rig.source->injector();
  EXPECT_FALSE(injector.send_direct(numbered_stream(0)));  // Not started.
  ASSERT_TRUE(rig.start());

  const byte_vector packets = numbered_stream(1, 16);
  for (std::size_t i = 0; i < 16; ++i) {
    // Packets 0 to 6 fill a delivery. The flag on packet 9 sends out the waiting 7 and 8 before
    // it, and 9 to 15 fill the next one: 7, 2, 7.
    injector.queue_buffer(byte_view(packets).subspan(i * ts_packet_size).first<ts_packet_size>(), i == 9);
  }
  EXPECT_THAT(packets_per_delivery(rig.owner), ElementsAre(7, 2, 7));
  EXPECT_TRUE(same_bytes(rig.owner.stream(), packets));

  byte_vector external = numbered_stream(2);
  int releases = 0;
  // It captures nothing, so that it can be passed as a plain function pointer; the counter travels
  // through the void pointer.
  const auto count_release = [](std::uint8_t*, std::uint32_t, void* count) { ++*static_cast<int*>(count); };
  EXPECT_TRUE(injector.send_external(external, {}, count_release, &releases));
  EXPECT_EQ(releases, 1);
  // Eight packets are one more than a delivery holds, so they are refused whole and no 3 appears
  // below.
  EXPECT_FALSE(injector.send_direct(numbered_stream(3, 8)));
  EXPECT_THAT(rig.owner.numbers(), ElementsAre(1, 1, 1, 2));
}

TEST(UdpOutput, PassesRtpHeadersThroughUnlessPacketsWouldBeSplit) {
  for (const std::uint32_t mtu : {1500, 9000}) {
    source_rig rig({.mode = ts_udp_mode::rtp, .rtp_passthrough = true});
    rig.source->set_mtu(mtu);
    ASSERT_TRUE(rig.start());
    rig.receive_rtp({1, 2, 3}, {.type = 97});
    byte_vector passed;
    for (const int sequence : {1, 2, 3}) {
      const byte_vector packet = rtp_packet({.sequence = sequence, .type = 97});
      passed.insert(passed.end(), packet.begin(), packet.end());
    }
    // Starting succeeds with either MTU. With 9000, where a datagram may have to be split, the
    // refusal shows only in the error code and in the empty output.
    EXPECT_TRUE(same_bytes(rig.owner.stream(), mtu == 1500 ? passed : byte_vector()));
    EXPECT_EQ(rig.source->get_error_code(), mtu == 1500 ? data_error::none : data_error::not_supported);
  }
}

TEST(UdpOutput, SplitsJumboFramesAndSendsTheRestInTime) {
  source_rig rig({.mode = ts_udp_mode::udp});
  rig.source->set_mtu(9000);
  ASSERT_TRUE(rig.start({.aggregate = true}));
  const byte_vector jumbo = numbered_stream(1, 17);
  rig.send(jumbo);
  // The 17 packets are cut into 7, 7 and 3. The last three may be held back for more to join them,
  // so the I/O has to keep running until they come.
  ASSERT_TRUE(rig.run_until([&] { return rig.owner.count() == 3; }));
  EXPECT_THAT(packets_per_delivery(rig.owner), ElementsAre(7, 7, 3));
  EXPECT_TRUE(same_bytes(rig.owner.stream(), jumbo));

  // Splitting needs packet boundaries, so at this MTU a datagram without them is an error.
  rig.receive(bytes_of("no stream"));
  EXPECT_EQ(rig.source->get_error_code(), data_error::not_supported);
}

TEST(UdpOutput, PacesABurstByItsPcrAndMayBeStoppedFromThere) {
  source_rig rig({.mode = ts_udp_mode::udp});
  std::atomic<bool> stopped = false;
  rig.owner.on_data = [&] {
    // The owner calls on_data after releasing its mutex, so count() can lock it again. Stopping
    // from inside a delivery must not deadlock.
    if (rig.owner.count() == 20) stopped = rig.source->stop();
  };
  ASSERT_TRUE(rig.start({.smoothing_latency_ms = 500}));
  const byte_vector stream = clip();
  for (std::size_t i = 0; i < 60; ++i) rig.receive(byte_view(stream).subspan(i * ts_datagram_size, ts_datagram_size));

  ASSERT_TRUE(wait_until([&] { return stopped.load(); }));
  const std::vector<delivery> deliveries = rig.owner.deliveries();
  // Sixty datagrams went in, but none may follow the one whose delivery stopped the source.
  ASSERT_EQ(deliveries.size(), 20U);
  // Ten datagrams of this clip last 53 ms.
  EXPECT_NEAR(deliveries[19].timestamp - deliveries[9].timestamp, 53 * 90, 20 * 90);
}

TEST(UdpOutput, SendsCuesAheadOfTheStreamAndMapsBoth) {
  struct marking_mapper : pid_mapper {
    // It puts a marked copy in place of the buffer it was given, so a last byte of 0xEE proves
    // that the source went on with the mapper's result.
    pid_map_result map(buffer_ptr& packets) override {
      packets = copy_to_buffer(packets.bytes());
      packets.bytes().back() = 0xEE;
      return result;
    }
    bool get_info(pid_mapper_info&) override { return false; }
    void set_handler(base_pid_mapper_handler*) override {}

    pid_map_result result = pid_map_result::remapped;
  };
  source_rig rig({.source = {.pmt_fix_enabled = true}, .mode = ts_udp_mode::udp, .output_checks = true});
  const auto mapper = std::make_shared<marking_mapper>();
  rig.source->set_pid_mapper(mapper);
  ASSERT_TRUE(rig.start());
  const byte_vector stream = clip();
  rig.receive(byte_view(stream).first(ts_datagram_size));
  // The cues wait for the next datagram and then leave together as one delivery of three packets
  // in front of it.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.source->add_scte("/DARAAAAAAAAAP/wAAAAAA=="));
  rig.receive(numbered_stream(1));
  EXPECT_THAT(packets_per_delivery(rig.owner), ElementsAre(7, 3, 7));
  for (const delivery& each : rig.owner.deliveries()) EXPECT_EQ(each.packet.bytes().back(), 0xEE);

  // The source shares this mapper, so the change takes effect at once: with this result nothing is
  // delivered.
  mapper->result = static_cast<pid_map_result>(9);
  rig.receive(numbered_stream(2));
  EXPECT_EQ(rig.owner.count(), 3U);
}

}  // namespace
}  // namespace ulvo::testing
