/*
 * Checks the reading of a transport stream over TCP, HTTP and HTTPS, from the parser up to the
 * whole receiver. The response reader is fed text cut into pieces and must pass on the body alone,
 * while the chunk queue is tried for its limit. The receiver is then run against a server on the
 * loopback that the test itself plays: start the receiver, accept its connection, read its
 * request, answer, and look at its state and bytes. In a read, zero bytes means "nothing yet" and
 * nullopt means the end, and the tests depend on that difference.
 */
#include <gmock/gmock.h>

#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>

#include "inputs/tcp/http_response_reader.h"
#include "inputs/tcp/ts_tcp_receiver.h"
#include "network/trusted_authority.h"
#include "platform/asio.h"
#include "support/bytes.h"
#include "support/ports.h"
#include "support/wait.h"

namespace ulvo::testing {
namespace {

using asio::ip::tcp;
using progress = http_response_reader::progress;

// Chunks of 4 and 6 bytes, the second with an extension after its size, join to "HTTP bytes". The
// body itself begins with "HTTP", so it must not be mistaken for another header.
const std::string chunked_response =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nHTTP\r\n6;x=y\r\n bytes\r\n0\r\n\r\n";

TEST(HttpResponse, GivesOnlyTheBodyOfASuccessHoweverItIsCut) {
  // Without a length the body has no end of its own, so the reader stays in_body. 9000000000 does
  // not fit 32 bits. The interim answers 100 and 103 are passed over, but 101 is refused, since
  // what follows it is another protocol. In the last row the chunk of one byte is given out before
  // the missing line end is noticed.
  const struct {
    std::string response;
    std::string body;
    progress end;
  } cases[] = {
      {"HTTP/1.0 200 ok\r\n\r\nHTTP bytes", "HTTP bytes", progress::in_body},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbodyjunk", "body", progress::complete},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9000000000\r\n\r\nfilm", "film", progress::in_body},
      {chunked_response, "HTTP bytes", progress::complete},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + chunked_response, "HTTP bytes",
       progress::complete},
      {"HTTP/1.1 100 Continue\r\n\r\n", "", progress::in_header},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "", progress::complete},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\nframes", "", progress::refused},
      {"HTTP/1.1 200 OK\r\nServer: slow", "", progress::in_header},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\npage", "", progress::refused},
      {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", "", progress::refused},
      {"G@ transport stream, no header\r\n\r\n", "", progress::refused},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nazz\r\n\r\n", "a", progress::refused},
  };
  for (const auto& [response, expected_body, end] : cases) {
    // Pieces of 1 cut through each line end and chunk size, while 1316 takes each of these
    // responses whole.
    for (const std::size_t piece : {1, 7, 1316}) {
      SCOPED_TRACE(response + " in pieces of " + std::to_string(piece));
      std::string body;
      http_response_reader reader([&](byte_view bytes) { body.append(bytes.begin(), bytes.end()); });
      progress last = progress::in_header;
      // Goes on feeding after the reader is complete or has refused, so those states must last and
      // further bytes must not reach the body.
      for (std::size_t at = 0; at < response.size(); at += piece)
        last = reader.put(bytes_of(response.substr(at, piece)));
      EXPECT_EQ(body, expected_body);
      EXPECT_EQ(last, end);
    }
  }
}

TEST(HttpResponse, RefusesLinesWithoutEnd) {
  for (const char* start : {"HTTP/1.1 200 OK\r\nX: ", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;"}) {
    http_response_reader reader([](byte_view) {});
    reader.put(bytes_of(start));
    // Neither a header line nor a chunk size line may grow without limit while its end is awaited.
    EXPECT_EQ(reader.put(byte_vector(70'000, 'a')), progress::refused);
  }
}

TEST(HttpResponse, StaysInsideDamagedResponses) {
  for_each_damaged(bytes_of(chunked_response), 2000, [](byte_view response) {
    std::size_t body_size = 0;
    http_response_reader([&](byte_view bytes) { body_size += bytes.size(); }).put(response);
    EXPECT_LE(body_size, response.size());
  });
}

TEST(ChunkQueue, DropsChunksOnlyWhileItIsFull) {
  chunk_queue queue(4);
  byte_vector room(2);
  EXPECT_TRUE(queue.push(bytes_of("abc")));
  // The limit is checked before a chunk is added, not against the sum: with 3 of 4 bytes queued,
  // two more are still taken whole, which makes 5. Then "f" is dropped, until a pop of 2 brings
  // the queue down to 3.
  EXPECT_TRUE(queue.push(bytes_of("de")));
  EXPECT_FALSE(queue.push(bytes_of("f")));
  EXPECT_EQ(queue.pop_buffer(room), 2u);
  EXPECT_TRUE(queue.push(bytes_of("g")));
  EXPECT_EQ(queue.queued_bytes(), 4u);
}

// The test plays the server itself, between the receiver's steps.
class TcpReceiver : public ::testing::Test {
 protected:
  tcp::socket start_and_accept(ts_receiver_type type, const std::string& path = {}) {
    // The receiver must be started first, because accept() blocks until it connects.
    receiver_.start({type, "127.0.0.1", acceptor_.local_endpoint().port(), path});
    return acceptor_.accept();
  }

  // Takes a plain socket as well as a TLS stream. It reads up to the blank line that ends a
  // request without a body.
  static std::string request_on(auto& socket) {
    std::string request;
    asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n");
    return request;
  }

  byte_vector read_to_the_end(std::size_t step) {
    byte_vector all;
    byte_vector room(step);
    EXPECT_TRUE(wait_until([&] {
      std::optional<std::size_t> count;
      while ((count = receiver_.read(room)) > 0u) all.insert(all.end(), room.begin(), room.begin() + *count);
      return !count;
    }));
    return all;
  }

  asio::io_context io_;
  // Listens from construction on, on a free port chosen by the system.
  tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
  TsTcpReceiver receiver_;
};

TEST_F(TcpReceiver, HandsOutEveryRawByteAfterThePeerHasClosed) {
  // Begins like an HTTP response, to show that plain TCP is not parsed.
  byte_vector content = bytes_of("HTTP is only text here");
  std::ranges::copy(seeded_bytes(20'000), std::back_inserter(content));
  tcp::socket server = start_and_accept(ts_receiver_type::tcp);
  asio::write(server, asio::buffer(content));
  // Closed before the first read, so what is still queued must outlive the connection.
  server.close();
  EXPECT_TRUE(same_bytes(read_to_the_end(1000), content));
  EXPECT_EQ(receiver_.wait_state_change(patience), ts_receiver_state::connected);
}

TEST_F(TcpReceiver, EndsWithTheBodyThoughTheServerKeepsTheConnection) {
  tcp::socket server = start_and_accept(ts_receiver_type::http, "live/a.ts");
  // The path was given without a leading slash, and the request must add it.
  EXPECT_EQ(request_on(server), "GET /live/a.ts HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n");
  asio::write(server, asio::buffer(chunked_response));
  EXPECT_EQ(receiver_.wait_state_change(patience), ts_receiver_state::connected);
  // `server` is still open here, so the end can only come from the last chunk.
  EXPECT_EQ(read_to_the_end(1), bytes_of("HTTP bytes"));
}

TEST_F(TcpReceiver, FailsOnAnErrorPage) {
  tcp::socket server = start_and_accept(ts_receiver_type::http);
  EXPECT_THAT(request_on(server), ::testing::StartsWith("GET / "));
  asio::write(server, asio::buffer(std::string("HTTP/1.1 404 Not Found\r\n\r\npage")));
  EXPECT_EQ(receiver_.wait_state_change(patience), ts_receiver_state::failed);
  // The text of the error page must not be taken for a stream; the read gives the end at once,
  // without bytes.
  EXPECT_THAT(read_to_the_end(100), ::testing::IsEmpty());
}

TEST_F(TcpReceiver, TakesHttpsOnlyFromAServerThatItCanTrustUnderTheAddressedName) {
  // The receiver addresses the server by IP, so the certificate must name that IP. The second case
  // has a trusted issuer but another name, the third the right name but no trusted issuer.
  const certificate_options for_the_address{.ip_addresses = {"127.0.0.1"}};
  const struct {
    const char* server;
    certificate identity;
    ts_receiver_state end;
  } cases[] = {
      {"trusted", trusted_authority().issue(for_the_address), ts_receiver_state::connected},
      {"trusted under another name", trusted_authority().issue({.dns_names = {"stream.example.com"}}),
       ts_receiver_state::failed},
      {"unknown", certificate::self_signed(for_the_address), ts_receiver_state::failed},
  };
  for (const auto& [server, identity, end] : cases) {
    SCOPED_TRACE(server);
    TsTcpReceiver receiver;
    receiver.start({ts_receiver_type::https, "127.0.0.1", acceptor_.local_endpoint().port(), "a.ts"});
    asio::ssl::context context(asio::ssl::context::tls_server);
    identity.present_in(context.native_handle());
    asio::ssl::stream<tcp::socket> tls(acceptor_.accept(), context);
    // Takes the error in place of an exception, since a receiver that rejects the certificate can
    // break off the handshake on this side too.
    boost::system::error_code refused;
    tls.handshake(asio::ssl::stream_base::server, refused);
    if (!refused) {
      EXPECT_EQ(request_on(tls), "GET /a.ts HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n");
      asio::write(tls, asio::buffer(std::string("HTTP/1.1 200 OK\r\n\r\nbody")));
    }
    EXPECT_EQ(receiver.wait_state_change(patience), end);
    byte_vector room(10);
    if (end == ts_receiver_state::connected) {
      // The response has no length and the connection stays open, so the test waits for the four
      // bytes and not for an end.
      EXPECT_TRUE(wait_until([&] { return receiver.read(room) == 4u; }));
      EXPECT_EQ(byte_vector(room.begin(), room.begin() + 4), bytes_of("body"));
    } else {
      EXPECT_EQ(receiver.read(room), std::nullopt);
    }
    receiver.disconnect();
  }
}

TEST_F(TcpReceiver, DoesNotWaitForASilentTlsPeer) {
  // The connection is accepted but the handshake is left unanswered, so the receiver stays in
  // connecting. disconnect() must return from that state, and reads then report the end.
  const tcp::socket server = start_and_accept(ts_receiver_type::https);
  EXPECT_EQ(receiver_.wait_state_change(std::chrono::milliseconds(100)), ts_receiver_state::connecting);
  receiver_.disconnect();
  EXPECT_EQ(receiver_.read({}), std::nullopt);
}

TEST_F(TcpReceiver, FailsOnAClosedPortAndOnAnAddressThatWouldChangeTheRequest) {
  const std::uint16_t open_port = acceptor_.local_endpoint().port();
  // The first address has no listener. The second has one, so its failure comes from the path,
  // whose line break would add a header line to the request.
  for (const tcp_address& address : {tcp_address{ts_receiver_type::tcp, "127.0.0.1", free_ports()},
                                     tcp_address{ts_receiver_type::http, "127.0.0.1", open_port, "a\r\nX: y"}}) {
    TsTcpReceiver receiver;
    receiver.start(address);
    EXPECT_EQ(receiver.wait_state_change(patience), ts_receiver_state::failed);
  }
}

}  // namespace
}  // namespace ulvo::testing
