/*
 * Runs the receiving side of a pushed stream on top of network_source. The constructor takes over
 * the settings, start attaches the channel and sets up QoS, and ticks then move the QoS chain on
 * until stop. Starting, stopping, ticking and redirecting hold source_lock, so they do not
 * overlap. The peer-to-peer flags, the peer and the FEC settings have their own protection and can
 * be read without that lock.
 */
#include "sources/push/push_source.h"

#include "foundation/log/log.h"
#include "protocol/messages/push.h"

namespace ulvo {
namespace {

// A static inside a function is built on first use, so the counter exists before the first source
// counts itself.
object_counter& push_sources_alive() {
  static object_counter counter("push_source");
  return counter;
}

}  // namespace

push_source::push_source(asio::io_context& io, const push_source_settings& settings)
    : network_source(io, settings.source),
      counted_(push_sources_alive()),
      record_(settings.record),
      p2p_connected_(settings.p2p_connected),
      skip_qos_service_(settings.skip_qos_service) {
  ULVO_LOG_INFO(log_module::general) << "push_source::push_source() id=" << get_id()
                                     << " max_out=" << settings.source.source_index << " p2p=" << p2p_
                                     << " local_nic=" << settings.local.nic << " local_port=" << settings.local.port
                                     << " active=" << live_instances() << " this=" << this;
  options() = settings.options;
  set_source_description(settings.description);
  set_label(settings.label);
  // The agreed key serves both as the key of the stream and as that of the session.
  set_key(settings.content_key);
  set_session_key(settings.content_key);
  set_local_binding(settings.local);
}

push_source::~push_source() { ULVO_LOG_INFO(log_module::general) << "push_source::~push_source() this=" << this; }

// The lock is held throughout, so a tick cannot meet a source that is only half set up.
bool push_source::start(const push_connection& connection) {
  const std::lock_guard lock(source_lock());
  const fec_settings& fec = connection.fec;
  // This only ever switches the option on. Otherwise the value from the settings stands.
  if (connection.multiplex_count || (fec.adaptive && fec.type != fec_type_8bit)) options().alt_request_type = true;
  ULVO_LOG_INFO(log_module::general) << "push_source::start() stream=" << get_id() << " remote=" << connection.remote
                                     << " session=" << masked_session << " fec.enable=" << fec.enable
                                     << " fec.overhead=" << fec.overhead_percent << " fec.type=" << int{fec.type}
                                     << " fec.adaptive=" << fec.adaptive << " this=" << this;
  adopt_peer(connection);
  // The port comes from the channel, and the two interface values are passed on from what the
  // source already has.
  set_local_binding({.nic = get_local_nic(), .alt_nic = get_local_info(), .port = connection.channel->local_port()});
  init_network(connection.ssrc, connection.channel);

  qos_setup setup = qos_setup_for(connection);
  // FEC without overhead brings no repair data, so it is received as if off. With enable set and
  // an overhead of 0, the type becomes 0.
  if (fec.overhead_percent == 0) setup.fec_type = 0;
  if (!begin_receiving(setup, connection.multiplex_count)) return false;
  // Stored only after success, and as granted: get_fec_settings gives defaults until then, and may
  // later show enable although the line above turned FEC off for QoS.
  fec_.store(fec);
  return true;
}

// The peer is stored as one value, so a reader cannot see the address of one peer with the port of
// another.
void push_source::adopt_peer(const push_connection& connection) {
  mark_started();
  set_remote(connection.remote.to_string());
  set_session(connection.session);
  peer_.store({.address = connection.channel->peer_address().to_string(),
               .port = connection.channel->endpoint().port(),
               .request_value = connection.request_value});
}

// Type 0 stands for no FEC, whatever type was agreed. The block length is passed on in either
// case.
qos_setup push_source::qos_setup_for(const push_connection& connection) {
  return {.params = connection.params,
          .max_packet_rate = connection.max_packet_rate,
          .fec_type = connection.fec.enable ? connection.fec.type : std::uint8_t{0},
          .skip_fec_wait = connection.skip_fec_wait,
          .fec_wait_ms = connection.fec.block_ms,
          .fec_pool = connection.fec_pool,
          .arq = connection.arq,
          .make_raw_pool = true};
}

// QoS has to be ready before the network part starts. The connected status comes last, so nobody
// sees it on a source where one of the steps has failed.
bool push_source::begin_receiving(const qos_setup& setup, std::optional<std::uint32_t> multiplex_count) {
  if (!init_qos(setup)) return false;
  set_keepalive_timeout_for(setup.params.max_latency);
  if (!network_source::start(multiplex_count)) return false;
  set_error(data_error::none);
  set_status(connection_state::connected);
  return true;
}

// Waits for a start or a tick in progress, since they hold the same lock.
bool push_source::stop() {
  const std::lock_guard lock(source_lock());
  clear_start_time();
  return network_source::stop();
}

// A tick may still come in after stop, so the state is checked under the lock.
void push_source::on_channel_tick() {
  const std::lock_guard lock(source_lock());
  if (!is_stopped()) serve_qos_chain();
}

// With skip_qos_service_ set, someone else drives the chain, and this neither serves it nor
// schedules another run.
void push_source::check_qos_buffers() {
  const std::lock_guard lock(source_lock());
  if (is_stopped() || skip_qos_service_) return;
  // on_channel_tick takes source_lock again while it is held here, so that mutex has to be a
  // recursive one.
  on_channel_tick();
  deliver_tick();
  schedule_qos_service();
}

// Skipped on a peer-to-peer path, to leave the figures from set_qos_stats in place.
void push_source::update_stats() {
  if (!p2p_) network_source::update_stats();
}

// The peer-to-peer path

bool push_source::set_p2p_flags(bool p2p, bool secondary) {
  p2p_ = p2p;
  p2p_secondary_ = secondary;
  return true;
}

void push_source::set_p2p_target(const p2p_redirection& target) {
  const std::lock_guard lock(source_lock());
  const p2p_target_msg message{.port = target.port,
                               .host = target.host,
                               .ssrc = target.ssrc,
                               .latency_ms = static_cast<std::uint32_t>(get_latency()),
                               .fec_8bit = target.fec.enable,
                               .same_host = target.host == get_remote_address(),
                               .remote_port = target.remote_port,
                               .fec_type = target.fec.type,
                               .fec = target.fec};
  // The connection takes the new SSRC only if the message could be sent. After a failure it stays
  // with the old one, which the sender still uses.
  if (!link().send("push_source::set_p2p_target", control_type::reliable_request, message)) return;
  if (target.ssrc != 0) set_connection_ssrc(target.ssrc);
}

// The flag is cleared first, so local measuring resumes even if the message cannot be sent. The
// empty host ends the redirection, and passing the current SSRC leaves the connection's unchanged.
bool push_source::stop_p2p() {
  p2p_ = false;
  set_p2p_target({.ssrc = get_ssrc()});
  return true;
}

// Replaces the current statistics as a whole; nothing is added up.
void push_source::set_qos_stats(const source_statistics& counters) {
  const std::lock_guard lock(source_lock());
  statistics().edit_current([&](source_statistics& current) { current = counters; });
}

// The channel's reports

buffer_ptr push_source::on_orva_message(const buffer_ptr& request) {
  // A peer-to-peer sender goes on offering its stream.
  if (p2p_connected_ && is_push_request(read_message<message_header>(request).id)) return {};
  return network_source::on_orva_message(request);
}

void push_source::on_send_failed(const buffer_ptr& request, channel_error error) {
  // The null check must come first, because the header is read from the request. A sender that
  // does not take the reflector message can still push, so that failure is only logged and the
  // base class does not hear of it.
  if (!request || read_message<message_header>(request).id != message_id::V2_REFLECTOR_CONFIG) {
    return network_source::on_send_failed(request, error);
  }
  const pushing_peer peer = get_peer_endpoint();
  ULVO_LOG_INFO(log_module::general)
      << "push_source::on_send_failed - remote side doesn't support reflectors. connection_id=" << peer.address << ':'
      << peer.port;
}

}  // namespace ulvo
