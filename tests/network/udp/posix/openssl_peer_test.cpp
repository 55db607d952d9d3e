// DTLS 1.2 against the openssl program, in both roles.
#include <csignal>

#include "network/udp/dtls_networks.h"
#include "support/manual_clock.h"
#include "support/ports.h"
#include "support/posix/child_process.h"

namespace ulvo::testing {
namespace {

class DtlsAgainstOpenssl : public dtls_networks_test {
 protected:
  bool run_until_printed(const child_process& program, std::string_view text) {
    return run_until([&] { return program.output().find(text) != std::string::npos; });
  }

  // Starts s_server and begins a handshake with it.
  child_process& connect_to_openssl(const certificate& identity, const std::string& cipher) {
    const auto files = identity.write(folder.path());
    const std::uint16_t port = free_ports();
    openssl_.emplace(std::vector<std::string>{"openssl", "s_server", "-dtls1_2", "-accept",
                                              "127.0.0.1:" + std::to_string(port), "-cert", files.certificate_file,
                                              "-key", files.key_file, "-cipher", cipher});
    EXPECT_TRUE(openssl_->wait_for_text("ACCEPT")) << openssl_->errors();
    client->stop();
    handler->statuses.clear();
    handler->texts.clear();
    client->set_dtls_verification(true, host);
    connect(loopback(port));
    return *openssl_;
  }

 private:
  std::optional<child_process> openssl_;
};

TEST_F(DtlsAgainstOpenssl, OurClientVerifiesItsServerAndExchangesData) {
  for (const char* cipher : {"ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-CHACHA20-POLY1305"}) {
    SCOPED_TRACE(cipher);
    child_process& openssl = connect_to_openssl(trusted_authority().issue(), cipher);
    ASSERT_EQ(first_report(), dtls_status::verified) << openssl.errors();
    EXPECT_THAT(handler->certificate.cipher_desc, ::testing::HasSubstr(cipher));

    EXPECT_TRUE(say(*client, remote, "from ulvo\n"));
    EXPECT_TRUE(run_until_printed(openssl, "from ulvo\n"));
    openssl.write_input("from openssl\n");
    ASSERT_TRUE(run_until_received(*handler, 1));
    EXPECT_THAT(handler->texts, ElementsAre("from openssl\n"));
  }
}

TEST_F(DtlsAgainstOpenssl, OurClientRejectsItsSelfSignedServer) {
  connect_to_openssl(certificate::self_signed(), "DEFAULT");
  ASSERT_EQ(first_report(), dtls_status::not_verified);
  EXPECT_EQ(handler->certificate.status, certificate_status::self_signed);
  EXPECT_FALSE(say(*client, remote, "secret"));
}

TEST_F(DtlsAgainstOpenssl, ItsClientsAnswerOurCookieVerifyOurServerAndEachGetsItsOwnAnswer) {
  // An RSA chain is too long for one datagram.
  const certificate root = certificate::authority();
  start_server(root.issue({.common_name = "Intermediate", .is_authority = true, .rsa = true}).issue({.rsa = true}));
  acceptor->on_datagram = [&](const received_datagram& request) {
    EXPECT_TRUE(server->send_scattered(request.sender, packet("echo "), request.buffer, {}, {.use_dtls = true}));
  };
  const std::vector<std::string> command{"openssl",
                                         "s_client",
                                         "-dtls1_2",
                                         "-connect",
                                         "127.0.0.1:" + std::to_string(server->getPort(0)),
                                         "-CAfile",
                                         root.write(folder.path(), "root").certificate_file,
                                         "-verify_hostname",
                                         host,
                                         "-verify_return_error",
                                         "-state"};
  child_process one(command);
  child_process two(command);
  one.write_input("one\n");
  two.write_input("two\n");
  EXPECT_TRUE(run_until_printed(one, "echo one\n")) << one.errors();
  EXPECT_TRUE(run_until_printed(two, "echo two\n")) << two.errors();
  EXPECT_THAT(one.output(), ::testing::HasSubstr("Verification: OK"));
  EXPECT_THAT(one.errors(), ::testing::HasSubstr("read hello verify request")) << "it had to answer a cookie first";
}

TEST_F(DtlsAgainstOpenssl, ItsClientThatStartsOverFromTheSamePortIsServedAtOnce) {
  const manual_clock clock;  // The session it leaves behind never times out.
  start_server(certificate::self_signed());
  acceptor->on_datagram = [&](const received_datagram& request) {
    EXPECT_TRUE(server->send_scattered(request.sender, packet("echo "), request.buffer, {}, {.use_dtls = true}));
  };
  const std::vector<std::string> command{"openssl",  "s_client",
                                         "-dtls1_2", "-quiet",
                                         "-connect", "127.0.0.1:" + std::to_string(server->getPort(0)),
                                         "-bind",    "127.0.0.1:" + std::to_string(free_ports())};
  for (const char* text : {"first\n", "again\n"}) {
    SCOPED_TRACE(text);
    child_process client(command);
    client.write_input(text);
    ASSERT_TRUE(run_until_printed(client, std::string("echo ") + text)) << client.errors();
    client.send_signal(SIGKILL);  // It says no farewell.
    client.wait();
  }
}

}  // namespace
}  // namespace ulvo::testing
