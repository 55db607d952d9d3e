// libsrt in its live mode, with its defaults but for the latency. The receiver calls.
#include <srt/srt.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "speed/contender.h"
#include "speed/contenders/loopback.h"
#include "speed/test_stream.h"

namespace ulvo::bench {
namespace {

int checked(int result) {
  if (result == SRT_ERROR) throw std::runtime_error(std::string("libsrt: ") + srt_getlasterror_str());
  return result;
}

// The library is told the size of Value, so the type has to be the one the option expects: a
// 32-bit integer for the latency, a bool for SRTO_RCVSYN.
template <class Value>
void set_option(SRTSOCKET socket, SRT_SOCKOPT option, Value value) {
  checked(srt_setsockflag(socket, option, &value, sizeof value));
}

SRTSOCKET open_socket(std::chrono::milliseconds latency) {
  // This runs for each socket opened; starting the library again is not an error.
  checked(srt_startup());
  srt_setloglevel(LOG_CRIT);
  const SRTSOCKET socket = checked(srt_create_socket());
  // The two ends agree on the latency in their handshake, so it has to be set before the socket
  // connects or listens.
  set_option(socket, SRTO_LATENCY, static_cast<std::int32_t>(latency.count()));
  return socket;
}

class srt_receiver : public stream_receiver {
 public:
  explicit srt_receiver(const end_settings& settings) : socket_(open_socket(settings.latency)) {
    checked(srt_connect(socket_, loopback_address(settings.port).get(), loopback_address::size));
    // Reading stops blocking only after the connection stands. Set any earlier, this would make
    // srt_connect return before the handshake is done.
    set_option(socket_, SRTO_RCVSYN, false);
  }
  ~srt_receiver() override { srt_close(socket_); }

  std::span<const std::uint8_t> read() override {
    const int size = srt_recvmsg(socket_, reinterpret_cast<char*>(room_.data()), static_cast<int>(room_.size()));
    // This error means that nothing is waiting. Others, such as a broken connection, reach checked
    // and end the trial with an exception.
    if (size == SRT_ERROR && srt_getlasterror(nullptr) == SRT_EASYNCRCV) return {};
    return std::span(room_).first(static_cast<std::size_t>(checked(size)));
  }

 private:
  SRTSOCKET socket_;
  // Holds the largest message that live mode allows, which is more than the 1316 bytes of a
  // payload.
  std::array<std::uint8_t, SRT_LIVE_MAX_PLSIZE> room_{};
};

void serve_srt(const end_settings& settings) {
  const SRTSOCKET listener = open_socket(settings.latency);
  checked(srt_bind(listener, loopback_address(settings.port).get(), loopback_address::size));
  checked(srt_listen(listener, /*backlog=*/1));
  // Blocks until the receiver calls, so numbering starts at 0 with a connection in place. It
  // accepts one caller, which suits trials with one receiver.
  const SRTSOCKET socket = checked(srt_accept(listener, nullptr, nullptr));
  send_paced(settings.bitrate, [socket](const payload& bytes) {
    srt_sendmsg2(socket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr);
  });
}

}  // namespace

const contender libsrt{"libsrt", serve_srt, make_receiver<srt_receiver>};

}  // namespace ulvo::bench
