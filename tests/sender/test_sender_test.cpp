// The sender against hand-written bytes. The library's tests then meet it with a real receiver.
#include "support/sender/test_sender.h"

#include <gtest/gtest.h>

#include "sender/probe.h"
#include "support/bytes.h"
#include "support/fixtures.h"
#include "support/sender/control_messages.h"
#include "support/sender/crypto/key_agreement.h"
#include "support/sender/crypto/stream_cipher.h"
#include "support/sender/media/transport_stream.h"

namespace ulvo::testing::sending {
namespace {

// The type sits in the second byte of a datagram, where probe::take() looks for it. Shifted left
// by eight and written as a little-endian u16, it goes out as the bytes 00 60.
constexpr std::uint8_t control = 0x60;
constexpr std::size_t header_size = 12;

// Copies size bytes from offset on, or all the rest when size is left out: part(first, 2, 2) gives
// the packet number, part(first, 8) everything from the ssrc on.
octets part(const octets& bytes, std::size_t offset, std::size_t size = std::dynamic_extent) {
  field_reader in(bytes);
  in.skip(offset);
  const octet_view taken = size == std::dynamic_extent ? in.rest() : in.raw(size);
  return {taken.begin(), taken.end()};
}

// Takes front by value, so a loop that collects payloads can move its buffer in and get it back
// longer without copying what it already holds.
octets joined(octets front, const octets& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

struct pull_wish {
  std::string stream = "news";
  std::string joins{};
  std::uint32_t switch_mode = 1;
  octets public_key{};
};

// A session that joins no other calls itself "first", one that does calls itself "second". That is
// how the joining client below can name the one it joins. The 0xCAFE comes back in the reply as
// feca0000.
octets pull_message(const pull_wish& wish) {
  field_writer body;
  body.u32(0x207).padded_text("client", 128).padded_text("secret", 128).u32(0xCAFE).u8(0).u8(0x01);
  body.raw(from_hex("16 0a000000 dc050000 00 ffffffff ffffffff ffffffff"))
      .text(wish.stream)
      .counted(wish.public_key)
      .u16(9)
      .u32(5);
  const octets fec = from_hex("0c 00 00000000 1e000000 02 54");
  field_writer info;
  info.text("").raw(fec).u8(0x02).text(wish.joins.empty() ? "first" : "second").text("").text("Ulvo");
  info.raw(from_hex("08 01 10 05 28ae0000"))
      .u32(2)
      .raw(fec)
      .u32(2)
      .text(wish.joins)
      .u32(wish.switch_mode)
      .u64(0)
      .u16(0);
  return request_message(210, body, field_writer().block(info).raw(from_hex("0c 00 0000000000000000 2405")));
}

// Numbers its requests from 1 and keeps the last one whole, so that repeat() sends the very same
// bytes under the same number.
class hand_client : public probe {
 public:
  explicit hand_client(const test_sender& sender) : server_(sender.port()) {}

  void ask(const octets& message) {
    // The header takes 2 + 2 + 4 + 4 = 12 bytes. The request's number lands at byte 4, where
    // reply_blocks() looks for it in the reply.
    request_ = field_writer().u16(control << 8).u16(1).u32(++id_).u32(5).raw(message).bytes();
    repeat();
  }
  void repeat() { send(request_, server_); }

  /// The next control packet without its header.
  octets message() { return part(take(control).bytes, header_size); }

  /// The blocks behind the reply to the last request.
  octets reply_blocks() {
    octets packet;
    // Passes over control packets that are no reply, those without a 3 at byte 2, and replies to
    // other requests. When nothing more comes, take() throws, so the loop can't hang.
    do packet = take(control).bytes;
    while (packet[2] != 3 || packet[4] != id_);
    // The second field of a message is its size without the blocks behind it. In the first test it
    // is 5d, 93 bytes, so the blocks begin at 12 + 93 = 105.
    return part(packet, header_size + field_reader(packet).skip(header_size + 4).u32());
  }

 private:
  std::uint16_t server_;
  std::uint8_t id_ = 0;
  octets request_;
};

TEST(TestSender, AnswersAPullThenStreamsResendsAndNamesTheEnd) {
  // Three payloads are numbered across the 16-bit wrap: ffff, 0000 and 0001. The second is dropped
  // once, so the client sees ffff and then 0100, which is 1 in little-endian order.
  test_sender sender({.streams = {{.content = from_hex("a1a2a3 b1b2b3 c1"), .bitrate = 80'000, .payload_size = 3}},
                      .media = {.first_sequence = 0xFFFF},
                      .path = {.drop_payload = drop_once({1})},
                      .pulls = {.password = "secret", .ssrc = 0x11223344}});
  hand_client client(sender);
  // A datagram that is no control packet comes first; the pull behind it must be answered all the
  // same.
  client.send(from_hex("16 feff 0000 000000000000 0000"), sender.port());
  client.ask(pull_message({}));

  const octets reply = client.take(control).bytes;
  // Each block behind the message starts with its own size, that byte included: 15 stands for 21
  // bytes, 10 for 16 and 05 for 5.
  const octets expected = from_hex(
      "00 60 0300 01000000 05000000  1e114abf 5d000000 d2000000 00000000  28ae 44332211 feca0000 05 dc050000 0000"
      "01020000 0000 00 1000 556c766f20746573742073656e646572 0801100528ae0000 00"
      "16 0a000000 dc050000 00 ffffffff ffffffff ffffffff 00000000"
      "15 09 4610 80380100 03000000 02 0000 0000 46100000  10 0000 01 ffff0000 0000000000000000  05 02000000");
  EXPECT_EQ(reply, expected);

  const octets first = client.take('V').bytes;
  EXPECT_EQ(part(first, 0, 4), from_hex("00 56 ffff"));
  EXPECT_EQ(part(first, 8), from_hex("44332211 04 a1a2a3"));
  EXPECT_EQ(part(client.take('V').bytes, 2, 2), from_hex("0100"));
  EXPECT_EQ(client.message(), from_hex("1e114abf 12000000 f0000000 28ae 01000000"));

  // Asks for number 0, the dropped one. The repair comes as an 'X' packet with the payload that
  // the 'V' packet would have carried.
  client.send(from_hex("00 58 0000 00000000 44332211 0100 0000 0000 ffff"), sender.port());
  EXPECT_EQ(part(client.take('X').bytes, 12), from_hex("04 b1b2b3"));
  // A request repeated under its old number must get the same reply, byte for byte, and must not
  // count as another pull, which the record shows below.
  client.repeat();
  while (client.take(control).bytes != reply) continue;

  const sender_record record = sender.record();
  EXPECT_EQ(record.resent_packets, 1u);
  ASSERT_EQ(record.pulls.size(), 1u);
  EXPECT_TRUE(record.pulls[0].well_formed);
  EXPECT_EQ(record.pulls[0].stream, "news");
}

TEST(TestSender, ReportsARoundTripInItsKeepAliveReply) {
  test_sender sender({.round_trip_ms = 37});
  hand_client client(sender);
  client.ask(request_message(200));
  const octets reply = client.message();
  ASSERT_EQ(reply.size(), 148u);
  // The bytes at 16, 85 and 122 are block sizes: 16 + 69 = 85 and 85 + 37 = 122. The second
  // block's size merely happens to equal the round trip, which stands at 16 + 41.
  EXPECT_EQ((octets{reply[16], reply[16 + 41], reply[85], reply[122]}), (octets{69, 37, 37, 17}));
}

// The expected bytes are those of `openssl enc` with the IV 01020304050000000102030405000000.
TEST(TestSender, EncryptsPayloadsAsOpenSslDoes) {
  const std::string key = "000102030405060708090a0b0c0d0e0f";
  // Keys are hex digits, 32 of them for AES-128. ChaCha20 needs 32 bytes, so it gets the same key
  // twice over.
  const std::pair<sender_encryption, std::string> cases[] = {
      {{sender_cipher::aes128, key}, "8e4dc6861637f670e7948f132990760719aa4538"},
      {{sender_cipher::chacha20, key + key}, "c38938a05debdf1d67f9f0d4c4d5d4f3a0d1bdad"},
  };
  for (const auto& [encryption, ciphertext] : cases) {
    test_sender sender({.streams = {{.content = octets(20)}}, .media = {.encryption = encryption}});
    hand_client client(sender);
    client.ask(pull_message({}));
    // The content is twenty zero bytes, so the ciphertext is the bare key stream. Before it come a
    // flag byte, 14 here and 04 in the clear, and the five-byte counter that the IV above is made
    // of.
    EXPECT_EQ(part(client.take('V').bytes, header_size), from_hex("14 0102030405" + ciphertext));
  }
}

TEST(TestSender, AgreesTheControlKeyAndThenTheContentKey) {
  const octets content = seeded_bytes(100);
  // With secrets that start with a zero byte, a side that dropped that byte would derive another
  // key, and nothing below would decrypt.
  test_sender sender({.streams = {{.content = content}},
                      .media = {.encryption = {.cipher = sender_cipher::aes192, .first_counter = 7}},
                      .pulls = {.secrets_with_leading_zero = true}});
  hand_client client(sender);
  const key_agreement exchange(key_group::control);
  client.ask(request_message(212, field_writer().counted(exchange.public_key())));
  const octets exchanged = part(client.message(), 16);
  field_reader keys(exchanged);
  // The reader moves on with each counted(): first the sender's public key, then the wrapped
  // channel key. Only this secret is hashed before use; the content's secret below goes in as it
  // is.
  const octets hashed_secret = sha256(exchange.secret(keys.counted()).value());
  stream_cipher channel({sender_cipher::aes256, wrap_key(keys.counted(), hashed_secret, octets(16))});

  const key_agreement offer(key_group::content);
  octets pull = joined(from_hex("554c"), pull_message({.public_key = offer.public_key()}));
  // The counter 3 given to the cipher must be the one written behind the header, as 0300000000, or
  // the sender would decrypt with another key stream.
  channel.apply(std::uint64_t{3}, pull);
  client.send(joined(from_hex("00 63 0100 02000000 05000000 0300000000"), pull), sender.port());
  const octets sealed = client.take(0x63).bytes;
  octets reply = part(sealed, header_size + 5);
  // The same apply() encrypts and decrypts. The counter for the reply is read from the five bytes
  // behind its header.
  channel.apply(field_reader(sealed).skip(header_size).number(5), reply);
  ASSERT_EQ(part(reply, 0, 6), from_hex("554c 1e114abf"));

  // The 2 steps over the 554c, the 31 over the fixed fields before the sender's public key: 16
  // bytes of message header, then 2 + 4 + 4 + 1 + 4.
  const octets secret = offer.secret(field_reader(reply).skip(2 + 31).counted()).value();
  field_reader info = field_reader(reply).skip(2 + field_reader(reply).skip(6).u32()).block();
  // Read in a statement of its own: C++ doesn't fix the order in which arguments are evaluated, so
  // two counted() calls in one argument list could swap the wrapped key and its IV.
  const octets wrapped = info.skip(12).counted();
  octets payload = part(client.take('V').bytes, header_size + 6);
  stream_cipher({sender_cipher::aes192, wrap_key(wrapped, secret, info.counted())}).apply(std::uint64_t{7}, payload);
  EXPECT_EQ(payload, content);
}

TEST(TestSender, MigratesAtAKeyFrameUnderTheNewSsrc) {
  const octets low = clip();
  // The second stream repeats the first up to its second key frame and goes one transport stream
  // packet further. Wherever the change happens, the payloads put together must equal it.
  octets high = low;
  const auto splice = static_cast<std::size_t>(find_key_frames(low).at(1).offset);
  high.resize(splice + ts_packet_size);
  test_sender sender(
      {.streams = {{.name = "news", .content = low, .bitrate = 20'000'000}, {.name = "b", .content = high}},
       .media = {.payload_limit = 1}});
  hand_client client(sender);
  client.ask(pull_message({}));
  octets received = part(client.take('V').bytes, 13);
  client.ask(from_hex("1e114abf 1f000000 7c000000 00000000 00 00000000 01 0200 04 77000000 6200"));
  // The limit of one payload holds the stream until the migration has been answered. Lifted
  // earlier, it could let more packets out under the old ssrc, and the loop accepts none.
  client.reply_blocks();
  sender.set_payload_limit(no_payload_limit);
  while (received.size() < high.size()) {
    const octets packet = client.take('V').bytes;
    ASSERT_EQ(part(packet, 8, 4), from_hex("77000000"));
    received = joined(std::move(received), part(packet, 13));
  }
  EXPECT_TRUE(same_bytes(received, high));
}

TEST(TestSender, SeekStartsAtTheVeryByteAndMarksTheLastSegment) {
  test_sender sender(
      {.streams = {{.content = from_hex("00010203 04050607 0809"), .payload_size = 4, .on_demand = true}},
       .media = {.payload_limit = 0}});
  hand_client client(sender);
  client.ask(pull_message({}));
  // Skips the first two blocks, 21 and 16 bytes. The 0a is the file's length, ten bytes.
  EXPECT_EQ(part(client.reply_blocks(), 21 + 16), from_hex("09 01000000 00000000  11 0a00000000000000 00000000 00000000"
                                                           "05 02000000"));
  // Byte 6 lies in segment 6 / 4 = 1, so the reply and the first packet carry the number 1. That
  // packet holds only 06 07, the rest of its segment; the next holds 08 09, and its flags turn
  // from 0400 to 0401.
  client.ask(request_message(205, field_writer().u8(1).u64(6).u32(0x77)));
  EXPECT_EQ(client.reply_blocks(), from_hex("11 0a00000000000000 01000000 00000000"));

  sender.set_payload_limit(no_payload_limit);
  const octets first = client.take('a').bytes;
  EXPECT_EQ(part(first, 2, 2), from_hex("0100"));
  EXPECT_EQ(part(first, 8), from_hex("77000000 0400 0607"));
  EXPECT_EQ(part(client.take('a').bytes, header_size), from_hex("0401 0809"));
}

TEST(TestSender, JoinsRenditionsAtAKeyFrame) {
  const octets content = clip();
  const key_frame splice = find_key_frames(content).at(1);
  const auto splice_offset = static_cast<std::size_t>(splice.offset);
  for (const std::uint32_t mode : {0u, 1u}) {
    test_sender sender(
        {.streams = {{.content = content, .bitrate = 8'000'000}, {.content = content, .bitrate = 9'000'000}},
         .media = {.payload_limit = 1},
         .pulls = {.adaptive = true}});
    hand_client first(sender), second(sender);
    first.ask(pull_message({}));
    // The ladder lists two renditions, 00127a00 for 8'000'000 and 40548900 for 9'000'000. The
    // pulls that follow name one of these rates.
    EXPECT_EQ(first.reply_blocks(), from_hex("10 0200 00127a00 40548900 0000 00 0000"));
    first.ask(pull_message({.stream = "news.8000000.delayed"}));
    first.reply_blocks();
    second.ask(pull_message({.stream = "news.9000000.delayed", .joins = "first", .switch_mode = mode}));
    // The third pull is the joining one; the first two are the ladder's and the first rendition's.
    // Media must stay held until then, or the first session could run past the splice.
    ASSERT_TRUE(sender.wait_for([](const sender_record& record) { return record.pulls.size() == 3; }));
    sender.set_payload_limit(no_payload_limit);

    // The first session must stop exactly at the splice: a payload reaching over it would make the
    // received bytes too long for the comparison.
    octets received;
    while (received.size() < splice_offset) received = joined(std::move(received), part(first.take('V').bytes, 13));
    EXPECT_TRUE(same_bytes(received, part(content, 0, splice_offset)));
    second.repeat();
    // Past the first block of 21 bytes and 8 bytes into the second lies the time at which the
    // session starts, which must be the key frame's.
    EXPECT_EQ(field_reader(second.reply_blocks()).skip(21 + 8).u64(), splice.pts);
    EXPECT_EQ(part(second.take('V').bytes, 13), part(content, splice_offset, 1316));
  }
}

// Answers with the fixed number 1 in the header, so it fits a peer's first request only. The ssrc
// it hands out is the one that the peer then puts on its packets.
void accept_push(probe& receiver, std::uint32_t expected_id, std::uint32_t ssrc) {
  const probe::arrival request = receiver.take(control);
  EXPECT_EQ(field_reader(request.bytes).skip(header_size + 8).u32(), expected_id);
  const octets reply = reply_message(202, 0, field_writer().u16(1).padded_text("", 128).u32(ssrc).u8(0).counted({}));
  receiver.send(joined(from_hex("00 60 0300 01000000 00000000"), reply), request.from);
}

TEST(TestSender, BondedPushWrapsTheStreamForEachLink) {
  probe receiver;
  test_sender sender({.streams = {{.content = from_hex("a1a2")}},
                      .push = sender_push{.target = {.port = receiver.port()},
                                          .bonding = sender_bonding::duplicate,
                                          .links = {{.drop_payload = drop_once({0})}, {}}}});
  // This copy is read and left unanswered. accept_push() takes another, so the sender has to
  // repeat its request.
  const octets request = receiver.take(control).bytes;
  // The summands are the sizes of the expected fields in their order; the 8, for one, is 0600 and
  // the six letters of "stream".
  EXPECT_EQ(part(request, header_size + 14 + 4 + 256, 1 + 22 + 8 + 2 + 2 + 2 + 4 + 1 + 12),
            from_hex("00  16 0a000000 e8030000 00 ffffffff ffffffff ffffffff  0600 73747265616d 0000 0000 0000"
                     "02000000 00  0c 00 00000000 1e000000 02 54"));
  accept_push(receiver, 217, 0x0101);
  // The second link has a socket of its own. Requests from the first link's port may still be
  // waiting in the inbox and are passed over.
  probe::arrival second = receiver.take(control);
  while (second.from == sender.port()) second = receiver.take(control);
  EXPECT_EQ(field_reader(second.bytes).skip(header_size + 8).u32(), 218u);
  accept_push(receiver, 218, 0x0202);

  // The first link loses payload 0, so the copy must come over the second, under its ssrc 0x0202.
  // The stream's own packet, header and all, lies behind the outer header, hence twice
  // header_size.
  const octets wrapped = receiver.take('e').bytes;
  EXPECT_EQ(part(wrapped, 8, 8), from_hex("02020000 00 70 0000"));
  EXPECT_EQ(part(wrapped, 2 * header_size), from_hex("04 a1a2"));
}

}  // namespace
}  // namespace ulvo::testing::sending
