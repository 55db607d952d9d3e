// A DTLS client and server joined by a link in memory, on which a test decides the fate of every datagram.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "network/dtls/dtls_client.h"
#include "network/dtls/dtls_server.h"
#include "support/bytes.h"
#include "support/manual_clock.h"

namespace ulvo::testing {

using datagrams = std::vector<byte_vector>;

// Stands in for the network under one handler, and records what that handler does.
class dtls_end final : public DTLS_interface {
 public:
  static constexpr std::size_t buffer_size = 1452;

  explicit dtls_end(asio::io_context& io) : io_(io) {}

  void receive(const datagrams& arrivals) {
    for (const byte_vector& datagram : arrivals) {
      for (auto data = handler->handle_receive(copy_to_buffer(datagram), {}); data; data = handler->next_plaintext()) {
        delivered.emplace_back(data.bytes().begin(), data.bytes().end());
      }
    }
  }

  // The datagram for `payload`, handed over in two pieces; empty when it is refused.
  byte_vector seal(const byte_vector& payload) const {
    const std::array<asio::const_buffer, 2> pieces{asio::buffer(payload, 1), asio::buffer(payload) + 1};
    const buffer_ptr record = handler->handle_send(pieces);
    return {record.bytes().begin(), record.bytes().end()};
  }

  datagrams take_sent() { return std::exchange(sent, {}); }

  void dtls_handshake_complete(const dtls_packet_info&, const certificate_report& report) override {
    completions.push_back(report.status);
  }
  void dtls_handshake_failed(dtls_status error, const certificate_report&) override {
    failures.push_back(error);
    handler->clear_handshake_timer();  // As a network does. It would hang if the handler still held its lock.
  }
  void dtls_state_unknown_expired(const asio::ip::udp::endpoint& peer) override { expired.push_back(peer); }
  bool dtls_send_packet(buffer_ptr datagram, const dtls_packet_info&) override {
    sent.emplace_back(datagram.bytes().begin(), datagram.bytes().end());
    return true;
  }
  buffer_ptr get_buffer() override { return make_buffer(buffer_size); }
  asio::io_context& get_io_service() override { return io_; }

  std::shared_ptr<DTLSHandler> handler;
  datagrams sent;
  datagrams delivered;
  std::vector<certificate_status> completions;
  std::vector<dtls_status> failures;
  std::vector<asio::ip::udp::endpoint> expired;

 private:
  asio::io_context& io_;
};

struct dtls_link_settings {
  dtls_server_settings server;
  dtls_client_settings client;
  std::vector<srp_user> users;
  std::size_t server_mtu = dtls_server::min_mtu;
};

// Starts with the ClientHello sent and not yet delivered.
struct dtls_link {
  explicit dtls_link(const dtls_link_settings& settings) {
    dtls_packet_info peer{.endpoint = address};
    const auto accepting = std::make_shared<dtls_server>(server, settings.server_mtu);
    server->handler = accepting;
    accepting->set_srp_users(settings.users);
    server_ready = accepting->init_server_CTX(settings.server, peer);
    accepting->trigger_death_timer();

    const auto connecting = std::make_shared<dtls_client>(client);
    client->handler = connecting;
    client_ready = connecting->init_client_CTX(settings.client);
    EXPECT_EQ(connecting->initiate_dtls_handshake(peer), client_ready);
  }

  // Carries flights both ways until none is left, each through `impair` first.
  void exchange(const std::function<void(datagrams&)>& impair = [](datagrams&) {}) {
    while (!client->sent.empty() || !server->sent.empty()) {
      const bool from_client = !client->sent.empty();
      datagrams flight = (from_client ? client : server)->take_sent();
      impair(flight);
      (from_client ? server : client)->receive(flight);
    }
  }

  void run_resend_timers() {
    clock.advance(dtls_resend_interval);
    client->handler->check_state_timeout();
    server->handler->check_state_timeout();
  }

  bool established() const { return !client->completions.empty() && !server->completions.empty(); }

  const asio::ip::udp::endpoint address{asio::ip::address_v4::loopback(), 2088};
  manual_clock clock;
  asio::io_context io;
  const std::shared_ptr<dtls_end> client = std::make_shared<dtls_end>(io);
  const std::shared_ptr<dtls_end> server = std::make_shared<dtls_end>(io);
  bool server_ready = false;
  bool client_ready = false;
};

// A client that goes only as far as a test takes it: it says hello, and answers a cookie with the hello again, but
// sends nothing more.
class hello_client {
 public:
  hello_client() {
    EXPECT_TRUE(session_.open(*context_, dtls_role::client, dtls_server::min_mtu));
    session_.advance_handshake();
    hello_ = take_datagram();
  }

  const byte_vector& hello() const { return hello_; }

  // The hello again, with the cookie that `verify_request` gives.
  byte_vector answer(byte_view verify_request) {
    session_.feed(verify_request);
    session_.advance_handshake();
    return take_datagram();
  }

 private:
  byte_vector take_datagram() {
    const dtls_flight flight = session_.take_flight();
    EXPECT_EQ(flight.size(), 1U);
    return flight.empty() ? byte_vector{} : byte_vector(flight.front().bytes().begin(), flight.front().bytes().end());
  }

  const openssl_ptr<SSL_CTX> context_ = create_context(dtls_role::client, {}, nullptr);
  dtls_session session_{nullptr};
  byte_vector hello_;
};

}  // namespace ulvo::testing
