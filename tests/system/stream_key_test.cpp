// Enciphered transport streams of every shape that a sender may send, through the C API: a right key plays and
// downloads them whole, another key gives the decryption error and no byte.
#include <gmock/gmock.h>

#include "support/fixtures.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

constexpr std::uint64_t fast = 8'000'000;
constexpr std::size_t stream_packets = 400;
const std::string right_key = "00112233445566778899aabbccddeeff";
const std::string other_key = "ffeeddccbbaa99887766554433221100";

struct stream_shape {
  const char* name;
  byte_vector content;
};

std::vector<stream_shape> stream_shapes() {
  byte_vector mid_packet = reshaped_clip({}, stream_packets);
  mid_packet.erase(mid_packet.begin(), mid_packet.begin() + 100);
  return {
      {"whole packets", reshaped_clip({}, stream_packets)},
      {"100 bytes into a packet", mid_packet},
      {"204-byte packets",
       reshaped_clip([](std::size_t, byte_vector& packet) { packet.resize(204, 0x5A); }, stream_packets)},
      {"192-byte packets", reshaped_clip(
                               [](std::size_t index, byte_vector& packet) {
                                 packet.insert(packet.begin(), {0x12, 0x34, 0x56, static_cast<std::uint8_t>(index)});
                               },
                               stream_packets)},
      {"the error flag on the first 60 packets",
       flagged_clip([](std::size_t index) { return index < 60; }, stream_packets)},
      {"the error flag on one packet in 7",
       flagged_clip([](std::size_t index) { return index % 7 == 0; }, stream_packets)},
      {"the error flag on one packet in 5",
       flagged_clip([](std::size_t index) { return index % 5 == 0; }, stream_packets)},
  };
}

enum class road { live, live_compressed, on_demand, download };

struct road_case {
  const char* name;
  road way;
};

const road_case roads[] = {
    {"live", road::live},
    {"live, compressed", road::live_compressed},
    {"on demand", road::on_demand},
    {"downloaded", road::download},
};

received_stream receive(const byte_vector& content, road way, const std::string& key) {
  sender_stream stream{.content = content, .bitrate = fast};
  if (way == road::on_demand || way == road::download) {
    stream.on_demand = true;
    stream.seek_by_percent = true;  // This announces a transport stream.
    stream.transfer_bitrate = fast;
  }
  test_sender sender(
      {.streams = {stream},
       .media = {.encryption = {sender_cipher::aes128, right_key}, .compress = way == road::live_compressed}});
  receiver client;
  EXPECT_EQ(ulvo_configure_decryption(client, ULVO_CIPHER_AES128, key.c_str()), ULVO_OK);
  const ulvo_status connected = way == road::download
                                    ? ulvo_download_url(client, sender.url().c_str(), fast, 0, client.callbacks(), 1)
                                    : client.connect(sender.url());
  EXPECT_EQ(connected, ULVO_OK);
  received_stream received = read_stream(client, content.size());
  if (received.bytes.empty()) received.last_status = ulvo_get_last_error(client);
  return received;
}

TEST(StreamKey, ARightKeyGetsEveryShapeOfStreamWhole) {
  for (const stream_shape& shape : stream_shapes()) {
    for (const road_case& tried : roads) {
      SCOPED_TRACE(::testing::Message() << shape.name << ", " << tried.name);
      const received_stream received = receive(shape.content, tried.way, right_key);
      EXPECT_TRUE(same_bytes(received.bytes, shape.content)) << received.last_status;
    }
  }
}

TEST(StreamKey, AnotherKeyGetsNothingOfAnyShapeOfStream) {
  for (const stream_shape& shape : stream_shapes()) {
    for (const road_case& tried : roads) {
      SCOPED_TRACE(::testing::Message() << shape.name << ", " << tried.name);
      const received_stream received = receive(shape.content, tried.way, other_key);
      EXPECT_THAT(received.bytes, ::testing::IsEmpty());
      EXPECT_EQ(received.last_status, ULVO_ERROR_DECRYPTION);
    }
  }
}

}  // namespace
}  // namespace ulvo::testing
