// What the request/reply channel adds to each packet. Compare the rows: a media packet takes no mutex, so it should
// cost less than even a control packet that is thrown away.
#include <benchmark/benchmark.h>

#include "protocol/channel/udp_sendrecv.h"

namespace ulvo {
namespace {

constexpr std::uint32_t stream_ssrc = 0x1234;
constexpr std::size_t media_datagram_bytes = packet_header::size + 7 * 188;

struct idle_source : sendrecv_handler {
  void on_message(const buffer_ptr& packet) override { benchmark::DoNotOptimize(packet.data()); }
  buffer_ptr on_orva_message(const buffer_ptr&) override { return {}; }
  void on_orva_reply(const buffer_ptr&) override {}
  void on_send_failed(const buffer_ptr&, channel_error) override {}
  void on_dtls_report_status(dtls_status, bool) override {}
};

void channel_receive(benchmark::State& state, packet_type type) {
  asio::io_context io;
  const auto source = std::make_shared<idle_source>();
  const auto channel = std::make_shared<UDPSendRecv>(io, nullptr, udp_endpoint{});
  channel->set_ssrc(stream_ssrc);
  channel->start(source);

  const received_datagram datagram{.buffer = make_buffer(media_datagram_bytes)};
  datagram.buffer.set_size(media_datagram_bytes);
  control_header{.type = control_type::reliable_reply, .ssrc = stream_ssrc}.write(datagram.buffer.bytes());
  packet_header::set_payload_type(datagram.buffer.bytes(), type);

  for ([[maybe_unused]] auto _ : state) channel->handleReceive(datagram);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(channel_receive, media, packet_type::data);
BENCHMARK_CAPTURE(channel_receive, stale_reply, packet_type::control);

}  // namespace
}  // namespace ulvo
