// The RIST main profile against `ristsender`: directly, as far as its dialect goes, and through the relay.
#include <gtest/gtest.h>

#include <thread>

#include "platform/asio.h"
#include "support/ports.h"
#include "support/posix/child_process.h"
#include "support/sender/rist/dialect_relay.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

// Runs the external `ristsender` as a child process, feeds it a clip over local UDP and checks
// that the receiver gets the same bytes. The stream goes straight to the client or through a
// `dialect_relay`, which also drops chosen packets so that repairs are needed. Whichever side
// listens is started first, and its port is handed to the side that calls.
constexpr std::size_t datagram_size = 1316;
// Single losses and a burst of three, 57 to 59. The clip must be long enough to reach index 200,
// or the count of drops in `expect_repairs` falls short.
const link_conditions scattered_losses{.drop_indices = {20, 57, 58, 59, 130, 200}};

std::string at_loopback(const char* scheme, int port) { return scheme + ("127.0.0.1:" + std::to_string(port)); }

class ristsender {
 public:
  ristsender(const std::string& output, const std::vector<std::string>& options) : process_(command(output, options)) {
    // Cuts the clip to whole datagrams, as `feed` sends nothing shorter and would otherwise read
    // past the end.
    content_.resize(content_.size() / datagram_size * datagram_size);
    // UDP sent to a port that is not open yet would be lost, so no object exists before its input
    // is ready.
    EXPECT_TRUE(process_.wait_for_text("Input socket is open")) << process_.errors();
  }

  const byte_vector& content() const { return content_; }
  const child_process& process() const { return process_; }

  void feed() const {
    asio::io_context io;
    asio::ip::udp::socket socket(io, asio::ip::udp::v4());
    for (std::size_t offset = 0; offset < content_.size(); offset += datagram_size) {
      socket.send_to(asio::buffer(&content_[offset], datagram_size), {asio::ip::address_v4::loopback(), input_port_});
      // One datagram every 2 ms is at most 5.3 Mbit/s, which keeps the burst from overrunning
      // socket buffers that have no repair behind them.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  std::vector<std::string> command(const std::string& output, const std::vector<std::string>& options) const {
    std::vector<std::string> words{"ristsender", "-p", "1", "-i", at_loopback("udp://@", input_port_), "-o", output};
    words.insert(words.end(), options.begin(), options.end());
    return words;
  }

  byte_vector content_ = clip();
  const std::uint16_t input_port_ = free_ports();
  // Has to stay the last member: `command` reads `input_port_` while this one is being
  // initialized.
  child_process process_;
};

// Returns the port with the client already listening, so a call in a sender's or relay's arguments
// settles the order by itself.
std::uint16_t accept_main_profile(receiver& client) {
  const std::uint16_t port = free_ports();
  EXPECT_EQ(ulvo_configure_error_correction(client, 1000, ULVO_LATENCY_STATIC, 0, 0, 0, 0, 0, 0, 0, 1), ULVO_OK);
  EXPECT_EQ(ulvo_accept(client, port, client.callbacks(), 0, ULVO_ACCEPT_RIST_MAIN), ULVO_OK);
  return port;
}

void expect_whole_stream(receiver& client, const ristsender& sender) {
  // Blocks until the last datagram is out. The client is read only afterwards, so it has to hold
  // what arrives meanwhile.
  sender.feed();
  ASSERT_TRUE(client.wait_for_status(ULVO_STATUS_CONNECTED));
  EXPECT_TRUE(same_bytes(client.read(sender.content().size()), sender.content()));
}

void expect_repairs(receiver& client, const ristsender& sender, const dialect_relay& relay) {
  ASSERT_TRUE(wait_until([&] { return relay.connected(); })) << sender.process().errors();
  expect_whole_stream(client, sender);
  // Proves that all six planned losses happened; without them a whole stream would say nothing
  // about repairs.
  EXPECT_EQ(relay.media().dropped, scattered_losses.drop_indices.size());
}

TEST(RistMainPeer, TakesADirectPush) {
  receiver client;
  const ristsender sender(at_loopback("rist://", accept_main_profile(client)), {"-f", "1"});
  ASSERT_TRUE(sender.process().wait_for_text("sender-stats"));  // By then it has sent RTCP.
  expect_whole_stream(client, sender);
}

TEST(RistMainPeer, RepairsAPushAndRestoresItsNulls) {
  receiver client;
  const dialect_relay relay({.target_port = accept_main_profile(client), .media = scattered_losses});
  const ristsender sender(at_loopback("rist://", relay.port()), {"-n"});
  expect_repairs(client, sender, relay);
  // The network count is below the size of the content although repairs add to it, which is
  // possible only if null packets were left out on the way.
  EXPECT_LT(query_statistics(client).network.bytes, sender.content().size()) << "no nulls were deleted";
}

TEST(RistMainPeer, RepairsAPull) {
  const std::uint16_t port = free_ports();
  const ristsender sender(at_loopback("rist://@", port), {});
  // In a pull `ristsender` listens, so the relay calls it and waits for the client on its own
  // port.
  const dialect_relay relay({.target_port = port, .receiver_listens = false, .media = scattered_losses});
  receiver client;
  ASSERT_EQ(client.connect(at_loopback("rist://", relay.port()) + "?latency=1000"), ULVO_OK);
  expect_repairs(client, sender, relay);
}

}  // namespace
}  // namespace ulvo::testing
