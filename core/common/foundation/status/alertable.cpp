/*
 * Keeps one bit and one last-seen time per alert, and calls the hooks after the bit has changed,
 * so is_alert already gives the new answer inside them.
 */
#include "foundation/status/alertable.h"

#include "foundation/time/clock.h"

namespace ulvo {

void alertable::update_alert(bool condition, stream_health alert) {
  std::int64_t& last_seen_ms = last_seen_ms_[index_of(alert)];
  if (condition) {
    const std::int64_t now = now_ms();
    if (!is_alert(alert)) raise_alert(alert);
    last_seen_ms = now;
    return;
  }
  if (!is_alert(alert) || last_seen_ms == 0) return;
  const std::int64_t absent_seconds = (now_ms() - last_seen_ms) / ms_per_second;
  // Whole seconds count: a hold of 5 ends at 5000 ms, not at 4999.
  if (absent_seconds >= 0 && absent_seconds < hold_seconds_) return;
  clear_alert(alert);
  last_seen_ms = 0;
}

void alertable::raise_alert(stream_health alert) {
  raised_ |= bit_of(alert);
  on_alert_raised(alert);
}

void alertable::clear_alert(stream_health alert) {
  raised_ &= ~bit_of(alert);
  on_alert_cleared(alert);
}

void alertable::reset_alerts() {
  raised_ = 0;
  last_seen_ms_.fill(0);
}

}  // namespace ulvo
