/*
 * Holds the state that all sinks share and passes their alerts on to a listener. The owner is
 * reached through the handler until stop lets go of it. Alerts are sent with a shared pointer to
 * the sink itself, so they must not be raised in the constructor or on a sink that no shared
 * pointer holds.
 */
#include "sources/sinks/data_sink.h"

#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr int alert_hold_seconds = 5;

object_counter& sinks_alive() {
  static object_counter counter("data_sink");
  return counter;
}

}  // namespace

// Members are initialised in the order of their declaration. initial_stream_ copies the name
// before stream_ moves it away; declared the other way round, it would end up empty.
data_sink::data_sink(data_sink_settings settings)
    : alertable(alert_hold_seconds),
      counted_(sinks_alive()),
      id_(std::move(settings.id)),
      initial_stream_(settings.stream),
      source_guid_(settings.source_guid),
      start_time_ms_(now_ms()),
      stream_(std::move(settings.stream)),
      handler_(std::move(settings.handler)) {
  ULVO_LOG_DEBUG(log_module::general) << "data_sink::data_sink - this=" << this << " objs=" << counted_.count();
}

data_sink::~data_sink() { ULVO_LOG_DEBUG(log_module::general) << "data_sink::~data_sink - this=" << this; }

std::int64_t data_sink::live_instances() { return sinks_alive().value(); }

// Code that has already fetched the handler keeps its own share and can still call it after this.
bool data_sink::stop() {
  handler_.store(nullptr);
  return true;
}

void data_sink::set_source_buffers(source_pools pools) {
  // This logs the pools that are about to be replaced, not the new ones.
  ULVO_LOG_INFO(log_module::general) << "data_sink::set_source_buffers_impl id=" << id_ << " m_source_buffers"
                                     << pools_.buffers.get() << " m_source_raw_buffers" << pools_.raw_buffers.get()
                                     << " m_source_extra_buffers" << pools_.extra_buffers.data()
                                     << " size=" << pools_.extra_buffers.size();
  pools_ = std::move(pools);
}

void data_sink::set_last_pts(std::uint64_t pts) {
  ULVO_LOG_INFO(log_module::general) << "data_sink::set_last_pts - id=" << id_ << " pts=" << pts
                                     << " source=" << get_stream();
  last_pts_ = pts;
}

// Adding half a second rounds to the nearest second: 1499 ms gives 1, and 1500 ms gives 2.
std::int64_t data_sink::get_uptime() const { return (now_ms() - start_time_ms_ + ms_per_second / 2) / ms_per_second; }

void data_sink::on_alert_raised(stream_health alert) {
  // The pointer is read once, so the check and the call use the same listener even if another
  // thread unlinks it in between. The listener must therefore outlive a call that has already
  // begun.
  if (sink_alert_listener* listener = alert_listener_) listener->on_sink_alert_raised(shared_from_this(), alert);
}

void data_sink::on_alert_cleared(stream_health alert) {
  if (sink_alert_listener* listener = alert_listener_) listener->on_sink_alert_cleared(shared_from_this(), alert);
}

}  // namespace ulvo
