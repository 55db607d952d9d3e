// A pull against OpenSSL's own DTLS server.
#include <gmock/gmock.h>

#include "sources/pull_rig.h"
#include "support/captured_log.h"
#include "support/certificates.h"
#include "support/fixtures.h"
#include "support/ports.h"
#include "support/posix/child_process.h"
#include "support/sender/udp_relay.h"

namespace ulvo::testing {
namespace {

TEST(PullCertificate, AnUntrustedServerNeverGetsThePassword) {
  const temporary_folder folder;
  // The certificate names the right address, so only its being self-signed can make the check
  // fail.
  const auto files = certificate::self_signed({.ip_addresses = {"127.0.0.1"}}).write(folder.path());
  const std::uint16_t port = free_ports();
  child_process server({"openssl", "s_server", "-dtls1_2", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                        files.certificate_file, "-key", files.key_file});
  // Connecting before the server listens would fail for a reason that has nothing to do with the
  // certificate.
  ASSERT_TRUE(server.wait_for_text("ACCEPT"));
  const udp_relay relay({.target_port = port, .keep_datagrams = true});

  const captured_log log;
  pull_rig rig;
  // Nobody stops the failed source here, so only its own restraint keeps it quiet.
  rig.create().set_status_handler(nullptr);
  // The pull goes to the relay, which keeps the datagrams it passes to the server.
  ASSERT_TRUE(rig.start(relay.port()));
  ASSERT_TRUE(rig.run_until([&] { return rig.source->get_status() == connection_state::offline; }));
  // The source is offline already; this extra time would catch anything it still sends.
  rig.run_for(std::chrono::milliseconds(400));

  EXPECT_EQ(rig.source->get_error_code(), data_error::certificate_error);
  // The password is looked for on the wire, in what the server decrypted and printed, and in the
  // log.
  EXPECT_FALSE(shows_password(relay.to_target().datagrams));
  EXPECT_THAT(server.output(), ::testing::Not(::testing::HasSubstr(rig_password)));
  EXPECT_FALSE(log.contains("key_exchange_done"));
  EXPECT_FALSE(log.contains(rig_password));
}

}  // namespace
}  // namespace ulvo::testing
