// What the socket tests share: a plain socket for the other end, a handler that keeps what it is given, and a worker
// that runs on the test's own thread.
#pragma once

#include <gmock/gmock.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/thread/worker_thread.h"
#include "network/tls/certificate_report.h"
#include "network/udp/udp_network.h"
#include "network/udp/udp_network_polled.h"
#include "support/bytes.h"
#include "support/wait.h"

namespace ulvo::testing {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Names no port; address_of finds out afterwards which one the network was given.
inline const udp_socket_config any_loopback_port{.local_ip = "127.0.0.1"};

inline udp_endpoint loopback(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }
// `socket` picks one of a network's sockets by index, for networks that have several ports.
inline udp_endpoint address_of(const UDPNetwork& network, int socket = 0) { return loopback(network.getPort(socket)); }
inline buffer_ptr packet(std::string_view text) { return copy_to_buffer(bytes_of(text)); }

inline std::shared_ptr<chunked_buffer_pool> make_pool(std::uint32_t buffers = 512, bool grow = true) {
  // At 1452 bytes a buffer holds the largest payload the tests send through it, 1432 bytes, but
  // not the DTLS record made of it.
  return std::make_shared<chunked_buffer_pool>(
      buffer_pool_settings{.buffer_size = 1452, .buffers_per_chunk = buffers, .grow = grow});
}

// How a network gets its datagrams: from reads kept pending on the I/O context, or drained on each pass of the worker.
enum class reading { pending, polled };

inline const char* name_of(reading how) { return how == reading::pending ? "pending reads" : "polled"; }

// numbered(2) gives "datagram 0" and "datagram 1", so a lost, doubled or misplaced one shows in a
// comparison.
inline std::vector<std::string> numbered(int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back("datagram " + std::to_string(i));
  return texts;
}

class plain_socket {
 public:
  // Port 0 lets the system choose a free one. Being non-blocking, the socket lets try_receive
  // return at once when nothing waits.
  explicit plain_socket(const udp_endpoint& local = loopback(0)) : socket_(io_, local) { socket_.non_blocking(true); }

  udp_endpoint address() const { return socket_.local_endpoint(); }
  asio::ip::udp::socket& socket() { return socket_; }

  // Throws if the system refuses the datagram, so a failed send ends the test instead of passing
  // unseen.
  void send(std::string_view text, const udp_endpoint& to) { socket_.send_to(asio::buffer(text), to); }

  // Returns once they are all waiting at `to`: loopback keeps the order, and a marker sent after them has arrived.
  void deliver(const std::vector<std::string>& texts, const udp_endpoint& to) {
    for (const std::string& text : texts) send(text, to);
    plain_socket marker;
    send("marker", marker.address());
    ASSERT_EQ(marker.receive(), "marker");
  }

  // Any error counts as nothing received, also the ordinary one that no datagram is waiting. An
  // empty datagram gives an empty string and not nullopt.
  std::optional<std::string> try_receive() {
    std::array<char, 4096> bytes;
    boost::system::error_code error;
    const std::size_t size = socket_.receive_from(asio::buffer(bytes), last_sender, 0, error);
    return error ? std::nullopt : std::optional(std::string(bytes.data(), size));
  }

  // Does not turn the worker while it waits. When the answer depends on a network run by the test,
  // use try_receive inside run_until instead.
  std::optional<std::string> receive() {
    std::optional<std::string> text;
    return wait_until([&] { return (text = try_receive()).has_value(); }) ? text : std::nullopt;
  }

  // Set by try_receive and left alone by send, so it names the source of the last datagram read.
  udp_endpoint last_sender;

 private:
  // Declared before the socket, which is built on it and has to be destroyed first.
  asio::io_context io_;
  asio::ip::udp::socket socket_;
};

struct recorder : UDPNetworkHandler {
  bool handleReceive(const received_datagram& datagram) override {
    // An error is kept apart from the texts and never taken, so counts of received texts are not
    // disturbed by it.
    if (datagram.error) {
      errors.push_back(datagram.error.value());
      return false;
    }
    texts.emplace_back(datagram.buffer.bytes().begin(), datagram.buffer.bytes().end());
    last = datagram;
    // Gives up the buffer and the holder in the copy. Otherwise the recorder itself would keep a
    // buffer in use and a released peer from returning.
    last.buffer.reset();
    last.holder.reset();
    // Gets the original datagram, whose buffer and holder are intact, and can still change `takes`
    // for it.
    if (on_datagram) on_datagram(datagram);
    return takes;
  }
  void on_send_error() override { ++send_errors; }
  void dtls_report_status(dtls_status status, const certificate_report& report) override {
    statuses.push_back(status);
    certificate = report;
  }
  bool wants_dtls() override { return dtls; }

  bool takes = true;
  bool dtls = false;
  std::function<void(const received_datagram&)> on_datagram;

  std::vector<std::string> texts;
  received_datagram last;  // Its buffer handle is empty but keeps the offset.
  std::vector<int> errors;
  int send_errors = 0;
  std::vector<dtls_status> statuses;
  certificate_report certificate;
};

class loopback_test : public ::testing::Test {
 protected:
  loopback_test() { worker->resume(); }
  ~loopback_test() override {
    // Networks stop while the worker still exists, and the stored functions, which share ownership
    // of them, are dropped before the worker stops too.
    for (const auto& stop : stops_) stop();
    stops_.clear();
    worker->stop();
  }

  // A network that is stopped when the test ends.
  template <typename Network, typename... Arguments>
  std::shared_ptr<Network> make(Arguments&&... arguments) {
    auto network = std::make_shared<Network>(std::forward<Arguments>(arguments)...);
    // The stored function shares the network, so it lives until the test ends even if the test
    // replaces its own pointer. A test may also stop it earlier; it is then stopped once more
    // here.
    stops_.push_back([network] { network->stop(); });
    return network;
  }

  std::shared_ptr<UDPNetwork> started_network(udp_network_settings settings = {}, reading how = reading::pending) {
    std::shared_ptr<UDPNetwork> network;
    if (how == reading::polled) {
      network = make<UDPNetworkPolled>(*worker, settings);
    } else {
      network = make<UDPNetwork>(io, std::move(settings));
    }
    // A failed start marks the test as failed, but the network is returned all the same.
    EXPECT_TRUE(network->start_single(any_loopback_port));
    network->register_receive_poll();
    return network;
  }

  [[nodiscard]] bool run_until(const std::function<bool()>& condition) {
    return wait_until([&] {
      // Work comes before each check, so the condition sees what the worker has just handled.
      run_while_busy();
      return condition();
    });
  }

  [[nodiscard]] bool run_until_received(const recorder& by, std::size_t count) {
    // More texts than asked for also satisfy this, so tests compare the texts themselves
    // afterwards.
    return run_until([&] { return by.texts.size() >= count; });
  }

  void run_while_busy() {
    // Stops at the first pass that finds nothing to do. It does not wait for datagrams still to
    // come; deliver makes sure of those beforehand.
    while (worker->run_one() != 0) {
    }
  }

  // Has no thread of its own, so handlers run only while a test turns it and can share plain
  // variables with the test. Declared before `io`, which refers into it.
  const std::shared_ptr<worker_thread> worker =
      std::make_shared<worker_thread>(worker_settings{.no_thread = true, .busy_poll = true});
  asio::io_context& io = worker->io_context();
  const std::shared_ptr<recorder> handler = std::make_shared<recorder>();
  const std::shared_ptr<recorder> acceptor = std::make_shared<recorder>();
  plain_socket peer;
  plain_socket stranger;

 private:
  std::vector<std::function<void()>> stops_;
};

}  // namespace ulvo::testing
