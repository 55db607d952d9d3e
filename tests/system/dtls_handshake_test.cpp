// Through the C API, DTLS pulls whose handshake cannot succeed: they fail at once, and say so.
#include <gmock/gmock.h>

#include <chrono>

#include "support/fixtures.h"
#include "support/sender/rist/rist_test_sender.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

// Far less than what a connect waits before it gives up.
constexpr std::chrono::seconds soon{3};

TEST(DtlsHandshake, APullThatTheServerCannotShakeHandsWithFailsAtOnce) {
  // The senders' own certificates are ECDSA.
  const test_sender native({.streams = {{.content = clip()}}, .dtls = sender_dtls{}});
  const rist_test_sender rist({.content = clip(), .dtls = sender_dtls{}});
  struct attempt {
    const char* name;
    std::string url;
    const char* ciphers;
  };
  const attempt attempts[] = {
      {"native, an RSA cipher only", native.url(), "ECDHE-RSA-AES128-GCM-SHA256"},
      {"RIST, an RSA cipher only", rist.url() + "?latency=100", "ECDHE-RSA-AES128-GCM-SHA256"},
      // Our login makes us offer only the ciphers of SRP, and this server has none.
      {"RIST, a login to a server without one", rist.url() + "?latency=100", nullptr},
  };
  for (const attempt& each : attempts) {
    SCOPED_TRACE(each.name);
    receiver client;
    ASSERT_EQ(ulvo_configure_id(client, "test", "secret"), ULVO_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.connect(each.url, {.use_dtls = true, .ciphers = each.ciphers}), ULVO_ERROR_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, soon);
    EXPECT_EQ(ulvo_get_last_error(client), ULVO_ERROR_FAILED);
  }
  // A cipher that can work with the certificate does.
  receiver client;
  EXPECT_EQ(client.connect(native.url(), {.use_dtls = true, .ciphers = "ECDHE-ECDSA-AES128-GCM-SHA256"}), ULVO_OK);
}

}  // namespace
}  // namespace ulvo::testing
