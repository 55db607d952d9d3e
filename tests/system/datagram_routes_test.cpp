// The C API's ways of moving a connection's datagrams and its output elsewhere.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/asio.h"
#include "support/fixtures.h"
#include "support/loopback_socket.h"
#include "support/ports.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

using asio::ip::udp;

std::int32_t read_datagram(ulvo_handle*, void* buffer, std::int32_t capacity, sockaddr* sender, void* context) {
  udp::endpoint from;
  const std::size_t size = static_cast<loopback_socket*>(context)->receive(asio::buffer(buffer, capacity), from);
  if (size > 0) std::memcpy(sender, from.data(), from.size());
  return static_cast<std::int32_t>(size);
}

std::int32_t send_datagram(ulvo_handle*, const void* data, std::int32_t size, const sockaddr* destination,
                           void* context) {
  udp::endpoint to;
  std::memcpy(to.data(), destination, sizeof(sockaddr_in));
  return static_cast<std::int32_t>(
      static_cast<loopback_socket*>(context)->socket.send_to(asio::buffer(data, size), to));
}

TEST(DatagramRoutes, CustomIoTakesThePlaceOfTheSocketUntilItIsRemoved) {
  const byte_vector content = seeded_bytes(50 * 1316);
  test_sender sender({.streams = {{.content = content}}, .path = {.drop_payload = drop_once({7})}});
  loopback_socket own;
  receiver client;
  std::int32_t socket = -1;

  ASSERT_EQ(ulvo_configure_custom_io(client, read_datagram, &own, send_datagram, &own), ULVO_OK);
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
  ASSERT_EQ(ulvo_configure_custom_io(client, nullptr, nullptr, nullptr, nullptr), ULVO_OK);
  EXPECT_TRUE(same_bytes(client.read(content.size()), content));
  EXPECT_EQ(ulvo_get_descriptors(client, nullptr, nullptr, &socket), ULVO_OK);
  EXPECT_EQ(socket, 0);

  const std::uint16_t local_port = free_ports();
  ASSERT_EQ(ulvo_disconnect(client), ULVO_OK);
  ASSERT_EQ(ulvo_configure_local_nic(client, "127.0.0.1", local_port), ULVO_OK);
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
  EXPECT_EQ(ulvo_configure_local_nic(client, nullptr, 0), ULVO_ALREADY_CONNECTED);
  EXPECT_EQ(ulvo_get_descriptors(client, nullptr, nullptr, &socket), ULVO_OK);
  EXPECT_GT(socket, 0);
  EXPECT_EQ(sender.record().pulls.back().local_port, local_port);
}

TEST(DatagramRoutes, AForwardedStreamGoesToTheTargetAndNotToTheReader) {
  byte_vector content = clip();
  content.resize(40 * 1316);
  test_sender sender({.streams = {{.content = content}}});
  loopback_socket target;
  receiver client;
  ASSERT_EQ(ulvo_configure_ts_output_stream(client, "127.0.0.1", target.socket.local_endpoint().port()), ULVO_OK);
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);

  byte_vector forwarded;
  EXPECT_TRUE(wait_until([&] {
    std::array<std::uint8_t, 1500> room{};
    udp::endpoint from;
    forwarded.insert(forwarded.end(), room.begin(), room.begin() + target.receive(asio::buffer(room), from));
    return forwarded.size() >= content.size();
  }));
  EXPECT_TRUE(same_bytes(forwarded, content));
  EXPECT_EQ(read_stream(client, 1, {.max_silence = {}}).last_status, ULVO_NOT_READY);
}

}  // namespace
}  // namespace ulvo::testing
