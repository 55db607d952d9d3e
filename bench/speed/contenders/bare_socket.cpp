// The floor: what it costs to take the datagrams from the system, one by one, and do nothing with them.
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

#include "speed/contender.h"
#include "speed/contenders/loopback.h"
#include "speed/test_stream.h"

namespace ulvo::bench {
namespace {

constexpr int socket_buffer_size = 4 << 20;

// Turns a negative result into a std::system_error that carries errno and the name of the call.
// Other results pass through, so a call can be wrapped where its value is used, as in open_socket.
int checked(int result, const char* call) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), call);
  return result;
}

int open_socket() { return checked(socket(AF_INET, SOCK_DGRAM, 0), "socket"); }

class socket_receiver : public stream_receiver {
 public:
  explicit socket_receiver(const end_settings& settings) {
    // Asks for 4 << 20 = 4,194,304 bytes, to hold what arrives while the reading thread sleeps
    // between rounds. Linux may grant less without an error.
    checked(setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &socket_buffer_size, sizeof socket_buffer_size), "setsockopt");
    checked(bind(socket_, loopback_address(settings.port).get(), loopback_address::size), "bind");
  }
  ~socket_receiver() override { close(socket_); }

  std::span<const std::uint8_t> read() override {
    // MSG_DONTWAIT keeps the promise that a read never waits: with nothing queued recv returns -1,
    // and a negative size becomes an empty span. One call takes one datagram, and the next call
    // overwrites it.
    const ssize_t size = recv(socket_, room_.data(), room_.size(), MSG_DONTWAIT);
    return std::span(room_).first(size < 0 ? 0 : static_cast<std::size_t>(size));
  }

 private:
  int socket_ = open_socket();
  payload room_{};
};

void send_datagrams(const end_settings& settings) {
  const int socket = open_socket();
  const loopback_address link(settings.port);
  send_paced(settings.bitrate, [&](const payload& bytes) {
    sendto(socket, bytes.data(), bytes.size(), 0, link.get(), loopback_address::size);
  });
}

}  // namespace

const contender bare_socket{"bare socket", send_datagrams, make_receiver<socket_receiver>, /*receiver_listens=*/true};

}  // namespace ulvo::bench
