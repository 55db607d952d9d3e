/*
 * Merges several links into one stream and keeps the set of links in step with their failures and
 * replacements. Packets come in through inject_packet and go to the stream's own channel; requests
 * for missing packets go the other way, to the connected links. A failing link is taken out by a
 * task posted to the io_context, and the last one to go either ends the stream or leaves it
 * waiting for a reconnect. The periodic checks here also drive the links, and the statistics are
 * rebuilt from theirs on each refresh.
 */
#include "sources/push/bonded_source.h"

#include <algorithm>
#include <functional>

#include "foundation/log/log.h"
#include "sources/push/bonded_channel.h"
#include "sources/push/bonded_link.h"

namespace ulvo {
namespace {

// The links pace the requests by their own round trips, so the merged chain hands its gaps over without delay.
constexpr std::uint32_t handover_interval_ms = 10;

object_counter& bonded_sources_alive() {
  static object_counter counter("push_source_bonded");
  return counter;
}

// The stream's packets carry no SSRC of ours; each link checks its own.
push_source_settings settings_for_stream(push_source_settings settings) {
  settings.options.alt_request_type = true;
  settings.options.skip_ssrc_check = true;
  // Overrides a caller that turned the QoS service off, since check_qos_buffers ticks the links as
  // well as the merged chain.
  settings.skip_qos_service = false;
  return settings;
}

bool is_connected(const data_source& link) { return link.get_status() == connection_state::connected; }

void add_each(auto& sums, const auto& values) { std::ranges::transform(sums, values, sums.begin(), std::plus{}); }

// The congestion is left out: it describes one path. The round trip is that of the fastest.
void add_path(remote_statistics& sum, const remote_statistics& path) {
  // Must be read before the packets are added. It works because refresh_stats passes over paths
  // without packets. With round trips of 40 and then 25 ms the result is 40, then 25; taking the
  // minimum from the start would leave it at the initial value.
  const bool is_first = sum.connection.packets == 0;
  sum.connection.rtt_ms = is_first ? path.connection.rtt_ms : std::min(sum.connection.rtt_ms, path.connection.rtt_ms);
  sum.connection.packets += path.connection.packets;
  sum.connection.bytes += path.connection.bytes;
  sum.connection.lost += path.connection.lost;
  sum.connection.bit_rate += path.connection.bit_rate;
  sum.connection.second_word += path.connection.second_word;
  sum.connection.packet_rate += path.connection.packet_rate;
  sum.connection.fourth_word += path.connection.fourth_word;
  add_each(sum.connection.further_counters, path.connection.further_counters);
  add_each(sum.network.counters, path.network.counters);
  add_each(sum.network.words, path.network.words);
  sum.summary.counter += path.summary.counter;
  add_each(sum.summary.words, path.summary.words);
}

}  // namespace

// The links get the caller's settings unchanged, so first_link_settings_ copies `settings` and not
// the adjusted version that the base class receives.
push_source_bonded::push_source_bonded(asio::io_context& io, const push_source_settings& settings)
    : push_source(io, settings_for_stream(settings)), counted_(bonded_sources_alive()), first_link_settings_(settings) {
  ULVO_LOG_INFO(log_module::general) << "push_source_bonded::push_source_bonded() - objs=" << counted_.count();
}

push_source_bonded::~push_source_bonded() {
  ULVO_LOG_INFO(log_module::general) << "push_source_bonded::~push_source_bonded()";
  // The links have this object as their status handler, so they must be detached before it is
  // gone.
  stop_links();
}

std::shared_ptr<push_source_bonded> push_source_bonded::self() {
  return std::static_pointer_cast<push_source_bonded>(shared_from_this());
}

bool push_source_bonded::start(const push_connection& connection) {
  const std::lock_guard lock(source_lock());
  ULVO_LOG_INFO(log_module::general) << "push_source_bonded::start() stream=" << get_id()
                                     << " remote=" << connection.remote << " session=" << masked_session;
  const auto first_link = std::make_shared<push_source_bonded_link>(io_context(), first_link_settings_);
  first_link->start(connection);
  // Until the stream's channel is attached below, inject_packet finds none and drops what the link
  // hands over.
  join(first_link);

  ULVO_LOG_INFO(log_module::general) << "push_source_bonded::start - stream=" << get_id()
                                     << " remote=" << connection.remote << " session=" << masked_session;
  adopt_peer(connection);
  // The channel shares the link set itself, not a snapshot, so it sees links that join or leave
  // later.
  attach_channel(0, std::make_shared<bonded_source_sendrecv>(io_context(), links_));
  qos_setup setup = qos_setup_for(connection);
  setup.make_raw_pool = connection.fec_pool != nullptr;
  return begin_receiving(setup, connection.multiplex_count);
}

bool push_source_bonded::stop() {
  const std::lock_guard lock(source_lock());
  const bool was_started = push_source::stop();
  stop_links();
  return was_started;
}

bool push_source_bonded::disconnect(data_error reason) {
  // Only the links are told; this source's own state is not changed here. The result is true even
  // without links.
  for (const link_ptr& path : links_->current()) path->disconnect(reason);
  return true;
}

// The links

bool push_source_bonded::add_link(std::shared_ptr<data_source> source) {
  const std::lock_guard lock(source_lock());
  const auto added = std::dynamic_pointer_cast<push_source_bonded_link>(source);
  // Checked under the lock that stop() holds, so no link can join after stop() has emptied the
  // set.
  if (!added || is_stopped()) return false;
  // Clears a `reconnected` left by remove_link. From here on an empty set counts as a time-out at
  // once again.
  set_error(data_error::none);
  // Runs before the join, so the new link does not match itself. The posted removals need the lock
  // held here and so come after the join: the set goes from {old} to {old, new} to {new} and is
  // never empty, which would end the stream.
  for (const link_ptr& earlier : links_->current()) {
    if (earlier->get_remote() == added->get_remote()) post_removal(earlier);
  }
  join(added);
  return true;
}

void push_source_bonded::join(const link_ptr& link) {
  // The parent and the handler are in place before other threads can find the link in the set.
  link->set_parent(self());
  link->set_status_handler(this);
  links_->add(link);
}

void push_source_bonded::on_network_source_fatal_error(std::shared_ptr<data_source> source) {
  // The cast holds because this object makes itself the handler of its links only, in join().
  post_removal(std::static_pointer_cast<push_source_bonded_link>(source));
}

// Posted, because a link reports its failure under its own lock.
void push_source_bonded::post_removal(link_ptr link) {
  // The task keeps the link alive but not this source. `this` may be used only once the weak
  // pointer has been locked; if the source is gone, its destructor has already stopped its links.
  asio::post(io_context(), [owner = weak_from_this(), this, link = std::move(link)] {
    if (const auto alive = owner.lock()) remove_link(link);
  });
}

void push_source_bonded::remove_link(const link_ptr& link) {
  const std::lock_guard lock(source_lock());
  link->stop();
  // Not an error: the link may have been taken out by stop_links or by an earlier task for the
  // same link.
  if (!links_->remove(link)) {
    ULVO_LOG_DEBUG(log_module::general) << "push_source_bonded::remove_link - link not found in list.";
  }
  if (get_status() == connection_state::offline || !links_->current().empty()) return;

  // A sender that is reconnecting has until the time-out to bring a new link.
  const data_error reason = link->get_error_code();
  // check_connection_status reads this code. With `reconnected` it tolerates an empty set until
  // has_timed_out(); any other reason ends the stream now.
  if (reason == data_error::reconnected) {
    set_error(reason);
  } else {
    network_failure(reason);
  }
}

void push_source_bonded::stop_links() {
  for (const link_ptr& path : links_->take_all()) {
    // Cleared before the stop, so that stopping a link cannot post a removal to this source.
    path->set_status_handler(nullptr);
    path->stop();
  }
}

std::shared_ptr<data_source> push_source_bonded::find_link(const std::string& remote) const {
  return links_->find(remote);
}

std::vector<std::shared_ptr<data_source>> push_source_bonded::get_links() const {
  // Both iterators must come from one snapshot; two calls of current() could return different
  // lists.
  const auto links = links_->current();
  return {links.begin(), links.end()};
}

bool push_source_bonded::is_remote_address(const std::string& address) const {
  return std::ranges::any_of(links_->current(), [&](const link_ptr& path) { return path->is_remote_address(address); });
}

// Packets

void push_source_bonded::inject_packet(const buffer_ptr& packet) {
  // Drops the packet before start() has attached the channel and after the source has stopped.
  if (const auto channel = link().channel(); channel && !is_stopped()) channel->handle_new_packet(packet);
}

bool push_source_bonded::notify_sender(const buffer_ptr& message) const {
  return link().send_message(message, control_type::notification);
}

bool push_source_bonded::add_recovery_request(std::uint32_t sequence) {
  ULVO_LOG_DEBUG(log_module::packets) << "push_source_bonded::add_recovery_request id=" << get_remote()
                                      << " seq=" << sequence;
  // Each connected link gets the request, so one sequence number may be asked for on several
  // paths. remove_recovery_request withdraws it in the same way.
  for (const link_ptr& path : links_->current()) {
    if (is_connected(*path)) path->add_recovery_request(sequence);
  }
  return true;
}

bool push_source_bonded::remove_recovery_request(std::uint32_t sequence) {
  ULVO_LOG_DEBUG(log_module::packets) << "push_source_bonded::remove_recovery_request id=" << get_remote()
                                      << " seq=" << sequence;
  for (const link_ptr& path : links_->current()) {
    if (is_connected(*path)) path->remove_recovery_request(sequence);
  }
  return true;
}

void push_source_bonded::set_retransmission_interval(std::uint32_t /*interval_ms*/, std::uint32_t delay_ms) {
  // The caller's interval is ignored and its delay kept: a call with 50 and 200 passes on 10 and
  // 200.
  push_source::set_retransmission_interval(handover_interval_ms, delay_ms);
}

// The timers

void push_source_bonded::check_qos_buffers() {
  const std::lock_guard lock(source_lock());
  ULVO_LOG_DEBUG(log_module::packets) << "push_source_bonded::check_qos_buffers id=" << get_remote();
  for (const link_ptr& path : links_->current()) {
    if (is_connected(*path)) path->on_channel_tick();
  }
  push_source::check_qos_buffers();
}

void push_source_bonded::check_connection_status() {
  const std::lock_guard lock(source_lock());
  // Leaves without scheduling another check, so the checks end here, as they do after the time-out
  // below.
  if (get_status() == connection_state::offline || is_stopped()) return;
  const auto links = links_->current();
  if (links.empty() && (get_error_code() != data_error::reconnected || has_timed_out())) {
    ULVO_LOG_WARNING(log_module::general)
        << "push_source_bonded::check_connection_status - " << get_id() << " - TIME OUT";
    return network_failure(data_error::timeout);
  }

  schedule_status_check();
  update_stats();
  // The links' own check does nothing, so this call is what checks their paths.
  for (const link_ptr& path : links) path->check_path();
  report_bitrate_once();
  send_keepalive();
}

// Statistics

void push_source_bonded::refresh_stats() {
  push_source::refresh_stats();
  remote_statistics sum;
  std::uint64_t requested = 0;
  for (const link_ptr& path : links_->current()) {
    const auto reported = path->get_remote_statistics();
    // A path without a report or without packets adds nothing, not even its requests. If no path
    // is left, the stored sums become zero.
    if (!reported || reported->connection.packets == 0) continue;
    add_path(sum, *reported);
    requested += path->get_statistics().value_or(source_statistics{}).recovery.requested;
  }
  // Replaces the earlier sum instead of adding to it, because the links report running totals.
  statistics().edit_remote([&](remote_statistics& remote) { remote = sum; });
  statistics().edit_current([&](source_statistics& counters) { counters.recovery.requested = requested; });
}

bool push_source_bonded::reset_statistics() {
  push_source::reset_statistics();
  // Without this the next refresh would bring the links' old totals back.
  for (const link_ptr& path : links_->current()) path->reset_statistics();
  return true;
}

}  // namespace ulvo
