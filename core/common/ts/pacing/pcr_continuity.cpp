/*
 * Keeps the offset between PCR and local time. Samples move it to the largest value among the
 * batches in the window and the open batch, so a larger sample counts at once, while a smaller one
 * has to wait until the larger ones have left the window. set and set_once write the offset
 * directly. One mutex guards the window, the batch and the offset.
 */
#include "ts/pacing/pcr_continuity.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr int samples_per_batch = 10;

constinit std::atomic<std::int64_t> continuities_alive{0};

}  // namespace

std::optional<continuity_clock::change> continuity_clock::add_sample(std::int64_t offset, bool force) {
  const std::lock_guard lock(offset_lock_);
  if (!std::exchange(clock_set_, true)) {
    batch_samples_ = 0;
    batch_max_ = offset;
    if (offset_window_.is_empty()) offset_window_.add(offset);
  }
  batch_max_ = std::max(batch_max_, offset);
  if (++batch_samples_ >= samples_per_batch || force) {
    offset_window_.add(batch_max_);
    // Makes the next sample open a new batch, whose maximum starts from that sample and not from
    // the old maximum.
    clock_set_ = false;
  }

  const std::int64_t candidate = offset_window_.is_empty() ? batch_max_ : std::max(offset_window_.max(), batch_max_);
  // The first sample is reported even if it leaves the offset at 0, because synced_ is still false
  // then.
  if (synced_ && candidate == clock_offset_) return std::nullopt;
  synced_ = true;
  return change{.from = std::exchange(clock_offset_, candidate), .to = candidate};
}

void continuity_clock::set(std::int64_t offset) {
  const std::lock_guard lock(offset_lock_);
  clock_offset_ = offset;
  clock_set_ = true;
}

bool continuity_clock::set_once(std::int64_t offset) {
  const std::lock_guard lock(offset_lock_);
  if (std::exchange(clock_set_, true)) return false;
  clock_offset_ = offset;
  return true;
}

std::int64_t continuity_clock::offset() const {
  const std::lock_guard lock(offset_lock_);
  return clock_offset_;
}

pcr_continuity::pcr_continuity(int window_batches) : clock(window_batches) {
  const std::int64_t objects = ++continuities_alive;
  ULVO_LOG_DEBUG(log_module::pcr_smoother) << "pcr_continuity::pcr_continuity() objects=" << objects;
}

pcr_continuity::~pcr_continuity() {
  const std::int64_t objects = --continuities_alive;
  ULVO_LOG_DEBUG(log_module::pcr_smoother) << "pcr_continuity::~pcr_continuity() objects=" << objects;
}

std::int64_t pcr_continuity::alive() { return continuities_alive; }

}  // namespace ulvo
