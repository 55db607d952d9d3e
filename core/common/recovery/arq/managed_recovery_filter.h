// Sends the retransmission requests of one link of a bonded source. It keeps no packets and finds no
// losses: the source says what to ask for, and each request repeats until the source takes it back.
// Any thread may call it. The handler is called with the lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "recovery/arq/request_packet_builder.h"
#include "recovery/arq/request_table.h"
#include "recovery/recovery_filter_handler.h"
#include "recovery/recovery_settings.h"

namespace ulvo {

class managed_recovery_filter {
 public:
  // Of the settings it reads the rate, the latency, the interval and whether the stream is progressive.
  managed_recovery_filter(recovery_filter_handler* handler, const recovery_settings& settings);
  ~managed_recovery_filter();

  void create_requests(uint32_t sequence);
  bool remove_request(uint32_t sequence);
  void reset();

  // Sends what is due, at most once a millisecond.
  void request_retransmissions(int64_t now);
  // Returns the interval now in force.
  uint32_t set_retransmission_interval(uint32_t interval_ms);

  uint64_t requested() const { return requested_; }
  void reset_statistics() { requested_ = 0; }

 private:
  uint32_t key_of(uint32_t sequence) const;
  bool send_saved_packet();
  void send_due_requests(int64_t now);
  bool request(request_entry& entry, int64_t now);
  bool send_recovery_request();
  bool hand_over();

  recovery_filter_handler* const handler_;
  const bool progressive_;
  const uint32_t max_latency_ms_;
  const int64_t max_credit_;
  std::atomic<uint32_t> interval_ms_;
  std::atomic<uint64_t> requested_ = 0;

  std::mutex mutex_;  // guards what follows
  request_table requests_{nullptr};
  std::unique_ptr<request_packet_builder> builder_;
  buffer_ptr packet_;  // under construction, or saved after a failed send
  buffer_ptr spent_;   // the last packet sent, for reuse
  int64_t credit_;
  int64_t last_pass_ = 0;
  uint32_t passes_out_of_credit_ = 0;
};

}  // namespace ulvo
