// Turns a transport stream that arrives in bursts into a steady one, paced by its own PCR. The buffers between
// two PCRs form a block, which is spread evenly over their interval. A jump of the PCR, or a change of its PID,
// starts a new continuity with a clock of its own.
//
// One thread feeds and one paces: the smoother's own, a pool's, or a caller of get().
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "ts/pacing/block_pacer.h"
#include "ts/pacing/block_puller.h"
#include "ts/pacing/pcr_feeder.h"

namespace ulvo {

class pcr_smoother {
 public:
  /// Starts a thread when there is a handler, unless the smoother is pooled. The handler must live until stop().
  pcr_smoother(pcr_smoother_settings settings, smoothed_handler* handler);
  /// Not from the handler.
  ~pcr_smoother();

  /// Waits for the smoother's own thread, so that no call of the handler follows. From the handler it only asks.
  void stop();
  bool stopping() const { return stopping_; }

  // On the feeding thread.

  /// Queues a buffer of packets, which may be behind an RTP header. True when its PCR opened a new continuity;
  /// false otherwise, and when there was no room for it.
  bool put(const buffer_ptr& buffer, const smoother_put_options& options = {}) { return feeder_.put(buffer, options); }
  /// Queues copies of a long segment, seven packets to a buffer. Nothing when they do not fit behind `header_room`.
  void put_multi(const buffer_ptr& segment, std::size_t header_room);
  /// One sample of PCR minus local time for the continuity being fed. `force` ends its batch of samples.
  void update_sync(std::int64_t offset, bool force) { feeder_.update_sync(offset, force); }
  /// Lets the buffers behind the last PCR go out, and makes the next put open a new continuity.
  void end_continuity() { feeder_.end_continuity(); }

  // On the pacing thread.

  /// One step of pacing. True when another should follow without a sleep.
  bool work() { return pacer_.work(); }
  void notify_idle() const;
  /// In place of work(): the next buffer if it is due within the lead. Also gives nothing once between blocks.
  std::optional<paced_buffer> get(int lead_90khz) { return puller_.get(lead_90khz); }
  /// Null packets behind the same headroom as the next buffer to go out. Empty without one, or when they do not fit.
  buffer_ptr make_null_packets(std::size_t count) const;

  // On any thread.

  std::int64_t total_packets() const { return channel_.total_packets; }
  std::int64_t dropped_put() const { return feeder_.dropped_put(); }
  /// Buffers that were flushed or handed out late.
  std::int64_t late_total() const { return pacer_.late_total() + puller_.discarded_total(); }

  /// Keeps these alive for as long as the smoother lives.
  void set_references(std::array<std::shared_ptr<void>, 3> references) { references_ = std::move(references); }

  static constexpr int idle_sleep_ms(bool fast_idle) { return fast_idle ? 1 : 2; }

 private:
  void thread();

  /// First, so that they outlive the buffers.
  std::array<std::shared_ptr<void>, 3> references_;
  const pcr_smoother_settings settings_;
  smoothed_handler* const handler_;

  continuity_channel channel_;
  pcr_feeder feeder_{settings_, channel_};
  block_former blocks_{settings_, channel_};
  block_pacer pacer_{settings_, channel_, blocks_, handler_};
  block_puller puller_{settings_, channel_, blocks_};

  std::atomic<bool> first_segment_done_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace ulvo
