// Strangers at the port of a RIST main-profile listener that has no login to keep them out: one that is taken for the
// sender and leaves at once, and many that finish their handshakes and send a little each. The awaited sender still
// gets its stream on the same accept, and the strangers cost little memory.
//
// Set ULVO_DTLS_STRANGERS for more than the few hundred strangers of the short form; the figures go to the test's
// properties.
#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <list>
#include <random>
#include <sstream>
#include <stop_token>

#include "network/dtls/dtls_server.h"
#include "network/udp/dtls_server_factory.h"
#include "support/certificates.h"
#include "support/fixtures.h"
#include "support/ports.h"
#include "support/posix/process_usage.h"
#include "support/sender/rist/rist_test_sender.h"
#include "system/receiver.h"
#include "system/strangers.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr std::uint32_t latency_ms = 1000;
constexpr std::uint16_t tunnel_port = 1968;
// Many more than a listener keeps DTLS sessions for, each of which takes some 100 kB.
constexpr std::size_t short_crowd = 300;
// Beside what the strangers themselves hold.
constexpr std::int64_t resident_growth_kb = 16 * 1024;

class RistMainStrangers : public ::testing::TestWithParam<bool> {
 protected:
  bool dtls() const { return GetParam(); }

  void accept() {
    ASSERT_EQ(ulvo_configure_error_correction(client_, latency_ms, ULVO_LATENCY_STATIC, 0, 0, 0, 0, 0, 0, 0, 1),
              ULVO_OK);
    if (dtls()) {
      const certificate::files files = certificate::self_signed({.rsa = true}).write(folder_.path(), "server", "pw");
      ASSERT_EQ(ulvo_configure_rist_main_accept(client_, 1, files.certificate_file.c_str(), files.key_file.c_str(),
                                                "pw", "", ""),
                ULVO_OK);
    }
    ASSERT_EQ(ulvo_accept(client_, port_, client_.callbacks(), 0, ULVO_ACCEPT_RIST_MAIN), ULVO_OK);
  }

  // The one it waits for, from the first byte of its stream to the last.
  void expect_the_sender_gets_in() {
    const byte_vector content = clip();
    rist_test_sender sender({.content = content,
                             .bitrate = 4'000'000,
                             .push_port = port_,
                             .dtls = dtls() ? std::optional(sender_dtls{}) : std::nullopt});
    ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_CONNECTED)) << "last error " << ulvo_get_last_error(client_);
    EXPECT_TRUE(same_bytes(client_.read(content.size()), content));
    EXPECT_THAT(client_.statuses(), ElementsAre(ULVO_STATUS_CONNECTING, ULVO_STATUS_CONNECTED));
  }

  const std::uint16_t port_ = free_ports();
  const temporary_folder folder_;
  receiver client_;
};

INSTANTIATE_TEST_SUITE_P(RistMainStrangers, RistMainStrangers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& dtls) { return dtls.param ? "Dtls" : "Clear"; });

TEST_P(RistMainStrangers, OneWhoIsTakenForTheSenderAndLeavesAtOnceEndsNothing) {
  ASSERT_NO_FATAL_FAILURE(accept());
  stranger visitor(port_);
  if (dtls()) {
    ASSERT_TRUE(visitor.shake_hands());
  }
  const byte_vector stream = clip();
  for (std::uint16_t sequence = 1; sequence <= 3; ++sequence) {
    const byte_view payload = byte_view(stream).subspan(sequence * 1316, 1316);
    visitor.send(tunnelled(sending::tunnel_form::reduced, tunnel_port, ts_rtp(sequence, 0x1234, payload)));
  }
  visitor.send(farewell());
  EXPECT_FALSE(wait_until([&] { return client_.statuses().back() != ULVO_STATUS_CONNECTING; }, 1s))
      << "last error " << ulvo_get_last_error(client_);
  expect_the_sender_gets_in();
}

// Without DTLS a stranger costs nothing but its datagrams.
class RistMainDtlsStrangers : public RistMainStrangers {};

INSTANTIATE_TEST_SUITE_P(RistMainStrangers, RistMainDtlsStrangers, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return "Dtls"; });

TEST_P(RistMainDtlsStrangers, ManyWhoFinishTheirHandshakesAndSendALittleHoldLittle) {
  const char* chosen = std::getenv("ULVO_DTLS_STRANGERS");
  const std::size_t size = chosen == nullptr ? short_crowd : std::stoul(chosen);
  ASSERT_NO_FATAL_FAILURE(accept());
  const process_usage before = current_usage();

  const crowd strangers({.port = port_, .size = size, .records_per_member = size / 100 + 12});
  // Long enough for each of them to have sent several times, past the time a stranger's session is kept unused.
  std::int64_t most_servers = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        most_servers = std::max(most_servers, dtls_server::live_count());
        return strangers.rounds() >= 5;
      },
      std::chrono::seconds(size / 20 + 30)))
      << strangers.size() << " have shaken hands";
  const process_usage holding = current_usage();
  expect_the_sender_gets_in();
  const process_usage after = current_usage();

  std::ostringstream figures;
  figures << size << " strangers: resident " << before.resident_kb << " kB before, " << holding.resident_kb
          << " kB while they send, " << after.resident_kb << " kB once the sender has streamed; at most "
          << most_servers << " DTLS sessions; the crowd itself holds some " << strangers.own_memory_kb() << " kB";
  RecordProperty("resident", figures.str());
  std::cout << figures.str() << "\n";
  EXPECT_LE(most_servers, max_dtls_handshakes_in_progress + max_unclaimed_dtls_peers) << figures.str();
  if (!heap_of_a_sanitizer()) {
    EXPECT_LT(holding.resident_kb - before.resident_kb, resident_growth_kb + strangers.own_memory_kb())
        << figures.str();
  }
}

}  // namespace
}  // namespace ulvo::testing
