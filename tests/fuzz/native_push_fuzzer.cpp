// Strangers' datagrams at a listener: through the acceptor and the push acceptor and, once a push has been accepted,
// through its source and the queue to the reader.
#include "client/listener/ulvo_single_stream_listener.h"
#include "fuzz/support/connection_rig.h"
#include "fuzz/support/script.h"

namespace ulvo::fuzz {
namespace {

// Bits that have no name here change nothing.
enum setting : std::uint8_t {
  with_fec = 1 << 0,
  with_key = 1 << 1,
  dynamic_latency = 1 << 2,
  verbose_log = 1 << 7,
};

// Flags, not a choice: one step can come from the second sender, stall the reader and query at
// once.
enum action : std::uint8_t { second_sender = 1 << 0, stall = 1 << 1, query = 1 << 2 };

constexpr std::uint16_t listening_port = 2088;
constexpr std::uint16_t first_sender_port = 40'000;

single_stream_listener_config config_for(const script& input, connection_rig& rig) {
  return {.self_id = node_guid("fuzzer"),
          .end_points = {{.port = listening_port}},
          .latency_mode = input.has(dynamic_latency) ? latency_mode::dynamic : latency_mode::fixed,
          .decryption_type = input.has(with_key) ? stream_cipher : "",
          .decryption_key = stream_key,
          .fec = fec_settings{.enable = input.has(with_fec), .overhead_percent = 30},
          .custom_io = std::make_shared<custom_io_params>(rig.custom_io())};
}

}  // namespace

void run(byte_view bytes) {
  const script input(bytes);
  // Made before the listener, which holds references to the rig and its worker, and so destroyed
  // after it.
  connection_rig rig(input.has(verbose_log));
  ulvo_single_stream_listener listener(rig, rig, rig.worker());
  // The listener starts only if it takes the configuration. No input may make either call fail,
  // since only settings depend on it.
  require(listener.config(config_for(input, rig)) && listener.start(rig.pool(), accept_mode::native_push),
          "the listener starts");

  for (const script_step& step : input.steps) {
    rig.wait(step.wait_ms);
    // The flag is bit 0 and serves as the offset itself: the port is 40000 or 40001.
    rig.deliver(step.datagram, first_sender_port + (step.action & second_sender));
    // A stalled step leaves its frames in the queue, so later datagrams meet a fuller one.
    if ((step.action & stall) == 0) drain([&] { return listener.get_frame(false); });
    if ((step.action & query) != 0) listener.get_statistics();
    if (rig.failed()) break;
  }
}

}  // namespace ulvo::fuzz
