#include "fuzz/support/connection_rig.h"

#include <netinet/in.h>

#include <algorithm>
#include <utility>

#include "foundation/log/log_config.h"
#include "foundation/text/strings.h"

namespace ulvo::fuzz {
namespace {

// A long wait is made of jumps, as on a stalled machine. To live through every millisecond would take too long.
constexpr std::int32_t max_passes_per_wait = 4;

// Each buffer is an allocation of its own, so that AddressSanitizer sees an overrun into the next.
const buffer_pool_settings separate_buffers{.buffer_size = 1452, .buffers_per_chunk = 1, .single_threaded = true};

void check_log_line(void* /*context*/, int /*level*/, const char* text) {
  require(!contains(text, "worker_thread::run_one - caught"), text);
}

int discard_datagram(void* /*rig*/, const void* data, int length, const void* /*destination*/, void* /*argument*/) {
  touch({static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length)});
  return length;
}

}  // namespace

connection_rig::connection_rig(bool verbose_log)
    : pool_(std::make_shared<chunked_buffer_pool>(separate_buffers)),
      worker_(std::make_shared<worker_thread>(worker_settings{.no_thread = true, .busy_poll = true})) {
  log_set_callback_and_levels(verbose_log ? log_level::all : log_level::error, check_log_line, nullptr);
  worker_->resume();
}

connection_rig::~connection_rig() {
  worker_->stop();
  log_off();
}

custom_io_params connection_rig::custom_io() {
  return {.read = read_datagram, .send = discard_datagram, .handle = this};
}

void connection_rig::wait(std::int32_t duration_ms) {
  for (std::int32_t passes = std::min(duration_ms, max_passes_per_wait); passes > 0; --passes) {
    const std::int32_t jump_ms = duration_ms / passes;
    clock_.advance_ms(jump_ms);
    duration_ms -= jump_ms;
    worker_->run_one();
  }
}

void connection_rig::deliver(byte_view datagram, std::uint16_t sender_port) {
  waiting_ = datagram;
  sender_port_ = sender_port;
  worker_->run_one();
  waiting_ = {};
}

int connection_rig::read_datagram(void* rig, void* data, int capacity, void* sender, void* /*argument*/) {
  auto& self = *static_cast<connection_rig*>(rig);
  const byte_view datagram = std::exchange(self.waiting_, {});
  const int size = std::min(static_cast<int>(datagram.size()), capacity);
  std::copy_n(datagram.begin(), size, static_cast<std::uint8_t*>(data));
  *static_cast<sockaddr_in*>(sender) = {AF_INET, htons(self.sender_port_), {htonl(INADDR_LOOPBACK)}};
  return size;
}

}  // namespace ulvo::fuzz
