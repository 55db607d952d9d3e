// The chain through which a native source repairs its media packets:
//
//   put -> reorder_filter -> recovery filter (requests, FEC, latency) -> qos_filter_handler
//
// Parity packets and retransmissions bypass the reorder filter. A managed chain has no recovery filter, only
// a list of requests that its owner keeps. The chain has no thread and no timer: the owner drives it, one
// call at a time. "Stream time" is the sender's 31-bit 90 kHz clock as the owner estimates it; "now" is
// now_90khz(). An operation whose filter does not exist does nothing, or gives 0.
#pragma once

#include <boost/circular_buffer.hpp>
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/buffer/buffer_ptr.h"
#include "recovery/qos_filter_handler.h"
#include "recovery/recovery_filter_handler.h"
#include "recovery/recovery_settings.h"
#include "recovery/statistics.h"

namespace ulvo {

class managed_recovery_filter;
class recovery_filter;
class reorder_filter;

struct qos_settings {
  recovery_settings recovery;
  bool managed = false;             // requests come from create_requests, not from gaps
  uint32_t initial_latency_ms = 0;  // unless adaptive; it rises to the maximum as gaps need it
};

struct qos_statistics {
  reorder_statistics reorder;
  recovery_statistics recovery;
  fec_statistics fec;
  std::optional<uint32_t> latency_ms;  // the current latency, when there is a recovery filter
};

class qos_filter {
 public:
  // Neither handler is owned. Without one, released packets are dropped.
  explicit qos_filter(qos_filter_handler* handler);
  ~qos_filter();

  // Resets the reorder filter and builds a new recovery filter: the managed one, or the native one if
  // there is latency or FEC. A filter of the other kind stays.
  void configure(recovery_filter_handler* handler, const qos_settings& settings);
  void change_qos(uint32_t packet_rate, uint32_t latency_ms, std::optional<bool> arq, bool adaptive);
  // The next packet starts a new stream. A packet that the owner refused is dropped with the old stream.
  void reset();

  // Takes a received packet, from its header on, and releases what is due. Call it often with an empty
  // packet as well, so that gaps time out and requests repeat while nothing arrives.
  void put(const buffer_ptr& packet, uint32_t stream_time, int64_t now);
  // Releases at once all that is due, for an owner that is about to stop: a backlog would otherwise wait for
  // arrivals that are not to come. It sends no requests.
  void release_all(uint32_t stream_time, int64_t now);

  bool arq() const { return arq_; }
  bool progressive() const { return progressive_; }

  void set_latency(uint32_t ticks);
  uint32_t current_latency() const;  // ticks
  uint32_t output_latency() const;   // ticks; how long after its stamp a packet should be played
  uint32_t max_latency() const;      // ms; lowered to the least time that an outstanding request has left
  void update_jitter(uint32_t ticks);
  void set_retransmission_interval(uint32_t interval_ms, uint32_t delay_ms);
  void set_skip_fec_wait(bool skip);

  // The stream continues at this sequence number.
  void set_expected_put(uint32_t sequence);
  // The sender's last sequence number: asks for a lost tail, which no later packet would reveal.
  void set_expected_last(uint32_t sequence);
  // The newest sequence number put.
  std::optional<uint32_t> expected_sequence() const;
  uint32_t last_good_sequence() const;
  // Permanent.
  void set_reorder_pass_through();

  // For managed chains.
  bool create_requests(uint32_t sequence);
  bool remove_request(uint32_t sequence);

  // Also ends the interval over which rates are measured.
  qos_statistics get_stats();
  void reset_statistics();
  void reset_peaks();

 private:
  void release(uint32_t stream_time, int64_t now);
  void release_held(uint32_t stream_time, int64_t now);
  void release_batch(uint32_t batch, uint32_t stream_time, int64_t now);
  void release_reordered(uint32_t batch, uint32_t stream_time, int64_t now);
  bool take_in_order(buffer_ptr packet, uint32_t stream_time, int64_t now);
  void release_recovered(uint32_t batch, uint32_t stream_time, int64_t now);
  bool offer(const buffer_ptr& packet);
  bool deliver(buffer_ptr packet);
  void hand_back(buffer_ptr packet);
  void set_aside(buffer_ptr packet);
  void offer_set_aside();

  qos_filter_handler* handler_;
  std::unique_ptr<reorder_filter> reorder_;
  std::unique_ptr<recovery_filter> recovery_;
  std::unique_ptr<managed_recovery_filter> managed_;
  buffer_ptr pending_;  // refused by the owner; offered again before anything else
  // Repairs of packets that the recovery filter has passed, which came while the owner refused the pending packet and
  // which it refused too. They are offered before it: the owner may be full only for want of one of them.
  boost::circular_buffer<buffer_ptr> set_aside_;
  uint32_t previous_stamp_ = qos_filter_handler::no_previous_stamp;
  int64_t last_put_time_;
  uint64_t empty_puts_ = 0;  // since the last packet
  uint32_t idle_batch_;
  bool progressive_ = false;
  bool arq_ = false;
};

}  // namespace ulvo
