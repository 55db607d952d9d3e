// Long runs that must keep every byte and leave memory, threads and descriptors flat. scripts/soak runs both.
#include <cstdio>
#include <list>
#include <string_view>
#include <thread>

#include "soak/checked_stream.h"
#include "soak/usage_trend.h"
#include "support/fixtures.h"

namespace ulvo::bench {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

constexpr std::chrono::milliseconds read_period = 5ms;
// Forty round trips of the phase with 20 % loss.
constexpr std::chrono::milliseconds latency_for_heavy_loss = 2s;

// Runs one sender and one reader for each route, with all readers drained in turn by this thread.
// A wrong byte or a stall throws out of drain and ends the run, so the returned value tells only
// whether usage stayed flat.
bool soak_streams(octet_view clip, std::chrono::minutes length, std::span<const route> ways, network link,
                  std::uint64_t first_seed) {
  constexpr std::chrono::seconds sample_period = 2s;

  // All senders are forked before the first handle starts a thread.
  std::list<clip_sender> senders;
  for (std::uint64_t seed = first_seed; const route& way : ways) senders.emplace_back(way, clip, link, seed++);
  std::list<checked_stream> streams;
  // Streams pair with senders by position, so both loops must walk the routes in the same order.
  for (auto sender = senders.begin(); const route& way : ways)
    streams.emplace_back(way, (sender++)->url(), clip, latency_for_heavy_loss);

  // One minute gives room for 30 samples, as many as the loop below takes: at 2 s, 4 s and so on
  // up to and including 60 s.
  usage_trend trend(static_cast<std::size_t>(length / sample_period));
  const auto start = steady_clock::now();
  // Deadlines are counted from the start, so time lost in a drain or a sample doesn't push later
  // samples back.
  for (auto next_sample = start + sample_period; next_sample <= start + length; next_sample += sample_period) {
    while (steady_clock::now() < next_sample) {
      for (checked_stream& stream : streams) stream.drain();
      std::this_thread::sleep_for(read_period);
    }
    trend.sample();
  }

  std::printf("%d minutes under %s loss:\n", static_cast<int>(length.count()),
              link == network::bursts ? "bursts of" : "changing");
  for (const checked_stream& stream : streams) stream.print_totals();
  return trend.report();
}

void connect_read_and_delete(const route& way, octet_view clip) {
  constexpr std::chrono::milliseconds latency = 100ms;
  constexpr std::uint64_t bytes_to_read = 30'000;

  // Declared before the stream and so destroyed after it: the reader disconnects while its server
  // still exists.
  const clip_sender sender(way, clip, network::clean);
  checked_stream stream(way, sender.url(), clip, latency);
  // Silence can't hang this loop, since drain throws once data stays away too long.
  while (stream.bytes_checked() < bytes_to_read) {
    std::this_thread::sleep_for(read_period);
    stream.drain();
  }
}

bool soak_rounds(octet_view clip, std::size_t rounds) {
  usage_trend trend(rounds);
  for (std::size_t round = 0; round < rounds; ++round) {
    // Rounds 0 to 3 take each route once, and round 4 starts over with the first.
    connect_read_and_delete(routes[round % routes.size()], clip);
    trend.sample();
  }
  std::printf("%zu rounds of connect, read and delete:\n", rounds);
  return trend.report();
}

}  // namespace
}  // namespace ulvo::bench

// "bursts" runs only heavy loss and bursts, faster, on plain native streams whose links lose by seeds from SEED on.
int main(int argc, char** argv) try {
  using namespace ulvo::bench;
  const std::string_view kind = argc >= 3 ? argv[1] : "";
  // The program name counts in argc, so 3 means a kind and a number, and only bursts may add a
  // seed as a fourth. With fewer than 3 the kind is empty and fails the test.
  if ((kind != "minutes" && kind != "rounds" && kind != "bursts") || argc > (kind == "bursts" ? 4 : 3)) {
    std::fputs("usage: soak minutes|rounds NUMBER, or soak bursts MINUTES [SEED]\n", stderr);
    return 2;
  }
  // Text that doesn't start with a number makes stoul throw, which ends in the handler below with
  // status 1, the same as for growth.
  const std::size_t number = std::stoul(argv[2]);
  const auto clip = ulvo::testing::clip("dense.ts");
  constexpr std::size_t plain_streams = 4;
  const std::array<route, plain_streams> plain{routes[0], routes[0], routes[0], routes[0]};
  ulvo_init();
  const bool flat = kind == "rounds"    ? soak_rounds(clip, number)
                    : kind == "minutes" ? soak_streams(clip, std::chrono::minutes(number), routes, network::changing, 1)
                                        : soak_streams(clip, std::chrono::minutes(number), plain, network::bursts,
                                                       argc == 4 ? std::stoull(argv[3]) : 1);
  ulvo_destroy();
  return flat ? 0 : 1;
} catch (const std::exception& error) {
  std::fprintf(stderr, "FAILED: %s\n", error.what());
  return 1;
}
