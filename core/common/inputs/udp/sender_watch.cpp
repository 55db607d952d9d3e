/*
 * Compares a datagram's sender with the one remembered from the last datagram, and sets or clears
 * the source's multiple-sources error accordingly. note_datagram drives this, and note_move can
 * withdraw its verdict afterwards. Changes of sender go through set_sender, which also publishes a
 * copy for other threads.
 */
#include "inputs/udp/sender_watch.h"

#include "foundation/log/log.h"
#include "foundation/system/address.h"
#include "sources/data_source.h"

namespace ulvo {
namespace {

// A sender that has been silent for longer has left, and a collision is shown for as long.
constexpr std::int64_t collision_window_ms = 5000;

}  // namespace

bool sender_watch::note_datagram(const udp_endpoint& from, std::int64_t now_ms) {
  const bool changed = sender_.known && from != sender_.endpoint;
  // For example, a change at 1000 ms, 40 ms after the last datagram, raises the error. It stays up
  // through 6000 ms, and the first later datagram from an unchanged sender clears it.
  if (changed) {
    note_change(from, now_ms);
  } else if (now_ms - last_collision_ms_ > collision_window_ms) {
    clear_collision();
  }
  if (changed || !sender_.known) set_sender({.endpoint = from, .known = true});
  // Comes after note_change, which measures the silence before this datagram from the old value.
  last_datagram_ms_ = now_ms;
  return changed;
}

void sender_watch::forget() { set_sender({.endpoint = sender_.endpoint, .known = false}); }

void sender_watch::note_move() {
  clear_collision();
  last_collision_ms_ = 0;
}

void sender_watch::note_change(const udp_endpoint& from, std::int64_t now_ms) {
  ULVO_LOG_DEBUG(log_module::packets) << "ts_udp_source_2::handleReceive - from changed; prev_from=" << sender_.endpoint
                                      << " from=" << from << " stream=" << source_.get_id();
  if (now_ms - last_datagram_ms_ > collision_window_ms) {
    clear_collision();
    return;
  }
  // Logged when the error goes up, not again at each alternation.
  if (source_.get_error_code() != data_error::multiple_sources_detected) {
    ULVO_LOG_ERROR(log_module::general) << "ts_udp_source_2::handleReceive - ERROR = collision; prev_from="
                                        << sender_.endpoint << " from=" << from << " stream=" << source_.get_id();
  }
  source_.set_error(data_error::multiple_sources_detected);
  last_collision_ms_ = now_ms;
}

void sender_watch::clear_collision() {
  if (source_.get_error_code() == data_error::multiple_sources_detected) source_.set_error(data_error::none);
}

void sender_watch::set_sender(const media_sender& sender) {
  sender_ = sender;
  is_private_ = is_private_address(sender.endpoint.address());
  published_.store(sender);
}

}  // namespace ulvo
