/*
 * Runs the pacing on a thread of its own if there is a handler and the smoother is not pooled;
 * otherwise someone else calls work() or get(). The thread works in rounds of up to eight steps,
 * sleeps after each round and tells the handler when a round ran out of work. Setting stopping_
 * ends its loops, and the destructor then discards what is still queued.
 */
#include "ts/pacing/pcr_smoother.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/thread/thread_control.h"
#include "foundation/time/clock.h"
#include "ts/pacing/smoother_limits.h"

namespace ulvo {
namespace {

constexpr int first_segment_poll_ms = 10;
constexpr int busy_passes_per_sleep = 8;
constexpr std::uint32_t idle_passes_per_record = 128;

}  // namespace

pcr_smoother::pcr_smoother(pcr_smoother_settings settings, smoothed_handler* handler)
    : settings_(std::move(settings)), handler_(handler) {
  ULVO_LOG_DEBUG(log_module::pcr_smoother) << "pcr_smoother::pcr_smoother() id=" << settings_.id;
  if (!handler_ || settings_.pooled) return;
  ULVO_LOG_INFO(log_module::general) << "pcr_smoother::pcr_smoother() continuities=" << pcr_continuity::alive()
                                     << " id=" << settings_.id;
  thread_ = std::thread(&pcr_smoother::thread, this);
}

pcr_smoother::~pcr_smoother() {
  // The thread must have ended before the loop below uses blocks_, which belongs to the pacing
  // side.
  stop();
  while (blocks_.current() || blocks_.take_next_continuity()) blocks_.discard_current();
  ULVO_LOG_DEBUG(log_module::pcr_smoother) << "pcr_smoother::~pcr_smoother() continuities=" << pcr_continuity::alive()
                                           << " total_packets=" << total_packets() << " id=" << settings_.id;
}

void pcr_smoother::stop() {
  stopping_ = true;
  // A thread cannot join itself, so a call from the handler just leaves the flag set. A later call
  // from another thread still joins.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void pcr_smoother::put_multi(const buffer_ptr& segment, std::size_t header_room) {
  feeder_.put_multi(segment, header_room);
  // Set after the queuing, so a waiting thread starts with the whole segment in place.
  first_segment_done_ = true;
}

void pcr_smoother::notify_idle() const {
  if (handler_ && !stopping_) handler_->on_idle();
}

buffer_ptr pcr_smoother::make_null_packets(std::size_t count) const {
  // The limit on count also protects the subtraction below: eight packets take 1504 of the 1500
  // bytes, and the unsigned result would wrap to a huge headroom.
  if (blocks_.ready_block().empty() || count > ts_packets_per_datagram) return {};
  const std::size_t header_room = blocks_.ready_block().front().buffer.offset();
  if (header_room > smoother_limits::buffer_size - count * ts_packet_size) return {};

  buffer_ptr nulls = make_buffer(smoother_limits::buffer_size);
  nulls.set_offset(header_room);
  nulls.set_size(count * ts_packet_size);
  for (std::uint8_t* packet : ts_packets(nulls.bytes())) ts_write_null_packet(packet);
  return nulls;
}

void pcr_smoother::thread() {
  set_thread_name(("smooth_" + settings_.id).c_str());
  while (settings_.wait_for_first_segment && !first_segment_done_ && !stopping_) sleep_ms(first_segment_poll_ms);

  std::uint32_t idle_passes = 0;
  while (!stopping_) {
    int busy_passes = 0;
    while (busy_passes < busy_passes_per_sleep && !stopping_ && work()) ++busy_passes;
    sleep_ms(idle_sleep_ms(settings_.fast_idle));

    // A full round suggests a backlog, so the handler is not told of idleness. A round that did
    // one to seven steps before running dry still counts as idle.
    if (busy_passes == busy_passes_per_sleep) {
      idle_passes = 0;
      ULVO_LOG_DEBUG(log_module::pcr_smoother) << "pcr_smoother::thread - had work. no_work=0 id=" << settings_.id;
      continue;
    }
    notify_idle();
    if (++idle_passes % idle_passes_per_record == 0) {
      ULVO_LOG_DEBUG(log_module::pcr_smoother)
          << "pcr_smoother::thread - no_work=" << idle_passes << " id=" << settings_.id;
    }
  }
}

}  // namespace ulvo
