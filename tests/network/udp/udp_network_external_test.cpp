#include "network/udp/udp_network_external.h"

#include <cstring>
#include <deque>

#include "loopback.h"

namespace ulvo::testing {
namespace {

const udp_endpoint server{asio::ip::make_address("192.0.2.1"), 5000};

// The application's side of the two functions.
struct transport {
  static int read(void* handle, void* data, int capacity, void* sender, void* argument) {
    auto& self = *static_cast<transport*>(argument);
    EXPECT_EQ(handle, &self.handle);
    std::memcpy(sender, from_hex("0000 1388 c0000201").data(), 8);  // With no family.
    if (self.forced_result) return *self.forced_result;
    if (self.waiting.empty()) return 0;
    const std::size_t size = self.waiting.front().copy(static_cast<char*>(data), capacity);
    self.waiting.pop_front();
    return static_cast<int>(size);
  }

  static int send(void*, const void* data, int length, const void* destination, void* argument) {
    auto& self = *static_cast<transport*>(argument);
    EXPECT_TRUE(same_bytes({static_cast<const std::uint8_t*>(destination) + 2, 6}, from_hex("1388 c0000201")));
    self.sent.emplace_back(static_cast<const char*>(data), length);
    return self.forced_result.value_or(length);
  }

  custom_io_params functions() { return {&read, &send, this, this, &handle}; }

  int handle = 0;
  std::deque<std::string> waiting;
  std::vector<std::string> sent;
  std::optional<int> forced_result;
};

class CustomIoNetwork : public loopback_test {
 protected:
  CustomIoNetwork() { EXPECT_TRUE(network->start_single({})); }

  transport application;
  const std::shared_ptr<UDPNetworkExternal> network =
      make<UDPNetworkExternal>(*worker, make_pool(), application.functions());
};

TEST_F(CustomIoNetwork, DiscardsWhatWasWaitingThenReadsAHundredAPass) {
  network->addHandler(server, handler);
  application.waiting = {"stale", "stale"};
  network->register_receive_poll();
  for (const std::string& text : numbered(250)) application.waiting.push_back(text);
  EXPECT_EQ(network->simple_receive(), 100);
  EXPECT_EQ(network->simple_receive(), 100);
  ASSERT_TRUE(run_until_received(*handler, 250));
  EXPECT_EQ(handler->texts, numbered(250));
  EXPECT_EQ(handler->last.sender, server);

  network->set_accept_handler(acceptor);
  network->removeHandler(server);
  application.waiting = {"accepted", "too late"};
  acceptor->on_datagram = [&](const received_datagram&) { network->stop(); };
  run_while_busy();
  EXPECT_THAT(acceptor->texts, ElementsAre("accepted"));
  EXPECT_THAT(application.waiting, ElementsAre("too late"));
}

TEST_F(CustomIoNetwork, SurvivesAReadFunctionThatNeverEndsFailsOrLies) {
  network->addHandler(server, handler);
  application.forced_result = 10;
  network->register_receive_poll();
  for (const int result : {-1, 1453}) {
    application.forced_result = result;
    EXPECT_EQ(network->simple_receive(), 0);
  }
  EXPECT_THAT(handler->errors, ElementsAre(1, 1));
  EXPECT_THAT(handler->texts, IsEmpty());
}

TEST_F(CustomIoNetwork, EverySendGoesThroughTheSendFunctionWhole) {
  const std::string a(1400, 'a');
  const std::string b(1400, 'b');
  EXPECT_TRUE(network->send_buffers(server, packet(a), packet(b), packet(a)));
  EXPECT_TRUE(network->send_scattered(server, packet("one "), {}, packet("three"), {.use_dtls = true}));
  EXPECT_TRUE(network->simple_async_send(server, 0, packet("header+payload"), 7));
  application.forced_result = 2;
  EXPECT_FALSE(network->send(server, std::array{packet("cut short")}));

  application.forced_result.reset();
  network->set_dtls_required(true);
  EXPECT_FALSE(network->send(server, std::array{packet("secret")}));
  EXPECT_FALSE(network->simple_async_send(server, 0, packet("secret")));
  EXPECT_THAT(application.sent, ElementsAre(a + b + a, "one three", "payload", "cut short"));
}

}  // namespace
}  // namespace ulvo::testing
