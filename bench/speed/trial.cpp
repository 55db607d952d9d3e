/*
 * Runs a trial in three forked processes, a link, a sender and a receiver, which work together
 * through flags in shared memory. The link reports ready before the two ends start; the receiving
 * process then announces that its receivers are made, that data has reached all of them, which
 * turns on the loss, and that the result is written. Receiving has a process to itself so that its
 * CPU and memory figures leave out the sender and the link.
 */
#include "speed/trial.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "speed/stream_meter.h"
#include "speed/test_stream.h"
#include "support/forked_process.h"
#include "support/ports.h"
#include "support/posix/process_usage.h"
#include "support/sender/udp_relay.h"

namespace ulvo::bench {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;
using testing::cpu_time;
using testing::peak_resident_kb;

constexpr std::chrono::seconds warm_up = 1s;
constexpr std::chrono::seconds start_allowance = 30s;
constexpr std::chrono::milliseconds read_period = 1ms;
constexpr std::uint64_t bits_per_megabit = 1'000'000;
constexpr std::uint64_t bits_per_payload = payload_size * 8;
constexpr double kb_per_mb = 1024;

// The result is not atomic: it is written before measured is set and read only after measured is
// seen. It passes between processes, so it must hold nothing that points into the memory of one.
struct trial_state {
  std::atomic<bool> link_ready = false;
  std::atomic<bool> receivers_made = false;
  std::atomic<bool> streams_flow = false;
  std::atomic<bool> measured = false;
  trial_result result;
};

// The number of whole payloads, rounded down: 1 s at 100 Mbit/s is 100,000,000 / 10,528, or 9498.
// Multiplying before dividing keeps the rounding to less than one payload.
std::uint64_t payloads_in(std::chrono::seconds time, const trial_settings& settings) {
  return static_cast<std::uint64_t>(time.count()) * settings.megabits_per_second * bits_per_megabit / bits_per_payload;
}

// Reads all receivers in one thread, each until it is empty, and then sleeps for a millisecond.
class reader {
 public:
  reader(const contender& who, const end_settings& end, const trial_settings& settings)
      : warm_up_payloads_(payloads_in(warm_up, settings)),
        payloads_(payloads_in(settings.length, settings) * settings.receivers) {
    for (std::size_t i = 0; i < settings.receivers; ++i) {
      streams_.push_back({who.make_receiver(end), {payloads_in(settings.length, settings), delays_}});
    }
  }

  // Goes on reading all receivers until the last one meets the condition, so those that are ahead
  // do not fill up meanwhile. It has no time limit of its own; the wait in run_trial sets one.
  void read_until_all(bool (stream_meter::*reached)() const) {
    while (!std::ranges::all_of(streams_, reached, &stream::meter)) {
      for (auto& [receiver, meter] : streams_) {
        for (std::span<const std::uint8_t> bytes; !(bytes = receiver->read()).empty();) meter.take(bytes);
      }
      std::this_thread::sleep_for(read_period);
    }
  }

  trial_result measure() {
    // Each stretch is placed relative to the latest payload that its own receiver delivered, as
    // the receivers need not be at the same number.
    for (stream& each : streams_) each.meter.begin_after(warm_up_payloads_);
    read_until_all(&stream_meter::has_begun);
    // The clock starts when the last receiver is inside its stretch, and stops when the last has
    // passed the end of its own.
    const auto start = steady_clock::now();
    const auto cpu_at_start = cpu_time();
    read_until_all(&stream_meter::has_ended);
    const std::chrono::duration<double> elapsed = steady_clock::now() - start;

    std::uint64_t lost = 0;
    for (const stream& each : streams_) lost += each.meter.lost();
    const double megabits = static_cast<double>((payloads_ - lost) * bits_per_payload) / bits_per_megabit;
    // CPU is a share of one core: 2 s used in 10 s gives 20. Unlike the CPU time, the peak has no
    // starting value taken off, so it includes memory used before the stretch.
    return {.megabits_per_second = megabits / elapsed.count(),
            .cpu_percent = 100 * ((cpu_time() - cpu_at_start) / elapsed),
            .peak_mb = static_cast<double>(peak_resident_kb()) / kb_per_mb,
            .lost = lost,
            .lost_percent = 100 * static_cast<double>(lost) / static_cast<double>(payloads_),
            .median_delay_ms = delays_.quantile_ms(0.5),
            .p99_delay_ms = delays_.quantile_ms(0.99)};
  }

 private:
  struct stream {
    std::unique_ptr<stream_receiver> receiver;
    stream_meter meter;
  };

  std::uint64_t warm_up_payloads_;
  std::uint64_t payloads_;
  // The meters hold references to this histogram. It is declared before streams_ so that it
  // outlives them, and a reader must not be copied or moved.
  delay_histogram delays_;
  std::vector<stream> streams_;
};

// The order of the flags matters. Ulvo's sender holds its payloads back until receivers_made, and
// the link adds loss after streams_flow, which is set before measure so that the warm-up leaves
// time for the loss to take hold.
[[noreturn]] void receive(const contender& who, const end_settings& end, const trial_settings& settings,
                          trial_state& state) {
  reader streams(who, end, settings);
  state.receivers_made = true;
  streams.read_until_all(&stream_meter::has_data);
  state.streams_flow = true;
  state.result = streams.measure();
  state.measured = true;
  sleep_until_killed();
}

// Loss begins once the stream flows, since the trial is not about handshakes. RIST sends its reports one port up.
[[noreturn]] void run_link(std::uint16_t port, std::uint16_t target_port, const trial_settings& settings,
                           trial_state& state) {
  // Half the delay goes on each direction, so a round trip of 50 ms is 25 ms each way. The loss is
  // left unset for now.
  testing::link_conditions conditions{.delay = settings.round_trip / 2};
  const auto relay_settings = [&](std::uint16_t offset) {
    return testing::relay_settings{.port = static_cast<std::uint16_t>(port + offset),
                                   .target_port = static_cast<std::uint16_t>(target_port + offset),
                                   .to_target = conditions,
                                   .from_target = testing::mirrored(conditions)};
  };
  testing::udp_relay media(relay_settings(0));
  testing::udp_relay reports(relay_settings(1));
  state.link_ready = true;

  while (!state.streams_flow) std::this_thread::sleep_for(10ms);
  conditions.loss = settings.loss;
  for (testing::udp_relay* relay : {&media, &reports}) relay->set_conditions(conditions, testing::mirrored(conditions));
  sleep_until_killed();
}

}  // namespace

trial_result run_trial(const contender& who, const trial_settings& settings) {
  // Created before the forks so that all the processes see the same memory, and declared before
  // them so that it outlives their handles.
  const shared<trial_state> state;
  const end_settings listener{.port = testing::free_ports(),
                              .bitrate = settings.megabits_per_second * bits_per_megabit,
                              .round_trip = settings.round_trip,
                              .latency = settings.latency,
                              .receivers_made = state->receivers_made};
  end_settings caller = listener;
  // Each end takes two adjacent ports, for media and for RIST reports. If the listener has 5000
  // and 5001, the link takes 5002 and 5003 and passes them on to those.
  caller.port += 2;

  const forked_process link([&] { run_link(caller.port, listener.port, settings, *state); });
  link.wait_until([&] { return state->link_ready.load(); });

  // Whichever end calls goes on trying until the other one is there.
  const forked_process sender([&] { who.send_for_ever(who.receiver_listens ? caller : listener); });
  const forked_process receiver([&] { receive(who, who.receiver_listens ? listener : caller, settings, *state); });
  // The allowance covers handshakes, warm-up and latency on top of the stretch: a stretch of 12 s
  // may take 42 s in all.
  receiver.wait_until([&] { return state->measured.load(); }, settings.length + start_allowance);
  return state->result;
}

}  // namespace ulvo::bench
