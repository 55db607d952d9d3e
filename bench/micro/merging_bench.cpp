// What merging two or three redundant paths of a plain transport stream costs the group's thread, and how much memory
// the group holds meanwhile. The group runs on a simulated clock, a pass a millisecond and more while it is busy, as
// its worker does; so the CPU time of its passes over the seconds of stream that they cover is the share of a core
// that the worker would take. What the members' threads do, reading and queueing each packet, is left out of that
// time, but with ULVO_MERGING_BENCH_COUNT=members the instructions counted are theirs instead of the passes': it is
// what each member's receiving thread does to hand a packet to its group. On that clock the passes do the same work in
// every run, so the instructions they run compare two builds on a busy machine, where CPU time spreads widely:
// scripts/bench
// --merging counts them under callgrind and compares a base revision with this one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "allocation_watch.h"
#include "failover/group/copy_rules.h"
#include "failover/group/failover_group.h"
#include "failover/packets/datagrams.h"
#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/time/clock.h"
#include "instruction_count.h"
#include "support/fixtures.h"

namespace ulvo {
namespace {

constexpr std::int64_t latency_ms = 500;
constexpr std::int64_t slower_path_ms = 20;
// The level merges from about three seconds on; what comes before is not counted.
constexpr std::int64_t measured_from_ms = 4000;

class simulated_clock {
 public:
  simulated_clock() {
    microseconds_ = 1'000'000'000;
    set_tick_source(&source_);
  }
  ~simulated_clock() { set_tick_source(nullptr); }
  simulated_clock(const simulated_clock&) = delete;
  simulated_clock& operator=(const simulated_clock&) = delete;

  void advance_ms(std::int64_t duration) { microseconds_ += duration * 1000; }

 private:
  static std::int64_t read() { return microseconds_; }

  static inline std::atomic<std::int64_t> microseconds_{0};
  static constexpr tick_source source_{.read = read, .ticks_per_second = 1'000'000};
};

std::int64_t thread_cpu_nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Runs one piece of work at a time on a thread of its own while the caller waits for it, so that what each does is
// ordered as on one thread, but on another processor, with caches of its own. The hand-over goes through a mutex and a
// condition variable: the two threads take turns waiting on one state, and an atomic's wait and notify_one can lose
// such a turn in some standard libraries, leaving both asleep.
class member_thread {
 public:
  explicit member_thread(bool started) {
    if (started) thread_ = std::thread([this] { serve(); });
  }
  ~member_thread() {
    if (!thread_.joinable()) return;
    hand_over(stopping);
    thread_.join();
  }
  member_thread(const member_thread&) = delete;
  member_thread& operator=(const member_thread&) = delete;

  template <class Work>
  void run(const Work& work) {
    context_ = &work;
    call_ = [](const void* context) { (*static_cast<const Work*>(context))(); };
    hand_over(working);
    std::unique_lock lock(mutex_);
    turned_.wait(lock, [this] { return turn_ == idle; });
  }

 private:
  static constexpr int idle = 0;
  static constexpr int working = 1;
  static constexpr int stopping = 2;

  void hand_over(int turn) {
    {
      const std::lock_guard lock(mutex_);
      turn_ = turn;
    }
    turned_.notify_all();
  }

  void serve() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        turned_.wait(lock, [this] { return turn_ != idle; });
        if (turn_ == stopping) return;
      }
      call_(context_);
      hand_over(idle);
    }
  }

  std::mutex mutex_;
  std::condition_variable turned_;
  int turn_ = idle;
  const void* context_ = nullptr;
  void (*call_)(const void*) = nullptr;
  std::thread thread_;
};

using datagram_list = std::vector<std::vector<std::uint8_t>>;

const datagram_list& datagrams_of(const std::string& name) {
  static std::map<std::string, datagram_list> cut;
  datagram_list& datagrams = cut[name];
  if (datagrams.empty()) {
    const auto stream = testing::clip(name);
    for (auto from = stream.begin(); stream.end() - from >= datagram_bytes; from += datagram_bytes)
      datagrams.emplace_back(from, from + datagram_bytes);
  }
  return datagrams;
}

struct path {
  std::int64_t delay_ms = 0;
  std::set<std::size_t> lost;
  std::shared_ptr<compound_stream_candidate> candidate;
  std::size_t next = 0;
  bool after_loss = false;
};

// Two or three members of one level, each 20 ms slower than the one before, each losing bursts that the others have.
class merged_paths : data_source_data_handler {
 public:
  merged_paths(std::int64_t bitrate, bool bursts, std::size_t members, const datagram_list& datagrams)
      : bitrate_(bitrate), datagrams_(datagrams) {
    const failover_settings settings{
        .name = "bench", .mode = failover_mode::merge_all, .latency_ms = latency_ms, .bitrate = 2 * bitrate};
    group_ = std::make_shared<failover_group>(settings, static_cast<data_source_data_handler*>(this), io_);
    paths_.resize(members);
    for (std::size_t member = 0; member < paths_.size(); ++member) {
      paths_[member].delay_ms = static_cast<std::int64_t>(member) * slower_path_ms;
      paths_[member].candidate = group_->join({.channel_name = std::string(1, static_cast<char>('a' + member))});
    }
    if (bursts) lose_bursts();
  }

  std::int64_t duration_ms() const {
    return send_time_ms(datagrams_.size()) + latency_ms + 2 * static_cast<std::int64_t>(paths_.size()) * slower_path_ms;
  }

  // Returns the CPU time that the passes took, in seconds. The counter, where there is one, counts their instructions,
  // and those of reading the CPU clock, which are the same in every build; it stays outside the CPU time, for the
  // processor's counter is switched by system calls. Where `members` is set, it counts what the members do instead.
  // With `apart`, the members' work of each millisecond runs on a thread of its own, as a member's does, while the
  // group's thread waits, so that it leaves the group's caches alone (callgrind simulates one cache for all threads,
  // so that its counts do not change); the group does the same work in the same order.
  double run_until(std::int64_t until_ms, bench::instruction_counter* counter = nullptr, bool members = false,
                   bool apart = false) {
    std::int64_t pass_nanoseconds = 0;
    member_thread other(apart);
    for (; elapsed_ms_ < until_ms; ++elapsed_ms_) {
      const auto feed_all = [&] {
        for (path& each : paths_) feed(each, members ? counter : nullptr);
      };
      if (apart)
        other.run(feed_all);
      else
        feed_all();
      if (counter != nullptr && !members) counter->start();
      const std::int64_t start = thread_cpu_nanoseconds();
      while (group_->run_pass()) {
      }
      pass_nanoseconds += thread_cpu_nanoseconds() - start;
      if (counter != nullptr && !members) counter->stop();
      clock_.advance_ms(1);
    }
    return static_cast<double>(pass_nanoseconds) / 1e9;
  }

  std::uint64_t delivered() const { return delivered_; }

 private:
  std::int64_t send_time_ms(std::size_t index) const {
    return static_cast<std::int64_t>(index) * datagram_bits * ms_per_second / bitrate_;
  }

  // A burst of 1 to 60 datagrams on one path or the other, every half second or so.
  void lose_bursts() {
    std::mt19937 random(1);
    for (std::size_t index = datagrams_in(measured_from_ms, bitrate_); index < datagrams_.size();
         index += datagrams_in(500, bitrate_)) {
      const std::size_t length = 1 + random() % 60;
      path& losing = paths_[random() % paths_.size()];
      for (std::size_t lost = index; lost < index + length; ++lost) losing.lost.insert(lost);
    }
  }

  void feed(path& to, bench::instruction_counter* counter) {
    for (; to.next < datagrams_.size() && send_time_ms(to.next) + to.delay_ms <= elapsed_ms_; ++to.next) {
      const bool lost = to.lost.contains(to.next);
      const bool after_loss = std::exchange(to.after_loss, lost);
      if (lost) continue;
      const buffer_ptr datagram = pool_.get_buffer();
      datagram.set_size(datagram_bytes);
      // As a member's repair marks what it could not mend.
      datagram.set_flag_a(after_loss);
      std::ranges::copy(datagrams_[to.next], datagram.bytes().begin());
      if (counter != nullptr) counter->start();
      to.candidate->send_raw_data(
          {.raw_data = datagram, .sequence = static_cast<std::uint32_t>(to.next), .pass_through = true});
      if (counter != nullptr) counter->stop();
    }
  }

  bool on_data_source_new_data(const delivery& /*data*/) override {
    ++delivered_;
    return true;
  }
  bool on_data_source_new_info(std::shared_ptr<data_source> /*source*/,
                               const std::optional<source_description>& /*description*/) override {
    return true;
  }

  simulated_clock clock_;
  const std::int64_t bitrate_;
  const datagram_list& datagrams_;
  chunked_buffer_pool pool_{{.buffer_size = 1452, .buffers_per_chunk = 512, .single_threaded = true}};
  asio::io_context io_;
  std::shared_ptr<failover_group> group_;
  std::vector<path> paths_;
  std::int64_t elapsed_ms_ = 0;
  std::uint64_t delivered_ = 0;
};

// The counters: the share of a core in per cent; the instructions of the passes for each second of stream, where the
// processor's counter can be read (under callgrind they are in its files, one for each run, named after the benchmark
// and the run); the seconds of stream that one run measures; and the most that the heap held beyond what it held
// before the group was made, in MB.
void MergingPlainStreams(benchmark::State& state) {
  const std::int64_t bitrate = state.range(0) * 1'000'000;
  const bool bursts = state.range(1) != 0;
  const auto members = static_cast<std::size_t>(state.range(2));
  const datagram_list& datagrams = datagrams_of(bitrate > 4'000'000 ? "dense20.ts" : "dense.ts");
  // As the benchmark library names the case.
  const std::string name = "MergingPlainStreams/Mbit_s:" + std::to_string(state.range(0)) +
                           "/bursts:" + std::to_string(state.range(1)) + "/members:" + std::to_string(members);
  bench::instruction_counter counter;
  const char* counted = std::getenv("ULVO_MERGING_BENCH_COUNT");
  const bool members_counted = counted != nullptr && std::string_view(counted) == "members";
  // With ULVO_MERGING_BENCH_MEMBERS=apart, the members' work runs on a thread of its own rather than on the group's
  // thread between its passes.
  const char* members_where = std::getenv("ULVO_MERGING_BENCH_MEMBERS");
  const bool apart = !members_counted && members_where != nullptr && std::string_view(members_where) == "apart";
  double cpu_seconds = 0;
  double stream_seconds = 0;
  double peak_mb = 0;
  int run = 0;
  for ([[maybe_unused]] auto iteration : state) {
    const std::int64_t heap_before = bench::heap_bytes_in_use();
    bench::reset_peak_heap_bytes();
    merged_paths paths(bitrate, bursts, members, datagrams);
    paths.run_until(measured_from_ms, nullptr, false, apart);
    cpu_seconds += paths.run_until(paths.duration_ms(), &counter, members_counted, apart);
    bench::dump_instructions(name + " run " + std::to_string(++run));
    const double measured_seconds = static_cast<double>(paths.duration_ms() - measured_from_ms) / ms_per_second;
    stream_seconds += measured_seconds;
    peak_mb = std::max(peak_mb, static_cast<double>(bench::peak_heap_bytes() - heap_before) / 1e6);
    state.counters["delivered"] = static_cast<double>(paths.delivered());
    state.counters["sent"] = static_cast<double>(datagrams.size());
    state.counters["stream_s"] = measured_seconds;
  }
  state.counters["core_percent"] = 100 * cpu_seconds / stream_seconds;
  if (counter.reads())
    state.counters["instructions_per_s"] = static_cast<double>(counter.instructions()) / stream_seconds;
  state.counters["peak_heap_MB"] = peak_mb;
}
BENCHMARK(MergingPlainStreams)
    ->ArgNames({"Mbit_s", "bursts", "members"})
    ->ArgsProduct({{4, 20}, {0, 1}, {2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// What the group's last check spends asking whether a member lost something between its known place and its copy of
// bytes that came round, over a loop of 5 s at 20 Mbit/s and a latency of 1000 ms: the member falls silent across the
// clock's jump, and its known place lies a latency behind the last that it delivered before, where the output was.
// Back from the silence, it hands over a round of the loop, each datagram a copy of bytes that went out a round
// before, and the check asks again of each (see member_placer::late_by_a_round). The instructions counted are those
// of the questions over the round, for each datagram of it.
void LossPastKnownPlaceOverARound(benchmark::State& state) {
  constexpr std::int64_t bitrate = 20'000'000;
  constexpr std::int64_t round_ms = 5000;
  constexpr std::int64_t latency_of_case_ms = 1000;
  const auto before_silence = static_cast<std::uint64_t>(datagrams_in(latency_of_case_ms, bitrate));
  const auto round = static_cast<std::uint64_t>(datagrams_in(round_ms, bitrate));
  bench::instruction_counter counter;
  int run = 0;
  for ([[maybe_unused]] auto iteration : state) {
    member_place member{.notes = std::make_shared<boost::circular_buffer<arrival_note>>(
                            static_cast<std::size_t>(datagrams_in(2 * latency_of_case_ms + 4000, bitrate)))};
    constexpr std::uint64_t place = 1;
    member.sent_through = place;
    for (std::uint64_t order = place; order <= place + before_silence; ++order)
      member.notes->push_back(arrival_note{.order = order});
    const sighting out{.latest = 2, .previous = 1};
    bool refused = false;
    for (std::uint64_t order = place + before_silence + 1; order <= place + before_silence + round; ++order) {
      member.notes->push_back(arrival_note{.order = order, .lost_before = order == place + before_silence + 1});
      const sighting copy{.latest = order, .previous = place};
      counter.start();
      refused = copy_rules::recurs_past_own_loss(member, copy, out);
      counter.stop();
      benchmark::DoNotOptimize(refused);
    }
    bench::dump_instructions("LossPastKnownPlaceOverARound run " + std::to_string(++run));
  }
  if (counter.reads())
    state.counters["instructions_per_datagram"] =
        static_cast<double>(counter.instructions()) / static_cast<double>(round * state.iterations());
}
BENCHMARK(LossPastKnownPlaceOverARound)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace ulvo
