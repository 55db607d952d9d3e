// RTP, RTCP and GRE datagrams at the UDP, RTP and RIST sources, through to a queue and its reader. A main-profile
// source either waits for its sender or calls it.
#include "fuzz/support/connection_rig.h"
#include "fuzz/support/script.h"
#include "inputs/rist/main_profile/rist_mp_pull_source.h"
#include "inputs/rist/main_profile/rist_mp_push_source.h"
#include "session/queue/ready_queue.h"

namespace ulvo::fuzz {
namespace {

// Some bits count only with others: main_profile needs rist, and caller needs both. Without rist,
// without_rtp wins over with_fec.
enum setting : std::uint8_t {
  rist = 1 << 0,
  main_profile = 1 << 1,
  with_fec = 1 << 2,
  output_checks = 1 << 3,
  held_for_latency = 1 << 4,
  without_rtp = 1 << 5,
  caller = 1 << 6,
  verbose_log = 1 << 7,
};

// The two lowest bits are also added to the sender's port, so their values matter.
enum action : std::uint8_t { second_socket = 1 << 0, second_sender = 1 << 1, query = 1 << 2 };

constexpr std::uint64_t bitrate = 1'000'000;
constexpr std::int32_t latency_ms = 100;
constexpr std::uint16_t first_sender_port = 40'000;

// Stands between a source and its reader: the source hands data in through the callbacks, and read
// empties the queue again.
class queued_output final : public data_source_data_handler, private ready_queue_handler {
 public:
  void read() {
    drain([this] { return queue_.GetFrame(); });
  }

 private:
  bool on_data_source_new_data(const delivery& data) override {
    // The source learns whether the queue took the data, so a refusal reaches it as it would in a
    // session.
    return queue_.queueBuffer(data, flag_form::one_byte).taken;
  }
  bool on_data_source_new_info(std::shared_ptr<data_source>, const std::optional<source_description>&) override {
    return true;
  }

  ready_queue queue_{{.handler = this}};
};

// Has the same signature as make_udp_source, so that run can pick one of the two by a setting.
// Both return the common base type.
std::shared_ptr<ts_udp_source_2> make_rist_source(asio::io_context& io, const script& input, queued_output& output) {
  const rist_settings settings{
      .source = {.name = "rist", .data_handler = &output},
      .bitrate = bitrate,
      .latency_ms = latency_ms,
      .output_checks = input.has(output_checks),
      .fec = input.has(with_fec),
      .delay_mode = input.has(held_for_latency) ? rist_delay_mode::full_latency : rist_delay_mode::current_latency};
  if (!input.has(main_profile)) return std::make_shared<rist_source>(io, settings);
  if (input.has(caller)) {
    auto source = std::make_shared<rist_mp_pull_source>(io, settings);
    // The caller expects the first sender's port, so a step with either of the two lowest bits set
    // reaches it from another port.
    require(source->config({.host = "127.0.0.1", .port = first_sender_port}), "the caller knows its sender");
    return source;
  }

  auto source = std::make_shared<rist_mp_push_source>(io, settings);
  source->config({});
  return source;
}

std::shared_ptr<ts_udp_source_2> make_udp_source(asio::io_context& io, const script& input, queued_output& output) {
  const ts_udp_mode rtp_mode = input.has(with_fec) ? ts_udp_mode::rtp_fec : ts_udp_mode::rtp;
  return std::make_shared<ts_udp_source_2>(
      io, ts_udp_settings{.source = {.name = "udp", .data_handler = &output},
                          .mode = input.has(without_rtp) ? ts_udp_mode::udp : rtp_mode,
                          .bitrate = bitrate,
                          .output_checks = input.has(output_checks),
                          .dejitter_latency_ms = input.has(held_for_latency) ? latency_ms : 0});
}

received_datagram datagram_of(const script_step& step) {
  // The bits are 1 and 2, so the ports run from 40000 to 40003. A step on the second socket with
  // the second sender comes from 40003, and no two combinations share a port.
  const auto port = static_cast<std::uint16_t>(first_sender_port + (step.action & (second_socket | second_sender)));
  return {.wire_bytes = step.datagram.size(),
          .buffer = copy_to_buffer(step.datagram),
          .socket_index = (step.action & second_socket) != 0 ? 1U : 0U,
          .sender = {asio::ip::address_v4::loopback(), port}};
}

}  // namespace

void run(byte_view bytes) {
  const script input(bytes);
  connection_rig rig(input.has(verbose_log));
  // The source keeps a bare pointer to the output, so the output is declared first and destroyed
  // after it.
  queued_output output;
  const auto source = (input.has(rist) ? make_rist_source : make_udp_source)(rig.worker().io_context(), input, output);
  require(source->start({.pool = rig.pool()}), "the source starts");

  for (const script_step& step : input.steps) {
    rig.wait(step.wait_ms);
    // The datagram goes directly to the source, past the sockets and the rig's read callback. The
    // wait before it has run the worker, so due timers come first.
    source->handleReceive(datagram_of(step));
    output.read();
    if ((step.action & query) != 0) source->get_statistics();
  }
  // Stopped while the output and the worker's I/O context, which the source uses, are still there.
  source->stop();
}

}  // namespace ulvo::fuzz
