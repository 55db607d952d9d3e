/*
 * Keeps one filter's credit balance and its spells out of credit, and counts those spells across
 * the process to decide on the shared lock. Packets and passes add credit and spend takes it away.
 * on_out_of_credit opens a spell, which on_pass closes once the filter's own lock duration is
 * over. Each opened spell adds one to process.locked and must take it off again exactly once.
 */
#include "recovery/arq/request_credit.h"

#include <algorithm>
#include <atomic>

#include "foundation/log/log.h"
#include "foundation/system/random.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr int64_t refill_period = 20 * ticks_90khz_per_ms;
constexpr int min_lock_ms = 2000;
constexpr int max_lock_ms = 3999;

constexpr int32_t global_lock_min_filters = 32;
constexpr int32_t global_lock_percent_out = 75;
constexpr double global_lock_cpu_percent = 50;
constexpr int64_t global_lock_duration = 15'000 * ticks_90khz_per_ms;

// Read without further coordination: it does no harm if two filters take the lock at once.
struct process_state {
  std::atomic<int32_t> sources = 0;
  std::atomic<int32_t> locked = 0;
  std::atomic<int64_t> lock_time = 0;  // 0 when not taken
  std::atomic<uint64_t> dropped = 0;
};
constinit process_state process;

// A live stream may ask four times for every packet of its latency and one second more.
int32_t max_requests_for(const recovery_settings& settings) {
  const uint64_t latency_ms = settings.max_latency_ms;
  // A download with 3000 ms of latency may hold 30. A live stream with 1000 ms and 500 packets a
  // second may hold (2000 * 500 * 4 + 2000) / 1000 = 4002.
  const uint64_t requests = settings.progressive ? (latency_ms * 10 + 500) / 1000
                                                 : ((latency_ms + 1000) * settings.packet_rate * 4 + 2000) / 1000;
  // add_credit checks the limit before it adds, so the balance can pass it by up to 29. The
  // headroom keeps that from overflowing.
  return static_cast<int32_t>(std::min<uint64_t>(requests, INT32_MAX - request_credit::progressive_earning));
}

void leave_locked_filters() {
  // The last filter to end its spell lifts the shared lock early, before its 15 seconds are over.
  if (--process.locked == 0) process.lock_time = 0;
}

}  // namespace

// credit_ is computed from max_requests_, which therefore has to stay declared before it.
request_credit::request_credit(const recovery_settings& settings)
    : progressive_(settings.progressive),
      max_requests_(max_requests_for(settings)),
      credit_(max_requests_ / 4),
      lock_duration_(int64_t{random_in_range(min_lock_ms, max_lock_ms)} * ticks_90khz_per_ms) {
  ++process.sources;
}

request_credit::~request_credit() {
  --process.sources;
  // A filter destroyed during a spell has to give up its place, or process.locked would never
  // return to zero.
  if (out_of_credit()) leave_locked_filters();
}

void request_credit::halve() {
  max_requests_ /= 2;
  credit_ /= 2;
}

void request_credit::on_pass(int64_t now, uint32_t latency_ms) {
  // A late pass earns one refill, not one for each period missed.
  if (now - last_refill_ >= refill_period) {
    last_refill_ = now;
    add_credit(progressive_ ? progressive_earning : 1);
  }
  // Time alone ends the spell, whatever the balance is by then.
  if (out_since_ && now - *out_since_ > lock_duration_) {
    ULVO_LOG_INFO(log_module::packets) << "recovery_filter::request_retransmissions - credit lock done; this=" << this
                                       << " last_out=" << *out_since_ << " now=" << now
                                       << " active=" << globally_locked(now);
    on_out_of_credit_done(latency_ms);
  }
}

// Spending more than the balance leaves zero, not a debt to be earned back.
void request_credit::spend(uint32_t requests) { credit_ = std::max(credit_ - static_cast<int32_t>(requests), 0); }

void request_credit::on_out_of_credit(int64_t now, uint32_t latency_ms, double cpu_percent) {
  // Repeated calls within a spell neither count the filter twice nor put off the spell's end.
  if (out_of_credit()) return;
  out_since_ = now;
  const int32_t locked = ++process.locked;
  const int32_t sources = process.sources;
  ULVO_LOG_INFO(log_module::packets) << "recovery_filter::on_out_of_credit - this=" << this << " locked=" << locked
                                     << " sources=" << sources << " credit=" << credit_ << " cpu=" << cpu_percent
                                     << " latency=" << latency_ms << " maxrequests=" << max_requests_;

  // With 32 filters it takes 24 out of credit; with 31 the lock is not taken at all.
  if (sources >= global_lock_min_filters && locked >= sources * global_lock_percent_out / 100 &&
      cpu_percent > global_lock_cpu_percent) {
    ULVO_LOG_INFO(log_module::packets) << "recovery_filter::on_out_of_credit - global locking; this=" << this
                                       << " lock_time=" << now << " cpu=" << cpu_percent;
    // Each further filter that runs out under these conditions starts the 15 seconds anew.
    process.lock_time = now;
  }
}

bool request_credit::globally_locked(int64_t now) {
  const int64_t lock_time = process.lock_time;
  // An expired lock keeps its old time and simply stops counting.
  return lock_time != 0 && now - lock_time < global_lock_duration;
}

void request_credit::drop_under_global_lock(uint32_t requests, int64_t now, const void* filter) {
  const uint64_t total = process.dropped += requests;
  ULVO_LOG_INFO(log_module::packets) << "recovery_filter::request_retransmissions - global out of credit. count="
                                     << total << " this=" << filter << " locktime=" << process.lock_time.load()
                                     << " now=" << now;
}

int32_t request_credit::filters_alive() { return process.sources; }

int32_t request_credit::filters_out_of_credit() { return process.locked; }

void request_credit::on_out_of_credit_done(uint32_t latency_ms) {
  out_since_.reset();
  leave_locked_filters();
  ULVO_LOG_INFO(log_module::packets) << "recovery_filter::on_out_of_credit_done - this=" << this
                                     << " locked=" << filters_out_of_credit() << " sources=" << filters_alive()
                                     << " credit=" << credit_ << " latency=" << latency_ms
                                     << " maxrequests=" << max_requests_;
}

}  // namespace ulvo
