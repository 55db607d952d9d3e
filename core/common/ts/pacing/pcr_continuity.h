// One stretch of a stream over which the PCR runs on without a jump: its buffers, and the offset between its
// PCR and the local 90 kHz clock. One thread feeds it and another paces it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/buffer/buffer_ptr.h"
#include "foundation/stats/moving_max.h"
#include "foundation/thread/atomic_dynamic_queue.h"

namespace ulvo {

struct queued_packet {
  buffer_ptr buffer;
  /// The base of the buffer's first PCR, if that counts, and where in the buffer its packet starts.
  std::optional<std::int64_t> pcr;
  std::uint32_t pcr_offset = 0;
  std::uint8_t flag = 0;
  std::uint32_t value = 0;
};

/// PCR minus local time. The largest recent sample is that of the least delayed buffer, and so the best.
/// Any thread may call.
class continuity_clock {
 public:
  struct change {
    std::int64_t from = 0;
    std::int64_t to = 0;
  };

  explicit continuity_clock(int window_batches) : offset_window_(window_batches) {}

  /// Gives the change when the sample moved the offset. `force` ends the batch with it.
  std::optional<change> add_sample(std::int64_t offset, bool force);

  void set(std::int64_t offset);
  /// Does nothing, and gives false, when the clock is set already.
  bool set_once(std::int64_t offset);

  std::int64_t offset() const;
  /// Whether a sample has given an offset.
  bool synced() const { return synced_; }

 private:
  mutable std::mutex offset_lock_;
  moving_max<std::int64_t> offset_window_;
  int batch_samples_ = 0;
  std::int64_t batch_max_ = 0;
  std::int64_t clock_offset_ = 0;
  /// A batch is open, or the offset was taken from a block.
  bool clock_set_ = false;
  std::atomic<bool> synced_{false};
};

struct pcr_continuity {
  explicit pcr_continuity(int window_batches);
  ~pcr_continuity();

  /// In the whole process.
  static std::int64_t alive();

  atomic_dynamic_queue<queued_packet> packet_queue;
  continuity_clock clock;
  /// The feeding thread's last touch: from then on the pacing thread may delete the continuity.
  std::atomic<bool> closed{false};
  std::atomic<bool> has_pcr{false};
  /// The buffers behind the last PCR are to go out fast.
  std::atomic<bool> flush{false};
};

/// Where the feeding and the pacing thread of a smoother meet.
struct continuity_channel {
  /// Those that the pacing thread has not taken yet. The last may still be being fed.
  atomic_dynamic_queue<std::unique_ptr<pcr_continuity>> continuities;
  /// Buffers that were put and have not left.
  std::atomic<std::int64_t> total_packets{0};
};

}  // namespace ulvo
