#include "soak/clip_sender.h"

#include <span>
#include <thread>

#include "support/sender/rist/rist_test_sender.h"
#include "support/sender/test_sender.h"
#include "support/sender/udp_relay.h"

namespace ulvo::bench {
namespace {

using namespace std::chrono_literals;
using namespace testing;

constexpr std::size_t endless_passes = 1'000'000;

const link_conditions heavy_loss{.loss = 0.2, .delay = 25ms};
const link_conditions bursts_of_loss{.burst_chance = 0.002, .burst_length = 50, .delay = 25ms};

// As bad as the way out, but not losing in step. The way back carries only requests and reports, a few dozen a second:
// a burst of 50 of them would cut it for seconds, longer than the latency, and no repair could come through. So a
// burst there lasts as long as a burst of as many of the stream's packets on the way out.
link_conditions way_back(const link_conditions& way_out) {
  constexpr std::uint64_t datagram_bits = 7 * 188 * 8;
  link_conditions back = mirrored(way_out);
  if (back.burst_chance > 0 && back.burst_duration.count() == 0) {
    back.burst_duration =
        std::chrono::microseconds(std::uint64_t{back.burst_length} * datagram_bits * 1'000'000 / clip_sender::bitrate);
  }
  return back;
}

// The first phase loses nothing, since no receiver can miss what came before its first packet.
[[noreturn]] void change_conditions_for_ever(udp_relay& link, network kind) {
  const link_conditions changing[] = {
      {.delay = 10ms},
      {.loss = 0.02, .delay = 10ms},
      heavy_loss,
      bursts_of_loss,
      {.loss = 0.05, .delay = 10ms, .reordering = 0.1, .duplication = 0.05},
      {.loss = 0.1, .delay = 50ms},
  };
  const link_conditions bursts[] = {{.delay = 25ms}, heavy_loss, bursts_of_loss};
  const std::span<const link_conditions> phases =
      kind == network::bursts ? std::span<const link_conditions>(bursts) : std::span<const link_conditions>(changing);
  const std::chrono::seconds phase_length = kind == network::bursts ? 5s : 15s;
  // The bursts alone start clean only once.
  const std::size_t repeated_from = kind == network::bursts ? 1 : 0;
  for (std::size_t phase = 0;; phase = phase + 1 < phases.size() ? phase + 1 : repeated_from) {
    link.set_conditions(way_back(phases[phase]), phases[phase]);
    std::this_thread::sleep_for(phase_length);
  }
}

[[noreturn]] void offer(std::uint16_t sender_port, network link, std::uint64_t seed,
                        std::atomic<std::uint16_t>& announced_port) {
  if (link == network::clean) {
    announced_port = sender_port;
    sleep_until_killed();
  }
  udp_relay relay({.target_port = sender_port, .to_target = {.seed = seed}, .from_target = {.seed = seed}});
  announced_port = relay.port();
  change_conditions_for_ever(relay, link);
}

sender_settings native_settings(const route& way, const octets& content) {
  sender_settings settings{.streams = {{.content = content, .bitrate = clip_sender::bitrate, .loop = true}},
                           .round_trip_ms = 60};
  if (way.aes_and_fec) settings.media = {.encryption = {sender_cipher::aes128}, .fec = {sender_fec_code::gf16}};
  if (way.dtls) settings.dtls.emplace();
  return settings;
}

[[noreturn]] void serve(const route& way, const octets& content, network link, std::uint64_t seed,
                        std::atomic<std::uint16_t>& port) {
  if (way.rist) {
    const rist_test_sender sender({.content = content, .passes = endless_passes, .bitrate = clip_sender::bitrate});
    offer(sender.port(), link, seed, port);
  }
  const test_sender sender(native_settings(way, content));
  offer(sender.port(), link, seed, port);
}

}  // namespace

clip_sender::clip_sender(const route& way, octet_view clip, network link, std::uint64_t seed)
    : rist_(way.rist), process_([&] { serve(way, octets(clip.begin(), clip.end()), link, seed, *port_); }) {
  process_.wait_until([this] { return *port_ != 0; });
}

std::string clip_sender::url() const {
  const std::string address = "127.0.0.1:" + std::to_string(*port_);
  return rist_ ? "rist://" + address : "ulvo://" + address + "/clip";
}

}  // namespace ulvo::bench
