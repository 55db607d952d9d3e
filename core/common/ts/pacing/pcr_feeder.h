// The feeding side of a pcr_smoother: it follows the PCRs of one PID, sorts buffers into continuities and
// samples the clock offset. Used on the feeding thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "ts/pacing/pcr_continuity.h"
#include "ts/pacing/pcr_smoother_settings.h"

namespace ulvo {

class pcr_feeder {
 public:
  pcr_feeder(const pcr_smoother_settings& settings, continuity_channel& channel)
      : settings_(settings), channel_(channel) {}

  bool put(const buffer_ptr& buffer, const smoother_put_options& options);
  void put_multi(const buffer_ptr& segment, std::size_t header_room);
  void update_sync(std::int64_t offset, bool force);
  void end_continuity();

  std::int64_t dropped_put() const { return dropped_put_; }

 private:
  struct found_pcr {
    std::uint16_t pid = 0;
    std::int64_t base = 0;
    std::uint32_t offset = 0;
  };

  enum class pcr_verdict { ignored, continues, starts_continuity, refused };

  std::optional<found_pcr> find_pcr(const buffer_ptr& buffer) const;
  pcr_verdict follow(const found_pcr& pcr, bool track);
  pcr_verdict follow_foreign_pid(const found_pcr& pcr);
  pcr_verdict follow_locked_pid(const found_pcr& pcr);
  pcr_verdict replace_continuity(std::string_view refusal);
  bool open_continuity(std::string_view refusal);
  void refuse(std::string_view reason);
  void sync_to(std::int64_t pcr, bool force);
  std::int64_t continuities_free() const;
  void log_put(const std::optional<found_pcr>& pcr, bool sync) const;

  const pcr_smoother_settings& settings_;
  continuity_channel& channel_;

  /// The continuity being fed. The pacing side owns it, and leaves it alive until it is closed.
  pcr_continuity* next_ = nullptr;
  /// 0 until the first PCR.
  std::uint16_t locked_pid_ = 0;
  std::optional<std::int64_t> last_locked_pcr_;
  /// The first PCR of every other PID since the last one of the locked PID.
  std::map<std::uint16_t, std::int64_t> foreign_pcr_pids_;
  std::atomic<std::int64_t> dropped_put_{0};
};

}  // namespace ulvo
