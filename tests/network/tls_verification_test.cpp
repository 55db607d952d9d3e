/*
 * Exercises certificate checking from the handshake to the finished report, along with the name,
 * date and file helpers beneath it. Most connection tests issue a certificate from the shared test
 * authority, present it over an in-memory connection and compare the resulting status or report.
 * The authority is accepted because its root is added to the one store that all contexts share, so
 * it must be fetched before a handshake that should verify.
 */
#include "network/tls/tls_verification.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "foundation/text/base64.h"
#include "network/tls/built_in_ca.h"
#include "network/trusted_authority.h"
#include "support/fixtures.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace tls_verification;
using ::testing::HasSubstr;
using ::testing::StartsWith;

openssl_ptr<SSL_CTX> verifying_context() {
  openssl_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()));
  EXPECT_EQ(setup_ssl_ctx(context.get()), setup_status::ok);
  return context;
}

// Runs a handshake in memory, against a server that presents `presented`.
certificate_report verify(const certificate& presented, std::string_view host) {
  const openssl_ptr<SSL_CTX> server_context(SSL_CTX_new(TLS_server_method()));
  presented.present_in(server_context.get());
  const openssl_ptr<SSL> server(SSL_new(server_context.get()));
  // SSL_new takes its own reference to the context, so the temporary one may go at the end of this
  // statement.
  const openssl_ptr<SSL> client(SSL_new(verifying_context().get()));
  BIO* server_end = nullptr;
  BIO* client_end = nullptr;
  BIO_new_bio_pair(&server_end, 0, &client_end, 0);
  // Each SSL takes ownership of its BIO. Passing the same one for reading and writing uses up a
  // single reference, so neither end is freed here.
  SSL_set_bio(server.get(), server_end, server_end);
  SSL_set_bio(client.get(), client_end, client_end);
  // Neither side can block on a memory pair, so the two take turns: a call that lacks input
  // returns, and the peer's next call supplies it. The limit of five turns keeps a failed
  // handshake from looping forever.
  for (int turn = 0; turn < 5 && SSL_connect(client.get()) != 1; ++turn) SSL_accept(server.get());
  // This holds for bad certificates too: the handshake completes, and the verdict comes from
  // verify_certificate afterwards.
  EXPECT_TRUE(SSL_is_init_finished(client.get()));

  certificate_report report;
  const certificate_status status = verify_certificate(host, client.get(), report);
  EXPECT_EQ(status, report.status);
  return report;
}

TEST(CertificateVerification, NamesWhatIsWrongWithACertificate) {
  using enum certificate_status;
  const certificate& root = trusted_authority();
  // The `s` suffix keeps everything after the zero byte. Code that stopped at that byte would see
  // stream.example.com and accept the name.
  const std::string disguised = "stream.example.com\0.evil.com"s;
  // Where a certificate has two faults, the row fixes which is reported: the expired one for a.org
  // gives expired, not host_mismatch.
  const std::tuple<const char*, certificate, certificate_status> cases[] = {
      {"good", root.issue(), verified},
      {"through an intermediate", root.issue({.common_name = "Middle", .is_authority = true}).issue(), verified},
      {"common name beside other names", root.issue({.dns_names = {"other.example.com"}}), verified},
      {"self-signed", certificate::self_signed(), self_signed},
      {"expired, and for another host", root.issue({.common_name = "a.org", .valid_until = -2h}), expired},
      {"not yet valid", root.issue({.valid_from = 2h}), premature},
      {"issued by a leaf", root.issue({.common_name = "Leaf"}).issue(), invalid_ca},
      {"unknown authority", certificate::authority().issue(), verification_failed},
      {"another host", root.issue({.common_name = "other.example.com"}), host_mismatch},
      {"zero byte in the common name", root.issue({.common_name = disguised}), host_mismatch},
      {"zero byte in another name", root.issue({.common_name = "evil.com", .dns_names = {disguised}}), host_mismatch},
  };
  for (const auto& [name, presented, expected] : cases) {
    // Comparing the texts instead of the enum values makes a failure readable.
    EXPECT_EQ(status_text(verify(presented, "stream.example.com").status), status_text(expected)) << name;
  }
}

TEST(CertificateVerification, DescribesTheCertificateUnderTheFirstNameThatMatches) {
  const certificate issuer = trusted_authority().issue({.common_name = "Middle", .is_authority = true});
  // Both names fit the host, and the wildcard is reported although the exact name is given first,
  // so an exact match has no priority.
  const certificate_report report =
      verify(issuer.issue({.dns_names = {"a.example.com", "*.example.com"}}), "a.example.com");
  // Only the century is fixed, because the certificate is issued when the test runs.
  EXPECT_THAT(report.description, StartsWith("Status: verified\nName: *.example.com\nIssuer: Middle\nValid from: 20"));
  EXPECT_THAT(report.description, HasSubstr("\nCipher: TLS_"));
  EXPECT_LT(report.valid_since, report.valid_until);
  // The state has a check of its own because the dump below has no entry for it.
  EXPECT_EQ(report.state, "Otago");
  EXPECT_EQ(report_dump(report),
            R"({"error_code":0,"error_desc":"verified","issued_to":"*.example.com","locality":"Dunedin",)"
            R"("organization":"Ulvo Tests","country":"NZ","issued_by":"Middle","cipher_desc":")" +
                report.cipher_desc + R"(","valid_since":")" + report.valid_since + R"(","valid_until":")" +
                report.valid_until + R"("})");
}

TEST(CertificateVerification, FailsWithoutAConnectionOrACertificate) {
  certificate_report report;
  EXPECT_EQ(verify_certificate("a.org", nullptr, report), certificate_status::bad_connection);
  EXPECT_EQ(report.description, "Status: bad ssl connection");

  // OpenSSL's own verdict on such a connection is "ok".
  const openssl_ptr<SSL> unconnected(SSL_new(verifying_context().get()));
  // The same report is used again, and its description must be replaced, not appended to.
  EXPECT_EQ(verify_certificate("a.org", unconnected.get(), report), certificate_status::no_certificate);
  EXPECT_EQ(report.description, "Status: no certificate received");
}

TEST(CertificateVerification, ReadsACertificateFile) {
  const temporary_folder folder;
  const auto files =
      certificate::self_signed({.dns_names = {"a.org"}, .ip_addresses = {"127.0.0.1"}}).write(folder.path());
  certificate_report report;
  certificate_names names;
  ASSERT_TRUE(fill_certificate_details_from_file(files.certificate_file, report, &names));
  // The common name is listed beside the DNS name, while the IP address is left out.
  EXPECT_THAT(names, ::testing::ElementsAre("a.org", "stream.example.com"));
  // A readable file that holds a key instead of a certificate fails just as a missing file does.
  EXPECT_FALSE(fill_certificate_details_from_file(files.key_file, report));
  EXPECT_FALSE(fill_certificate_details_from_file((folder / "missing").string(), report));
}

TEST(CertificateVerification, MatchesHostNames) {
  // In the second row the literal after `*` starts with a dot, which example.com has nothing to
  // match at its front. A name without any dot, such as localhost, is refused even against itself.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"a.b.example.com", "*.example.com", true},
      {"example.com", "*.example.com", false},
      {"host.example.com", "host.example.*", false},
      {"HOST.example.com", "host.example.com", false},
      {"localhost", "localhost", false},
      {"a.com", "**.com", false},
  };
  for (const auto& [host, name, matches] : cases)
    EXPECT_EQ(match_hostname(host, name), matches) << host << " against " << name;
}

TEST(CertificateVerification, FormatsDates) {
  EXPECT_EQ(format_certificate_date("500102000000Z"), "2050-01-02");
  EXPECT_EQ(format_certificate_date("510102000000Z"), "1951-01-02");
  // Four-digit years make the text two characters longer. Read in the short form, this one would
  // give year 21 and month 23.
  EXPECT_EQ(format_certificate_date("21231231000000Z"), "2123-12-31");
  // Five digits are one short of a year, month and day, so the result is empty, not a partial
  // date.
  EXPECT_EQ(format_certificate_date("23010"), "");
  EXPECT_EQ(format_certificate_date(""), "");
}

TEST(TrustStore, HoldsTheBuiltInAuthority) {
  const byte_vector der = bytes_of(base64_decode(built_in_ca_base64));
  // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets a copy and the buffer
  // keeps its start.
  const std::uint8_t* cursor = der.data();
  const openssl_ptr<X509> authority(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  ASSERT_TRUE(authority);

  const std::shared_ptr<X509_STORE_CTX> check(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  // The store is only borrowed from a context that dies with this statement; it lives on because
  // it is shared. No intermediates are passed, so acceptance has to come from the store itself.
  X509_STORE_CTX_init(check.get(), SSL_CTX_get_cert_store(verifying_context().get()), authority.get(), nullptr);
  // Without this flag the test would start failing once the built-in certificate expires. It is
  // set after the init call, which sets up the parameters that it changes.
  X509_STORE_CTX_set_flags(check.get(), X509_V_FLAG_NO_CHECK_TIME);
  EXPECT_EQ(X509_verify_cert(check.get()), 1);
}

}  // namespace
}  // namespace ulvo::testing
