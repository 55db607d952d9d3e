/*
 * Runs the built sender program as a child process and checks it from outside: its DTLS streaming
 * with the openssl client, its relay with plain UDP sockets, and its complaints about bad options.
 * When it streams or relays, the program prints its port and a newline, and a test must wait for
 * that line before it reads the number and connects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "support/certificates.h"
#include "support/loopback_socket.h"
#include "support/ports.h"
#include "support/posix/child_process.h"
#include "support/sender/control_messages.h"

namespace ulvo::testing {
namespace {

using ::testing::HasSubstr;

std::string program() { return (build_folder() / "ulvo_test_sender").string(); }

TEST(SenderProgram, StreamsAFileToOpenSslOverDtls) {
  const temporary_folder folder;
  const certificate authority = certificate::authority();
  const certificate::files own = authority.issue().write(folder.path());
  const std::string content = "the whole file in one payload";
  write_file(folder / "content", bytes_of(content));

  // The file goes out as a single payload, so its text can be searched for as one piece in the
  // client's output.
  const child_process sender({program(), (folder / "content").string(), "--certificate", own.certificate_file,
                              "--private-key", own.key_file, "--delay", "5", "--duration", "60"});
  ASSERT_TRUE(sender.wait_for_text("\n"));
  // With -verify_return_error a certificate that does not lead to the given root ends the
  // handshake, so receiving the content also proves the chain. -quiet keeps session details out of
  // the output.
  child_process client({"openssl", "s_client", "-dtls1_2", "-quiet", "-verify_return_error", "-CAfile",
                        authority.write(folder.path(), "root").certificate_file, "-connect",
                        "127.0.0.1:" + std::to_string(std::stoi(sender.output()))});
  // A control packet with sequence 1, timestamp 1 and ssrc 5, all little-endian, in front of the
  // pull message. The sender is asked for the stream with it.
  const octets pull =
      field_writer().raw(from_hex("00 60 0100 01000000 05000000")).raw(request_message(sender_message::pull)).bytes();
  client.write_input(std::string(pull.begin(), pull.end()));
  EXPECT_TRUE(client.wait_for_text(content)) << client.errors();
}

// RIST sends its RTCP to the port above its RTP, and expects the answers from there.
TEST(SenderProgram, RelaysAPortAndTheOneAboveBothWays) {
  const std::uint16_t target = free_ports();
  asio::io_context io;
  std::array<asio::ip::udp::socket, 2> targets{
      asio::ip::udp::socket(io, {asio::ip::address_v4::loopback(), target}),
      asio::ip::udp::socket(io, {asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(target + 1)})};
  // A blocking receive would hang the test if the relay lost a datagram; this way wait_until() can
  // poll and give up.
  for (auto& each : targets) each.non_blocking(true);
  const child_process relay({program(), "--relay", std::to_string(target), "--duration", "60"});
  ASSERT_TRUE(relay.wait_for_text("\n")) << relay.errors();
  // Only the lower port is printed. The relay's second port is this number plus one, just as on
  // the target's side.
  const auto port = static_cast<std::uint16_t>(std::stoi(relay.output()));

  loopback_socket client;
  for (int offset = 0; offset < 2; ++offset) {
    SCOPED_TRACE(offset);
    const std::string sent = "to " + std::to_string(offset);
    const asio::ip::udp::endpoint relay_port(asio::ip::address_v4::loopback(),
                                             static_cast<std::uint16_t>(port + offset));
    client.socket.send_to(asio::buffer(sent), relay_port);
    std::array<char, 64> received{};
    asio::ip::udp::endpoint from;
    std::size_t size = 0;
    ASSERT_TRUE(wait_until([&] {
      boost::system::error_code nothing_yet;
      // With nothing there yet, the call reports an error and a size of 0, and the poll goes on.
      // On success, from holds the relay's address, which the answer below needs.
      size = targets.at(offset).receive_from(asio::buffer(received), from, 0, nothing_yet);
      return size > 0;
    }));
    EXPECT_EQ(std::string(received.data(), size), sent);

    targets.at(offset).send_to(asio::buffer("back"), from);
    asio::ip::udp::endpoint answered_from;
    ASSERT_TRUE(wait_until([&] { return client.receive(asio::buffer(received), answered_from) > 0; }));
    // The answer has to come from the very port that the client wrote to, not from its neighbour
    // or a port of the relay's target side.
    EXPECT_EQ(answered_from, relay_port);
  }
}

TEST(SenderProgram, SaysWhatIsWrongWithItsOptions) {
  // 65536 is one above the highest port, and 00ff is a key of 2 bytes where AES-256 takes 32.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--port", "65536"}, "--port: not a usable number"},
      {{"--loss"}, "--loss needs a value"},
      {{"--cipher", "aes256", "--key", "00ff"}, "cannot use this key"},
      {{"--fec", "8", "--fec-data", "255"}, "no block of this size"},
  };
  // Taken by value, because the program and the clip are put in front of the options and the table
  // is const.
  for (auto [command, complaint] : cases) {
    command.insert(command.begin(), {program(), clip_path().string()});
    child_process sender(command);
    // Waiting for the exit comes first, so the program has written its whole complaint before it
    // is read.
    EXPECT_EQ(sender.wait(), 1);
    EXPECT_THAT(sender.errors(), HasSubstr(complaint));
  }
}

}  // namespace
}  // namespace ulvo::testing
