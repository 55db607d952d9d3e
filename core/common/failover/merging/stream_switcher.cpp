/*
 * Sorts each dry round into one of three advices and, when asked, carries out the switch. The wait
 * clock starts at the first dry round and runs on across calls until end_wait, which a classified
 * packet triggers here. A black box leaves it running, so once the wait is over, later dry rounds
 * go straight on to the switch source.
 */
#include "failover/merging/stream_switcher.h"

#include <algorithm>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

// In the merging modes the source has already been silent for one latency when its queue runs dry.
constexpr std::int64_t max_wait_when_buffering_ms = 1000;

}  // namespace

stream_switcher::advice stream_switcher::handle_lacking_packets(const level_round& round) {
  const failover_settings& settings = round.settings;
  if (!waiting_since_ms_) waiting_since_ms_ = round.now;
  // With a latency of 3000 ms this is 3000 in failover_only and 1000 otherwise; with 0 the first
  // dry round already goes on.
  const std::int64_t wait_ms = settings.mode == failover_mode::failover_only
                                   ? settings.latency_ms
                                   : std::min(settings.latency_ms, max_wait_when_buffering_ms);
  if (time_waited_ms(round.now) < wait_ms) {
    ULVO_LOG_DEBUG(log_module::failover)
        << "compound_stream::handle_lacking_packets - no packets for less then latency, waiting for sources. id="
        << settings.name << " start_time=" << *waiting_since_ms_ << " now=" << round.now
        << " delta=" << time_waited_ms(round.now) << " max_wait=" << settings.latency_ms;
    return advice::wait;
  }
  if (switch_source_.empty()) return advice::attempt_switch;

  const compound_stream_candidate_status* source = switch_source(round);
  if (source != nullptr && source->current() != nullptr) return advice::send_from_switch_source;
  // Also reached when the chosen candidate has left the round. With a latency of 500, a gap of 500
  // ms still waits and 501 gives it up.
  if (!lacking_since_ms_) lacking_since_ms_ = round.now;
  if (round.now - *lacking_since_ms_ <= settings.latency_ms) return advice::wait;

  ULVO_LOG_INFO(log_module::failover) << "compound_stream::handle_lacking_packets - no packets no black box stream "
                                      << switch_source_ << " scheduling switch attempt";
  switch_source_.clear();
  return advice::attempt_switch;
}

bool stream_switcher::attempt_stream_switch(const level_round& round, sent_history& sent) {
  bool found_packet = false;
  for (auto& [id, status] : round.candidates) {
    if (status.current() == nullptr) {
      ULVO_LOG_INFO(log_module::failover) << "compound_stream::attempt_stream_switch - " << id << " no packets";
      continue;
    }
    ULVO_LOG_INFO(log_module::failover) << "compound_stream::attempt_stream_switch - " << id
                                        << " has packet; age=" << status.current()->age_ms(round.now);
    found_packet = true;
    if (status.offers_classified(round.method)) end_wait();
    // Looked up again for each candidate: the first black box taken keeps later ones out, while an
    // id that matches no candidate is replaced.
    if (status.offers_black_box() && switch_source(round) == nullptr) {
      switch_source_ = id;
      status.role = candidate_role::set_aside;
    }
  }
  // Done even when no candidate had a packet.
  sent.forget_stream();
  return found_packet;
}

}  // namespace ulvo
