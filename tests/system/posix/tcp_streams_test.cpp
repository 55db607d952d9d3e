// HTTP, HTTPS and TCP streams from other programs, through the C API.
#include <gtest/gtest.h>

#include "network/trusted_authority.h"
#include "platform/asio.h"
#include "support/ports.h"
#include "support/posix/child_process.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

// Serves one file of seeded bytes from a temporary folder through another program, and compares
// what the client reads with it. Each test has its own folder, port and client; the server is a
// local of the test body, so it is gone before the folder is.
class TcpStreams : public ::testing::Test {
 protected:
  TcpStreams() { write_file(folder_ / "clip.ts", content_); }

  std::string url(const std::string& scheme, const std::string& path = "clip.ts") const {
    return scheme + "://127.0.0.1:" + port_ + "/" + path;
  }

  std::vector<std::string> http_server() const {
    // Unbuffered by -u, so that the line the test waits for comes through at once.
    return {"python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder_.path(), port_};
  }

  std::vector<std::string> https_server(const certificate& identity) const {
    const certificate::files files = identity.write(folder_.path());
    // With -WWW, openssl looks files up relative to its working directory, hence the change of
    // folder.
    return {"env",     "--chdir=" + folder_.path().string(),
            "openssl", "s_server",
            "-WWW",    "-accept=127.0.0.1:" + port_,
            "-cert",   files.certificate_file,
            "-key",    files.key_file};
  }

  // A server that does not say when it listens is tried until it does.
  bool connects_soon(const std::string& address) {
    // The attempt that succeeds is the connection the test goes on to read. A separate probe would
    // use up a server that takes a single client.
    return wait_until([&] { return client_.connect(address) == ULVO_OK; });
  }

  void expect_the_clip(std::int32_t block_size) {
    const received_stream stream = read_stream(client_, to_the_end, {.block_size = block_size});
    EXPECT_TRUE(same_bytes(stream.bytes, content_)) << "in blocks of " << block_size;
    // The stream's end has to show as a failed read. If the last block came with the end flag
    // instead, read_stream() would stop with ULVO_OK here.
    EXPECT_EQ(stream.last_status, ULVO_ERROR_NOT_CONNECTED);
  }

  // Not a multiple of the larger block sizes, so the last block is a short one: 3 bytes for 1000,
  // 5251 for 10,528.
  const byte_vector content_ = seeded_bytes(100'003);
  const temporary_folder folder_;
  const std::string port_ = std::to_string(free_ports());
  receiver client_;
};

TEST_F(TcpStreams, HttpGivesTheFileInBlocksOfAnySize) {
  const child_process server(http_server());
  ASSERT_TRUE(server.wait_for_text("Serving HTTP"));
  for (const std::int32_t block_size : {1, 1000, 10528}) {
    ASSERT_EQ(client_.connect(url("http")), ULVO_OK);
    expect_the_clip(block_size);
  }

  // The description outlives the end of the stream. Disconnecting reports that there is no
  // connection, yet the description is gone after it.
  ulvo_stream_info info;
  ASSERT_EQ(ulvo_query_stream_info(client_, &info), ULVO_OK);
  EXPECT_TRUE(info.valid && !info.vod && info.length == -1 && info.duration == -1);
  EXPECT_STREQ(info.name, "");
  EXPECT_EQ(ulvo_disconnect(client_), ULVO_ERROR_NOT_CONNECTED);
  EXPECT_EQ(ulvo_query_stream_info(client_, &info), ULVO_ERROR_NOT_CONNECTED);
  EXPECT_EQ(client_.connect(url("http", "missing.ts")), ULVO_ERROR_NOT_CONNECTED);
  EXPECT_TRUE(client_.statuses().empty());
}

TEST_F(TcpStreams, ADownloadReplacesAnHttpStream) {
  const child_process server(http_server());
  ASSERT_TRUE(connects_soon(url("http")));
  const byte_vector other = seeded_bytes(5000, 2);
  // The first stream is neither read nor disconnected, so leftover bytes of the clip would show up
  // in the comparison.
  const test_sender sender({.streams = {{.content = other, .on_demand = true}}});
  ASSERT_EQ(ulvo_download_url(client_, sender.url().c_str(), 8'000'000, 0, nullptr, 1), ULVO_OK);
  EXPECT_TRUE(same_bytes(client_.read(), other));
}

TEST_F(TcpStreams, FfmpegServesRawTcpAndChunkedHttp) {
  for (const std::string scheme : {"tcp", "http"}) {
    SCOPED_TRACE(scheme);
    // The data format passes the bytes on as they are, which matters because they are no real
    // media.
    const child_process server({"ffmpeg", "-nostdin", "-f", "data", "-i", folder_ / "clip.ts", "-map", "0", "-c",
                                "copy", "-f", "data", "-listen", "1", url(scheme, "")});
    ASSERT_TRUE(connects_soon(url(scheme, ""))) << server.errors();
    expect_the_clip(1000);
  }
}

TEST_F(TcpStreams, HttpsNeedsATrustedCertificateForTheHost) {
  const certificate_options for_loopback{.ip_addresses = {"127.0.0.1"}};
  // Each refused certificate has one fault: the first is from the trusted authority but for
  // another host, the second is for the right address but from an authority of its own.
  const std::tuple<const char*, certificate, ulvo_status> servers[] = {
      {"trusted", trusted_authority().issue(for_loopback), ULVO_OK},
      {"wrong name", trusted_authority().issue({.dns_names = {"other.example.com"}}), ULVO_ERROR_NOT_CONNECTED},
      {"unknown authority", certificate::authority().issue(for_loopback), ULVO_ERROR_NOT_CONNECTED},
  };
  for (const auto& [name, identity, status] : servers) {
    SCOPED_TRACE(name);
    const child_process server(https_server(identity));
    // Waits for the server's text rather than retrying, because two of the connections are meant
    // to fail.
    ASSERT_TRUE(server.wait_for_text("ACCEPT"));
    ASSERT_EQ(client_.connect(url("https")), status);
    if (status == ULVO_OK) expect_the_clip(10528);
  }
}

TEST_F(TcpStreams, AClosedPortRefusesAndASilentPeerTimesOut) {
  EXPECT_EQ(client_.connect(url("tcp")), ULVO_ERROR_NOT_CONNECTED);
  asio::io_context io;
  const auto port = static_cast<std::uint16_t>(std::stoi(port_));
  // The system completes TCP connections to a listening socket even if nobody accepts them. HTTPS
  // then waits for a TLS answer that does not come, where plain TCP would count as connected.
  const asio::ip::tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), port});
  EXPECT_EQ(client_.connect(url("https")), ULVO_ERROR_TIMEOUT);
}

}  // namespace
}  // namespace ulvo::testing
