// Decides how long a worker_thread sleeps between two passes.
#pragma once

namespace ulvo {

class pass_pacer {
 public:
  // 0 means no sleep at all.
  int sleep_after_pass_ms(bool busy, bool busy_poll) {
    if (!busy_poll) return busy ? short_sleep_ms : idle_sleep_ms;
    if (busy && ++busy_passes_ < max_passes_without_sleep) return 0;
    busy_passes_ = 0;
    return short_sleep_ms;
  }

 private:
  static constexpr int short_sleep_ms = 1;
  static constexpr int idle_sleep_ms = 5;
  static constexpr int max_passes_without_sleep = 5000;

  int busy_passes_ = 0;
};

}  // namespace ulvo
