// Bounds request traffic, so that asking for lost packets cannot finish off a congested path. Packets and
// time earn credit; every sequence number requested costs one.
//
// All filters of the process also share a lock against overload: when most of many filters are out of credit
// on a busy machine, the losses are probably our own, and live streams stop requesting for a while.
#pragma once

#include <cstdint>
#include <optional>

#include "recovery/recovery_settings.h"

namespace ulvo {

class request_credit {
 public:
  // What each packet of a download earns.
  static constexpr int32_t progressive_earning = 30;

  explicit request_credit(const recovery_settings& settings);
  ~request_credit();

  request_credit(const request_credit&) = delete;
  request_credit& operator=(const request_credit&) = delete;

  int32_t available() const { return credit_; }
  int32_t max_requests() const { return max_requests_; }
  bool out_of_credit() const { return out_since_.has_value(); }

  void halve();
  void on_packet(bool retransmitted) {
    if (progressive_) add_credit(progressive_earning);
    if (!retransmitted) add_credit(1);
  }
  // Call at each request pass: earns for the time gone by and ends a spell out of credit.
  void on_pass(int64_t now, uint32_t latency_ms);
  void spend(uint32_t requests);
  // A live request was due and nothing was left. Large gaps go unrequested for the next 2 to 4 seconds.
  void on_out_of_credit(int64_t now, uint32_t latency_ms, double cpu_percent);

  static bool globally_locked(int64_t now);
  static void drop_under_global_lock(uint32_t requests, int64_t now, const void* filter);
  static int32_t filters_alive();
  static int32_t filters_out_of_credit();

 private:
  void add_credit(int32_t amount) {
    if (credit_ < max_requests_) credit_ += amount;
  }
  void on_out_of_credit_done(uint32_t latency_ms);

  bool progressive_;
  int32_t max_requests_;
  int32_t credit_;
  int64_t lock_duration_;  // random, so that filters that ran out together do not resume together
  int64_t last_refill_ = 0;
  std::optional<int64_t> out_since_;
};

}  // namespace ulvo
