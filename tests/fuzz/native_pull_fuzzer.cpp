// A server's datagrams, from the key exchange on, through the native pull source and the session's queue to the reader.
#include "fuzz/support/connection_rig.h"
#include "fuzz/support/script.h"
#include "session/client_session.h"

namespace ulvo::fuzz {
namespace {

// Each setting has a bit of its own, so one input can combine them freely.
enum setting : std::uint8_t {
  with_fec = 1 << 0,
  with_key = 1 << 1,
  with_cache = 1 << 2,
  with_nulls = 1 << 3,
  dynamic_latency = 1 << 4,
  adaptive_output = 1 << 5,
  two_renditions = 1 << 6,
  verbose_log = 1 << 7,
};

// What the application does after a datagram. With any other value it does nothing, like a reader that has stalled.
enum class action : std::uint8_t { read, read_adaptive, query, pause, resume, seek_back, seek_ahead, migrate };

constexpr std::uint16_t server_port = 2077;
constexpr std::int32_t latency_ms = 100;
constexpr std::int32_t cache_bytes = 64 * 1024;
// Well past the 65,536 bytes that the cache is given, so a seek there leaves what it can hold.
constexpr std::uint64_t far_position = 1'000'000;
const rendition low{.name = "low", .bitrate = 500'000};
const rendition high{.name = "high", .bitrate = 1'000'000};

std::shared_ptr<client_session> connect(connection_rig& rig, const script& input) {
  // The session keeps a pointer to the rig as its handler, and the custom I/O another, so the rig
  // must outlive it.
  auto session = std::make_shared<client_session>(
      rig, rig.worker(),
      client_session_settings{
          .handler = &rig, .pool = rig.pool(), .fec = {.enable = input.has(with_fec), .overhead_percent = 30}});
  // The key and the cache are set up before connecting, so that they apply from the first
  // datagram.
  if (input.has(with_key)) session->set_decryption(stream_cipher, stream_key);
  if (input.has(with_cache)) session->set_progressive({.size_bytes = cache_bytes});

  const client_session_params params{
      .client_id = node_guid("fuzzer"),
      .peer = {.max_latency = latency_ms,
               .start_latency = latency_ms / 2,
               .latency_mode = input.has(dynamic_latency) ? latency_mode::dynamic : latency_mode::fixed,
               .nulls = input.has(with_nulls)},
      .host = "127.0.0.1",
      .port = server_port,
      .adaptive_output = input.has(adaptive_output),
      .custom_io = std::make_shared<custom_io_params>(rig.custom_io())};
  session->connect_udp(params, input.has(two_renditions) ? std::vector{low, high} : std::vector{low}, 0);
  // One millisecond and one pass of the worker, in which work left by the connect can run before a
  // datagram arrives.
  rig.wait(1);
  return session;
}

// The action comes straight from the input. A value from 8 up matches no case, and the frames then
// stay in the queue.
void perform(action wanted, client_session& session) {
  switch (wanted) {
    case action::read: drain([&] { return session.GetFrame(); }); break;
    case action::read_adaptive: drain([&] { return session.GetFrameAndroid(); }); break;
    case action::query:
      session.query_statistics();
      // There may be no queue yet, as the input can ask at any step.
      if (const auto queue = session.output_queue()) queue->get_fullness();
      break;
    case action::pause: session.set_pause(true); break;
    case action::resume: session.set_pause(false); break;
    case action::seek_back: session.seek(seek_mode::byte_offset, 0); break;
    case action::seek_ahead: session.seek(seek_mode::byte_offset, far_position); break;
    // Asks for the high bitrate even when the session was offered the low rendition alone.
    case action::migrate: session.manual_migrate(static_cast<std::int64_t>(high.bitrate), true); break;
  }
}

}  // namespace

void run(byte_view bytes) {
  const script input(bytes);
  connection_rig rig(input.has(verbose_log));
  const auto session = connect(rig, input);
  for (const script_step& step : input.steps) {
    // The clock moves before the datagram is delivered, so timers that are due run first and the
    // datagram meets their result.
    rig.wait(step.wait_ms);
    rig.deliver(step.datagram, server_port);
    perform(static_cast<action>(step.action), *session);
    if (rig.failed()) break;
  }
  // Disconnects while the rig still exists: it was declared first and is destroyed last.
  session->disconnect(true, data_error::none);
}

}  // namespace ulvo::fuzz
