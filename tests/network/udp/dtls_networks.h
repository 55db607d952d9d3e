// A DTLS client and a DTLS server on real sockets, for the tests to pair with each other or with another program.
#pragma once

#include "loopback.h"
#include "network/trusted_authority.h"
#include "network/udp/udp_network_simple.h"
#include "support/fixtures.h"

namespace ulvo::testing {

class dtls_networks_test : public loopback_test {
 protected:
  static constexpr const char* host = "stream.example.com";

  // Its datagrams go to `acceptor`. The servers are enabled on the running network.
  void start_server(const certificate& identity, std::vector<srp_user> users = {}) {
    const auto files = identity.write(folder.path());
    server = started_network({.pool = make_pool(), .accept_handler = acceptor});
    server->set_dtls_owner();
    server->enable_dtls_server({.key_file = files.key_file, .certificate_file = files.certificate_file});
    server->set_srp_users(std::move(users));
  }

  // Its datagrams and reports go to `handler`.
  void connect(const udp_endpoint& to, const srp_user& login = {}) {
    remote = to;
    ASSERT_TRUE(client->start_single(any_loopback_port));
    client->register_receive_poll();
    client->addHandler(to, handler, login);
  }

  std::optional<dtls_status> first_report() {
    if (!run_until([&] { return !handler->statuses.empty(); })) return std::nullopt;
    return handler->statuses.front();
  }

  static bool say(UDPNetwork& from, const udp_endpoint& to, std::string_view text, bool use_dtls = true) {
    return from.send(to, std::array{packet(text)}, {.synchronous = true, .use_dtls = use_dtls});
  }

  const temporary_folder folder;
  std::shared_ptr<UDPNetwork> server;
  std::shared_ptr<UDPNetwork> client = make<UDPNetworkSimple>(*worker, make_pool());
  udp_endpoint remote;
};

}  // namespace ulvo::testing
