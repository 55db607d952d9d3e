#include "session/adaptive/adaptive_switch.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "sources/pull/pull_source_2.h"

namespace ulvo {
namespace {

constexpr std::uint32_t first_check_delay_ms = 3000;
constexpr std::uint32_t check_interval_ms = 1000;

}  // namespace

adaptive_switch::adaptive_switch(adaptive_switch_handler& handler, source_slot& sources, const pull_factory& factory,
                                 job_poster post)
    : handler_(handler),
      sources_(sources),
      factory_(factory),
      post_(std::move(post)),
      next_check_tick_(tick_count_ms() + first_check_delay_ms) {}

void adaptive_switch::start(const std::string& name, const std::vector<std::uint32_t>& ladder, std::uint32_t latency_ms,
                            const adaptive_settings& settings) {
  ULVO_LOG_INFO(log_module::general) << "client_session::on_adaptive_info - bitrates count=" << ladder.size();
  if (ladder.empty()) return handler_.on_switch_error(data_error::adaptive_stream);

  latency_ms_ = latency_ms;
  {
    const std::lock_guard lock(mutex_);
    logic_.emplace(name, ladder, latency_ms, settings);
  }
  active_ = true;
  // Posted, because it replaces the source from whose reply handler we are called.
  post_update({.bitrate = settings.initial_bitrate});
}

void adaptive_switch::stop(std::optional<data_error> reason) {
  const second_source dropped = exchange_second({});
  if (!dropped.pull.source) return;
  retire_source(*dropped.pull.source, reason);
  abandoned_ = true;
}

// What sets off an update

void adaptive_switch::on_delivery(const buffer_ptr& packet) {
  const auto source = active_ ? sources_.pull() : nullptr;
  if (!source) return;

  const std::uint32_t time_left_ms = source->get_network_stats().max_latency_ms;
  const bool loss = packet && packet.flag_a() && !packet.flag_b();
  std::unique_lock lock(mutex_);
  const bool down_time = logic_->down_time(loss, time_left_ms);
  const bool changing = second_.handler != nullptr;
  lock.unlock();

  const std::uint32_t now = tick_count_ms();
  if (!down_time && !changing && static_cast<std::int32_t>(now - next_check_tick_) < 0) return;

  ULVO_LOG_DEBUG(log_module::general) << "client_session::on_data_source_new_data - adaptive check; down_time="
                                      << down_time << " data=" << packet.valid() << " now=" << now
                                      << " m_time_to_check_bitrate=" << next_check_tick_ << " changer=" << changing;
  const adaptive_measurement measured{.down_time = down_time, .bitrate = source->get_statistics()->receive.bit_rate};
  post_([this, measured, time_left_ms] { update_adaptive(measured, time_left_ms); });
  next_check_tick_ = now + check_interval_ms;
}

void adaptive_switch::on_last_packet() {
  if (const auto handler = second().handler) handler->finalize();
  post_update();
}

void adaptive_switch::on_switch_pts_reached() {
  // A reader that lags may get there after that switch is over and the next has begun.
  if (const auto handler = second().handler; handler && handler->first_pts()) handler->finalize();
  post_update();
}

void adaptive_switch::post_update(adaptive_measurement measured) {
  post_([this, measured] { update_adaptive(measured, latency_ms_); });
}

// The update

void adaptive_switch::update_adaptive(adaptive_measurement measured, std::uint32_t time_to_drop_ms) {
  const auto source = active_ ? sources_.pull() : nullptr;
  if (!source) return;

  const second_source next = second();
  const sync_progress progress = next.handler ? next.handler->progress() : sync_progress{};
  const auto [state, plan, current_bitrate] = decide(measured, progress);
  ULVO_LOG_INFO(log_module::general) << "client_session::update_adaptive - current=" << plan.current.name
                                     << " target=" << (plan.target ? plan.target->name : "")
                                     << " time_to_drop=" << time_to_drop_ms << " bitrate=" << measured.bitrate
                                     << " mode=" << static_cast<int>(plan.mode) << " synced=" << progress.synced
                                     << " failed=" << progress.failed << " new_state=" << static_cast<int>(state)
                                     << " prev_state=" << static_cast<int>(reported_state_)
                                     << " changer=" << (next.handler != nullptr) << " impl=1 next_target="
                                     << (next.pull.source ? next.pull.source->get_id() : "none");

  source->send_msg_243(plan.current.bitrate_cap);
  if (!follow_current(plan.current, progress) || !follow_target(plan)) return;
  if (std::exchange(reported_state_, state) != state && state == adaptive_state::good) {
    handler_.on_switch_ended(current_bitrate);
  }
}

adaptive_switch::decision adaptive_switch::decide(adaptive_measurement measured, const sync_progress& progress) {
  const std::lock_guard lock(mutex_);
  return {.state = logic_->update(measured, progress),
          .plan = logic_->get_stream_names(),
          .current_bitrate = logic_->current_bitrate()};
}

bool adaptive_switch::follow_current(const rendition_pull& current, const sync_progress& progress) {
  const auto source = sources_.pull();
  if (progress.failed) {
    stop(std::nullopt);
  } else if (progress.synced) {
    take_over();
  } else if (source->get_id() != current.name) {
    // At the start, and when a join has timed out: the rendition is pulled afresh.
    const started_pull pull =
        factory_.create_adaptive_source(current, *source, std::nullopt, {.status = &handler_, .data = &handler_});
    if (!check_started(pull)) return false;
    sources_.switch_adaptive_source(pull.source, pull.socket);
    handler_.on_source_switched({});
  }
  return true;
}

bool adaptive_switch::follow_target(const adaptive_plan& plan) {
  const auto running = second().pull.source;
  if (running && plan.target && running->get_id() == plan.target->name) return true;
  stop(data_error::adaptive_stream);
  if (!plan.target) return true;

  second_source next{.handler = std::make_shared<adaptive_handler>(plan.mode)};
  next.pull = factory_.create_adaptive_source(*plan.target, *sources_.pull(), plan.mode,
                                              {.status = next.handler.get(), .data = next.handler.get()});
  if (!check_started(next.pull)) return false;
  exchange_second(std::move(next));
  return true;
}

bool adaptive_switch::check_started(const started_pull& pull) {
  if (pull.source) return true;
  ULVO_LOG_ERROR(log_module::general) << "client_session::create_adaptive_source p->start failed";
  handler_.on_switch_error(pull.error);
  return false;
}

void adaptive_switch::take_over() {
  const second_source next = exchange_second({});
  const auto& source = next.pull.source;
  sources_.switch_adaptive_source(source, next.pull.socket);
  source->set_data_handler(&handler_);
  source->set_status_handler(&handler_);
  // If the old rendition has ended before the new one's server answered, the source describes itself later.
  if (const auto description = source->get_source_description()) handler_.on_data_source_new_info(source, description);
  handler_.on_source_switched(next.handler->pending());
}

// Shared with other threads

switch_outlook adaptive_switch::take_outlook() {
  const std::lock_guard lock(mutex_);
  return {.current_bitrate = logic_ ? logic_->current_bitrate() : 0,
          .next_first_pts = second_.handler ? second_.handler->first_pts() : std::nullopt,
          .abandoned = abandoned_.exchange(false)};
}

void adaptive_switch::set_max_gop(std::uint32_t gop_ms) {
  const std::lock_guard lock(mutex_);
  if (logic_) logic_->set_max_gop(gop_ms);
}

bool adaptive_switch::force_bitrate(std::uint32_t bitrate) {
  const std::lock_guard lock(mutex_);
  if (logic_) logic_->force_bitrate(bitrate);
  return logic_.has_value();
}

std::optional<adaptive_info> adaptive_switch::info() const {
  const std::lock_guard lock(mutex_);
  if (!logic_) return std::nullopt;
  return adaptive_info{.ladder = logic_->get_ladder(), .current_bitrate = logic_->current_bitrate()};
}

void adaptive_switch::add_statistics(source_statistics& total) const {
  if (const auto source = second().pull.source) add_parallel_source(total, *source->get_statistics());
}

adaptive_switch::second_source adaptive_switch::second() const {
  const std::lock_guard lock(mutex_);
  return second_;
}

adaptive_switch::second_source adaptive_switch::exchange_second(second_source next) {
  const std::lock_guard lock(mutex_);
  return std::exchange(second_, std::move(next));
}

}  // namespace ulvo
