// The alerts of a source or sink. One goes up at once, but comes down only after its cause has stayed
// away for a hold time, so that a flickering cause does not make it flicker.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/status/stream_health.h"

namespace ulvo {

// One thread changes the alerts; any thread may ask is_alert. Alert numbers count modulo 32.
class alertable {
 public:
  explicit alertable(int hold_seconds) : hold_seconds_(hold_seconds) {}
  virtual ~alertable() = default;

  // To be called with every measurement. Never clears an alert that only raise_alert has raised.
  void update_alert(bool condition, stream_health alert);

  // These call their hook even when nothing changes.
  void raise_alert(stream_health alert);
  void clear_alert(stream_health alert);

  // Clears all without calling a hook.
  void reset_alerts();

  bool is_alert(stream_health alert) const { return (raised_ & bit_of(alert)) != 0; }

 protected:
  virtual void on_alert_raised(stream_health /*alert*/) {}
  virtual void on_alert_cleared(stream_health /*alert*/) {}

 private:
  static constexpr std::size_t alert_count = 32;

  static std::size_t index_of(stream_health alert) { return static_cast<std::size_t>(alert) % alert_count; }
  static std::uint32_t bit_of(stream_health alert) { return std::uint32_t{1} << index_of(alert); }

  std::atomic<std::uint32_t> raised_{0};
  // 0 where update_alert has not seen the cause.
  std::array<std::int64_t, alert_count> last_seen_ms_{};
  int hold_seconds_;
};

}  // namespace ulvo
