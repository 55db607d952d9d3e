/*
 * Keeps the packets of an adaptive switch's second source and tracks how far the switch has come.
 * New packets queue in pending_ in order of arrival, while a description with a first PTS marks
 * the source ready. Depending on the mode, that either completes the switch at once or publishes
 * the PTS until finalize. The mutex guards progress_ and first_pts_, but not pending_.
 */
#include "session/adaptive/adaptive_handler.h"

#include "foundation/log/log.h"
#include "sources/data_source.h"
#include "ts/packet/pcr.h"

namespace ulvo {

void adaptive_handler::finalize() {
  ULVO_LOG_INFO(log_module::general) << "adaptive_handler::finalize";
  const std::lock_guard lock(mutex_);
  progress_.synced = true;
  first_pts_.reset();
}

sync_progress adaptive_handler::progress() const {
  const std::lock_guard lock(mutex_);
  return progress_;
}

std::optional<std::int64_t> adaptive_handler::first_pts() const {
  const std::lock_guard lock(mutex_);
  return first_pts_;
}

bool adaptive_handler::on_data_source_new_data(const delivery& data) {
  if (!data.packet) return true;
  // These packets follow the old rendition's last, so they wait out the whole latency in every mode that waits.
  pending_.push_back({.packet = data.packet,
                      .sequence = data.sequence,
                      .increasing_send_time = data.max_send_time,
                      .max_send_time = data.max_send_time});
  return true;
}

bool adaptive_handler::on_data_source_new_info(std::shared_ptr<data_source> /*source*/,
                                               const std::optional<source_description>& description) {
  // A description without a first PTS changes nothing, so a later one can still make the source
  // ready.
  if (!description || !description->extra.has_first_pts) return true;

  const auto first_pts = static_cast<std::int64_t>(description->extra.first_pts % ts_clock_modulus);
  ULVO_LOG_INFO(log_module::general) << "adaptive_handler::on_adaptive_new_info - ready; first_pts=" << first_pts;
  {
    const std::lock_guard lock(mutex_);
    progress_.ready = true;
    // A first PTS of 0 is not published: the source becomes ready, but first_pts() stays empty.
    if (mode_ == switch_mode::when_old_ends && first_pts != 0) first_pts_ = first_pts;
  }
  if (mode_ == switch_mode::when_ready) {
    // finalize locks mutex_ itself and std::mutex is not recursive, so the block above has to
    // release it first.
    finalize();
    ULVO_LOG_INFO(log_module::general) << "adaptive_handler::on_data_source_new_info - immediate switch";
  }
  return true;
}

void adaptive_handler::on_network_source_fatal_error(std::shared_ptr<data_source> source) {
  ULVO_LOG_INFO(log_module::general) << "adaptive_handler::on_network_source_fatal_error - source=" << source->get_id()
                                     << " error=" << source->get_error_text();
  const std::lock_guard lock(mutex_);
  progress_.failed = true;
  first_pts_.reset();
}

}  // namespace ulvo
