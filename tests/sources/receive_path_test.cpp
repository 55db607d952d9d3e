// What becomes of a media packet between the channel and the data handler.
#include <gmock/gmock.h>

#include "network/crypto/encryption.h"
#include "scripted_source.h"
#include "support/fixtures.h"
#include "ts/compression/ts_compressor.h"

namespace ulvo::testing {
namespace {

using ReceivePath = scripted_source_test;

// Takes whole 188-byte transport stream packets from the start of the clip: 7 make 1316 bytes, 10
// make 1880 and 17 make 3196. The piece counts expected below rest on these sizes.
byte_vector ts_bytes(std::size_t packets) {
  byte_vector bytes = clip();
  bytes.resize(packets * 188);
  return bytes;
}

byte_vector joined(byte_vector first, const byte_vector& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(ReceivePath, PassesAPlainPacketOnWithoutACopy) {
  start(100);
  // The header takes 1 + 1 + 2 + 4 + 4 = 12 bytes, so the flags byte lies at offset 12, its extra
  // byte at 13 and the payload at 14. The test holds on to the buffer to compare addresses later.
  const buffer_ptr packet = copy_to_buffer(media(7, "05 2F", ts_bytes(7)));
  const std::int64_t arrival = now_90khz();
  source->on_message(packet);
  pass(150);

  const delivery& data = owner.deliveries.at(0);
  EXPECT_EQ(data.packet.data(), packet.data() + 12);
  EXPECT_EQ(data.payload.data(), packet.data() + 14);
  // 0x2F went in and 0x28 comes out: the low three bits are cleared, and in the received buffer
  // itself, as the addresses above are equal.
  EXPECT_EQ(data.packet.data()[1], 0x28) << "the flow-control value is the source's own business";
  EXPECT_TRUE(data.marker);
  // The latency of 100 ms and 2 ms more, at 90 ticks to the millisecond, make 9180 ticks after the
  // arrival.
  EXPECT_EQ(data.increasing_send_time, arrival + (100 + 2) * 90);
}

TEST_F(ReceivePath, DeliversOnlyStreamDataOfItsOwnConnection) {
  // Without a latency there is no QoS chain, so a packet is delivered or dropped before receive()
  // returns and no pass() is needed.
  start();
  const byte_vector payload = bytes_of("payload");
  for (const char type : {'T', 'U', 'X', 'q', 'Y'}) receive(media(1, "00", payload, type));
  byte_vector stranger = media(1, "00", payload);
  // Bytes 8 to 11 hold the connection's number. A change in byte 8 makes the packet a stranger's,
  // while the last packet of this test, changed in byte 11, is still taken.
  stranger[8] ^= 1;
  receive(stranger);
  receive(media(1, "", {}));
  // The flag 0x10 is followed by five bytes where it is used in full, as in the encryption test;
  // here there are four, so the flags are cut short.
  receive(media(1, "10 01020304", {}));
  EXPECT_TRUE(owner.deliveries.empty());

  byte_vector other_high_bits = media(1, "03 0000 80 0000", payload);
  other_high_bits[11] ^= 1;
  receive(other_high_bits);
  EXPECT_EQ(owner.stream(), payload);
}

TEST_F(ReceivePath, SplitsAnOversizedPayload) {
  start();
  receive(media(1, "84", ts_bytes(10), 'V', 5000));
  ASSERT_EQ(owner.deliveries.size(), 2U);
  const auto facts = [&](std::size_t i) {
    const delivery& data = owner.deliveries[i];
    return std::tuple(data.payload.size(), data.packet.size(), data.packet.data()[0], data.sequence, data.timestamp,
                      data.marker, *data.max_send_time - now_90khz());
  };
  // The 1880 bytes part after seven transport packets: 1316 and 564. Each piece gets a flags byte
  // of its own, hence 1317 and 565. The marker bit 0x80 stays with the last piece, which also
  // keeps the timestamp 5000; the piece before it gets 4999.
  EXPECT_EQ(facts(0), std::tuple(1316U, 1317U, 0x04, 0U, 4999U, false, 0));
  EXPECT_EQ(facts(1), std::tuple(564U, 565U, 0x84, 1U, 5000U, true, 1));
  EXPECT_TRUE(same_bytes(owner.stream(), ts_bytes(10)));

  owner.deliveries.clear();
  // These bytes are no transport stream. 1486 of them still go out whole, while 1487 are cut into
  // 1400 and 87, so delivery 1 is the first piece of the second packet.
  for (const std::size_t size : {1486, 1487}) receive(media(2, "00", seeded_bytes(size)));
  EXPECT_TRUE(same_bytes(owner.stream(), joined(seeded_bytes(1486), seeded_bytes(1487))));
  EXPECT_EQ(owner.deliveries.at(1).payload.size(), 1400U);
}

TEST_F(ReceivePath, GoesOnAtThePieceThatTheOwnerRefused) {
  start(100);
  int offers = 0;
  // Refuses the second offer and no other. The payload makes three pieces, of 1316, 1316 and 564
  // bytes, so the middle one has to be offered again.
  owner.accepts = [&](const delivery&) { return ++offers != 2; };
  receive(media(1, "00", ts_bytes(17)));
  pass(150);
  EXPECT_TRUE(same_bytes(owner.stream(), ts_bytes(17)));
  // The last of three pieces has number 2, counted from 0, so the refused offer used up no
  // sequence number.
  EXPECT_EQ(owner.deliveries.back().sequence, 2U);
}

TEST_F(ReceivePath, ExpandsEachUnitAndToleratesAWrongCompressedFlag) {
  start();
  const byte_vector plain = ts_bytes(7);
  const buffer_ptr compressed = ts_compressor().compress_to_new_buffer(copy_to_buffer(plain));
  const byte_vector unit(compressed.bytes().begin(), compressed.bytes().end());
  receive(media(1, "08", joined(unit, unit)));
  receive(media(2, "08", plain));
  EXPECT_TRUE(same_bytes(owner.stream(), joined(plain, joined(plain, plain))));
  // The payload is expanded, but the packet beside it keeps its compressed form: the flags byte
  // and one unit out of the two that arrived together.
  EXPECT_TRUE(same_bytes(owner.deliveries.at(1).packet.bytes(), joined({0x08}, unit)));
  // Plain data under the compressed flag goes out as it is, with the flag 0x08 taken away and no
  // error set.
  EXPECT_EQ(owner.deliveries.at(2).packet.data()[0], 0x00);
  EXPECT_EQ(source->get_error_code(), data_error::none);

  // Half a unit cannot be expanded: nothing is delivered, so the count stays at 3, and the error
  // is set.
  receive(media(3, "08", byte_view(unit).first(unit.size() / 2)));
  EXPECT_EQ(owner.deliveries.size(), 3U);
  EXPECT_EQ(source->get_error_code(), data_error::compression_error);
}

TEST_F(ReceivePath, EncryptsWithAFreshCounterButNeverTwice) {
  start(100);
  const std::string key(32, 'a');
  ASSERT_TRUE(source->set_manual_encryption("aes128", key));
  receive(media(1, "00", ts_bytes(7)));
  // This packet arrives with the encrypted flag 0x10 and a five-byte counter. The source does not
  // encrypt it again but drops it and reports data_is_encrypted, which leaves two deliveries of
  // three packets.
  receive(media(2, "10 0102030405", ts_bytes(7)));
  receive(media(3, "00", ts_bytes(7)));
  pass(150);

  ASSERT_EQ(owner.deliveries.size(), 2U);
  EXPECT_EQ(source->get_error_code(), data_error::data_is_encrypted);
  // The first six bytes are the flags byte and the counter. Behind them the same plain text must
  // differ, which it does if the two counters do.
  EXPECT_FALSE(
      same_bytes(owner.deliveries[0].packet.bytes().subspan(6), owner.deliveries[1].packet.bytes().subspan(6)));
  for (const delivery& data : owner.deliveries) {
    const media_flags flags = media_flags::read(data.packet.bytes()).value();
    // Decrypts in the delivery's own buffer, so the payload read through the same flags in the
    // next line is plain text.
    ASSERT_TRUE(flags.encrypted() && decrypt_media_payload(*encryption::create("aes128", key), flags));
    EXPECT_TRUE(same_bytes(flags.payload(), ts_bytes(7)));
  }

  // An unknown cipher name is refused, and the encryption set before ends with it: packet 4 goes
  // out with the flags 0x00.
  EXPECT_FALSE(source->set_manual_encryption("rot13", key));
  receive(media(4, "00", ts_bytes(7)));
  pass(150);
  EXPECT_EQ(owner.deliveries.at(2).packet.data()[0], 0x00);
}

TEST_F(ReceivePath, AsksForALostPacketThenFillsItsPlaceAndSaysSo) {
  qos.params.nulls = true;
  start(200);
  for (std::uint32_t sequence = 1; sequence <= 100; ++sequence) {
    if (sequence != 30) receive(media(sequence, "00", ts_bytes(7)));
    if (sequence == 20) source->options().stop_on_drop = true;
    pass(10);
  }

  ASSERT_EQ(owner.deliveries.size(), 100U);
  const delivery& filler = owner.deliveries[29];
  EXPECT_EQ(filler.sequence, 0xFFFF'FEB3);
  EXPECT_EQ(filler.packet.size(), 1317U);
  // One flags byte and then a transport stream null packet: sync byte 0x47 and PID 0x1FFF. Seven
  // of them, 7 x 188 + 1 = 1317 bytes, fill the place of the lost payload.
  EXPECT_TRUE(same_bytes(filler.packet.bytes().first(6), from_hex("04 471FFF10 FF")));
  // The request names the connection and the missing packet with the low byte first: 04030201 is
  // the ssrc 0x01020304, and 1E00 is 30.
  EXPECT_TRUE(
      same_bytes(byte_view(channel->sent.front()).first(18), from_hex("00580000 00000000 04030201 0100 0000 1E00")));
  EXPECT_TRUE(same_bytes(byte_view(channel->sent.back()).subspan(20), from_hex("D0000000 28AE 1F000000")));
}

// The owner's delay line must not wait for the next service of the chain to hand out what has come due.
TEST_F(ReceivePath, TicksForEveryPacketThatWaitsBehindAGap) {
  start(200);
  source->set_tick_delivery(true);
  pass(10);
  // Serving the chain may tick too, so the ticks so far are the base for the counts below.
  const int service_ticks = owner.ticks;
  // Packet 1 goes out at once. Packets 3, 4 and 5 wait for 2, and each gives one tick in place of
  // a delivery.
  for (const std::uint32_t sequence : {1, 3, 4, 5}) receive(media(sequence, "00", ts_bytes(7)));
  EXPECT_EQ(owner.deliveries.size(), 1U);
  EXPECT_EQ(owner.ticks, service_ticks + 3);

  // The missing packet releases itself and the three behind it. They come as deliveries, so the
  // tick count stays.
  receive(media(2, "00", ts_bytes(7)));
  EXPECT_EQ(owner.deliveries.size(), 5U);
  EXPECT_EQ(owner.ticks, service_ticks + 3);
}

TEST_F(ReceivePath, CanBeStoppedFromInsideADelivery) {
  start(100);
  // The stop comes in the middle of a payload of three pieces, with more packets to follow.
  // Neither the remaining pieces nor those packets may reach the owner afterwards.
  owner.accepts = [&](const delivery&) { return source->stop(); };
  for (std::uint32_t sequence = 1; sequence <= 5; ++sequence) receive(media(sequence, "00", ts_bytes(17)));
  pass(150);
  EXPECT_EQ(owner.deliveries.size(), 1U);
}

// A download keeps asking for what the damaged numbers left out, and the sanitizers' builds, unoptimised, take that
// some hundred times slower, near the time a test may take on a busy machine: they damage a third as many copies.
TEST_F(ReceivePath, SurvivesDamagedPackets) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int damaged_copies = 100;
#else
  constexpr int damaged_copies = 300;
#endif
  settings.pmt_fix_enabled = settings.pid_stats_enabled = true;
  qos.fec_type = 'T';
  const buffer_ptr compressed = ts_compressor().compress_to_new_buffer(copy_to_buffer(ts_bytes(3)));
  const byte_vector packets[] = {media(1, "1B 0000 C0 000000 0102030405", seeded_bytes(20)),
                                 media(2, "08", compressed.bytes()), media(3, "05 07", ts_bytes(3)),
                                 media(4, "00", seeded_bytes(40), 'T'), media(5, "00 01", seeded_bytes(20), 'a')};
  // Variant 0 runs without a QoS chain, 1 with one of 50 ms, and 2 with the same chain set to
  // progressive. The settings must be filled in before start(), which builds the source from them.
  for (const int variant : {0, 1, 2}) {
    qos.progressive = variant == 2;
    start(variant == 0 ? std::nullopt : std::optional(50));
    source->set_manual_decryption("aes128", std::string(32, 'a'));
    for (const byte_vector& packet : packets) {
      for_each_damaged(packet, damaged_copies, [&](byte_view damaged) {
        receive(damaged);
        clock.advance_ms(1);
      });
    }
    source->stop();
  }
  // Guards against a test that passes because the source dropped all it was given.
  EXPECT_FALSE(owner.deliveries.empty());
}

}  // namespace
}  // namespace ulvo::testing
