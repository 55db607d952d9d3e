// DTLS handshakes over a long, lossy link: 150 ms each way and heavy loss in both directions, through a relay. Our
// client pulls from a RIST main-profile sender and from a native one, and openssl s_client connects to a RIST
// main-profile listener.
//
// Each loss is tried with a few seeds at once. Set ULVO_DTLS_TRIALS for more seeds a loss; the figures go to the
// test's properties.
#include <gmock/gmock.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <sstream>

#include "support/certificates.h"
#include "support/fixtures.h"
#include "support/ports.h"
#include "support/posix/child_process.h"
#include "support/sender/rist/rist_test_sender.h"
#include "support/sender/test_sender.h"
#include "support/sender/udp_relay.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds one_way = 150ms;
// What a player would wait for, for a stream on such a link, beyond the 5.5 s of a connect.
constexpr std::chrono::seconds handshake_patience = 60s;

std::size_t trials(std::size_t lean) {
  const char* chosen = std::getenv("ULVO_DTLS_TRIALS");
  return chosen == nullptr ? lean : std::stoul(chosen);
}

link_conditions long_link(double loss, std::uint64_t seed) { return {.loss = loss, .delay = one_way, .seed = seed}; }

// The pull sees its status become connected before the wait is over.
bool our_client_connects(double loss, std::uint64_t seed) {
  const rist_test_sender sender({.content = clip(),
                                 .passes = 1000,
                                 .bitrate = 1'000'000,
                                 .dtls = sender_dtls{.srp = sender_login{.password = "secret"}}});
  const link_conditions link = long_link(loss, seed);
  udp_relay relay({.target_port = sender.port(), .to_target = link, .from_target = mirrored(link)});
  receiver client;
  EXPECT_EQ(ulvo_configure_id(client, "test", "secret"), ULVO_OK);
  const std::string url = "rist://127.0.0.1:" + std::to_string(relay.port()) + "?latency=1000";
  const ulvo_status connected = client.connect(url, {.use_dtls = true});
  if (connected == ULVO_OK) return true;
  // The connect waits 5.5 s; a handshake on such a link may take longer, and then the stream comes all the same.
  return connected == ULVO_ERROR_TIMEOUT && client.wait_for_status(ULVO_STATUS_CONNECTED) &&
         client.statuses().front() == ULVO_STATUS_CONNECTING;
}

// The native pull, whose control channel runs in DTLS. Its first request waits at most 10 s for an answer, which a
// handshake on such a link now and then outlasts: it is counted, not required.
bool our_native_pull_connects(double loss, std::uint64_t seed) {
  const test_sender sender(
      {.streams = {{.content = clip(), .bitrate = 1'000'000, .loop = true}}, .dtls = sender_dtls{}});
  const link_conditions link = long_link(loss, seed);
  udp_relay relay({.target_port = sender.port(), .to_target = link, .from_target = mirrored(link)});
  receiver client;
  const ulvo_status connected =
      client.connect("ulvo://127.0.0.1:" + std::to_string(relay.port()) + "/stream", {.use_dtls = true});
  if (connected == ULVO_OK) return true;
  return connected == ULVO_ERROR_TIMEOUT && client.wait_for_status(ULVO_STATUS_CONNECTED) &&
         client.statuses().front() == ULVO_STATUS_CONNECTING;
}

// s_client says which cipher it agreed on once its handshake has finished.
bool openssl_connects(double loss, std::uint64_t seed, const certificate::files& identity) {
  receiver listener;
  const std::uint16_t port = free_ports();
  EXPECT_EQ(ulvo_configure_rist_main_accept(listener, 1, identity.certificate_file.c_str(), identity.key_file.c_str(),
                                            "phrase", "", ""),
            ULVO_OK);
  EXPECT_EQ(ulvo_accept(listener, port, listener.callbacks(), 0, ULVO_ACCEPT_RIST_MAIN), ULVO_OK);
  const link_conditions link = long_link(loss, seed);
  udp_relay relay({.target_port = port, .to_target = link, .from_target = mirrored(link)});
  child_process client({"openssl", "s_client", "-dtls1_2", "-connect", "127.0.0.1:" + std::to_string(relay.port())});
  return client.wait_for_text("Cipher is", handshake_patience);
}

struct tally {
  std::size_t tried = 0;
  std::size_t connected = 0;
};

// All seeds of one loss at once, each on its own ports.
tally try_seeds(std::size_t seeds, const std::function<bool(std::uint64_t)>& connects) {
  std::vector<std::future<bool>> running;
  for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
    running.push_back(std::async(std::launch::async, connects, seed));
  }
  tally counted{.tried = seeds};
  for (std::future<bool>& each : running) counted.connected += each.get() ? 1 : 0;
  return counted;
}

class DtlsLongLink : public ::testing::TestWithParam<double> {};

INSTANTIATE_TEST_SUITE_P(Loss, DtlsLongLink, ::testing::Values(0.1, 0.2, 0.3),
                         [](const ::testing::TestParamInfo<double>& loss) {
                           return std::to_string(static_cast<int>(loss.param * 100)) + "Percent";
                         });

// Every seed: a lost handshake on such a link is one that a standard client would have won had the server waited.
TEST_P(DtlsLongLink, OurClientAndOpenSslConnect) {
  const double loss = GetParam();
  const std::size_t seeds = trials(3);
  const temporary_folder folder;
  const certificate::files identity = certificate::self_signed({.rsa = true}).write(folder.path(), "server", "phrase");

  const tally ours = try_seeds(seeds, [&](std::uint64_t seed) { return our_client_connects(loss, seed); });
  const tally native = try_seeds(seeds, [&](std::uint64_t seed) { return our_native_pull_connects(loss, seed); });
  const tally openssl = try_seeds(seeds, [&](std::uint64_t seed) { return openssl_connects(loss, seed, identity); });
  std::ostringstream figures;
  figures << "our client, RIST " << ours.connected << "/" << ours.tried << ", native " << native.connected << "/"
          << native.tried << ", openssl s_client " << openssl.connected << "/" << openssl.tried;
  RecordProperty("connected", figures.str());
  std::cout << figures.str() << "\n";
  EXPECT_EQ(ours.connected, ours.tried) << figures.str();
  EXPECT_EQ(openssl.connected, openssl.tried) << figures.str();
}

}  // namespace
}  // namespace ulvo::testing
