/*
 * Carries out what the server asks of a connected pull source: to pull again, to join a multicast
 * group, or to take the stream from a peer. on_orva_message looks up a reaction in a table, runs
 * it and answers with its status; other messages go to pull_client. Both alternative paths are
 * watched by a timer, which gives the path up and tells the server if no payload has been seen.
 * The message handlers and the timers' checks take source_lock before they touch the shared state.
 * Changing to a peer or back replaces the recovery chain, so the server's FEC terms are kept in
 * before_peer_ meanwhile.
 */
#include "sources/pull/pull_source_2.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "network/udp/udp_network.h"
#include "protocol/messages/multicast.h"
#include "protocol/messages/stream_update.h"

namespace ulvo {
namespace {

// How long a multicast group may stay silent: one named in the pull reply, and one named later.
constexpr std::chrono::seconds first_multicast_patience{15};
constexpr std::chrono::seconds later_multicast_patience{8};

constexpr protocol_status done = protocol_status::PROTOCOL_OK;
constexpr protocol_status failed = protocol_status::PROTOCOL_ERROR;

// A static inside the function is built on first use, so the counter exists before the first
// source is counted.
object_counter& pull_sources_alive() {
  static object_counter counter("pull_source_2");
  return counter;
}

}  // namespace

pull_source_2::pull_source_2(asio::io_context& io, const pull_source_settings& settings)
    : pull_client(io, settings), counted_(pull_sources_alive()), multicast_(io, *this), p2p_(io, *this) {
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::pull_source_2() " << get_id()
                                     << " objects=" << counted_.count();
}

pull_source_2::~pull_source_2() {
  // counted_ is still alive while this body runs, so this source is taken off by hand: with two
  // sources alive, destroying one logs 1.
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::~pull_source_2() " << get_id()
                                     << " objects=" << counted_.count() - 1;
}

// The owner's calls

bool pull_source_2::start(const pull_start& how) {
  // Set before the connection is begun, because join_group hands the worker to the multicast
  // reception and a group can be named as early as the pull reply.
  worker_ = how.worker;
  return pull_client::start(how);
}

// Closes both alternative paths before the connection itself, all under one hold of the lock, so
// that a timer's check cannot run between the steps.
bool pull_source_2::stop() {
  const std::lock_guard lock(source_lock());
  p2p_.close();
  multicast_.stop_multicast_recv();
  return pull_client::stop();
}

bool pull_source_2::pause() {
  const std::lock_guard lock(source_lock());
  // The group is left only once the pause has succeeded; after a failure multicast reception goes
  // on as before.
  if (!pull_client::pause()) return false;
  multicast_.stop_multicast_recv();
  return true;
}

// False for a stream that is not marked as a file transfer. A stopped source answers true and
// sends nothing.
bool pull_source_2::set_bitrate(std::uint64_t bitrate) {
  const std::lock_guard lock(source_lock());
  if (!options().large_packets) return false;
  return is_stopped() ||
         link().send("pull_source_2::set_bitrate", control_type::reliable_request, set_bitrate_msg{.bitrate = bitrate});
}

bool pull_source_2::send_msg_243(std::uint64_t sync_value) {
  const std::lock_guard lock(source_lock());
  if (sync_value == request().params.sync_value) return true;
  if (!pull_client::send_msg_243(sync_value)) return false;
  // Remembered only after the send has succeeded, so a failed value does not count as known to the
  // server and the same call can be tried again.
  request().params.sync_value = sync_value;
  return true;
}

void pull_source_2::set_large_packets(bool large) {
  const std::lock_guard lock(source_lock());
  options().large_packets = large;
}

latency_figures pull_source_2::get_network_stats() const {
  const std::lock_guard lock(source_lock());
  // Without a recovery chain there are no measurements, so the agreed latency stands in for the
  // maximum, and the current latency and arq keep their defaults of 0 and false.
  if (qos() == nullptr)
    return {.latency_ms = get_latency(), .max_latency_ms = static_cast<std::uint32_t>(get_latency())};
  // The chain counts its current latency in ticks of 90 kHz, which is 90 to the millisecond: 18000
  // ticks are reported as 200 ms.
  return {.latency_ms = get_latency(),
          .max_latency_ms = qos()->max_latency(),
          .current_latency_ms = static_cast<std::uint32_t>(qos()->current_latency() / ticks_90khz_per_ms),
          .arq = qos()->arq()};
}

// The server's messages

buffer_ptr pull_source_2::on_orva_message(const buffer_ptr& request) {
  struct known_message {
    message_id id;
    std::string_view name;
    reaction react;
    bool must_answer;  // Without a buffer for the answer it is left for the server to repeat.
  };
  static constexpr known_message known[] = {
      {message_id::V2_REPULL_SOURCE, "V2_REPULL_SOURCE", &pull_source_2::on_repull, false},
      {message_id::V2_FILE_INFO_UPDATE, "V2_FILE_INFO_UPDATE", &pull_source_2::on_file_info_update, false},
      {message_id::V2_CONFIG_MULTICAST, "V2_CONFIG_MULTICAST", &pull_source_2::on_config_multicast, true},
      {message_id::V2_CONFIG_MULTICAST_NEW, "V2_CONFIG_MULTICAST_NEW", &pull_source_2::on_config_multicast_new, true},
      {message_id::V2_STOP_MULTICAST, "V2_STOP_MULTICAST", &pull_source_2::on_stop_multicast, true},
      {message_id::V2_P2P_TARGET, "V2_P2P_TARGET", &pull_source_2::on_p2p_target, true},
      {message_id::V2_P2P_PING, "V2_P2P_PING", &pull_source_2::on_p2p_ping, false},
  };

  const std::lock_guard lock(source_lock());
  const message_id id = read_message<message_header>(request).id;
  ULVO_LOG_DEBUG(log_module::general) << "pull_source_2::on_orva_message - messageid=" << static_cast<std::uint32_t>(id)
                                      << " id=" << get_id();
  // A message that comes before the connection is made, or after it is lost, changes nothing and
  // gets no answer.
  if (get_status() != connection_state::connected) {
    ULVO_LOG_WARNING(log_module::general) << "pull_source_2::on_orva_message - not connected! id=" << get_id();
    return {};
  }
  // V2_SOURCE_UPDATE is not in the table: the chain is started here first, and pull_client then
  // handles the message as usual. If the chain cannot be started, the message goes no further and
  // is not answered.
  if (id == message_id::V2_SOURCE_UPDATE && !start_late_recovery(request)) return {};

  const known_message* message = std::ranges::find(known, id, &known_message::id);
  if (message == std::end(known)) return pull_client::on_orva_message(request);
  // The buffer is taken before the reaction runs. When must_answer is set and there is none, the
  // reaction is skipped, so the repeated message finds the state unchanged; the other reactions
  // run even without a buffer.
  const buffer_ptr reply = link().take_buffer("pull_source_2::on_orva_message - " + std::string(message->name));
  if (!reply && message->must_answer) return {};
  return control_link::status_reply(reply, id, (this->*message->react)(request));
}

void pull_source_2::on_orva_reply(const buffer_ptr& reply) {
  const std::lock_guard lock(source_lock());
  const message_id id = read_message<reply_header>(reply).id;
  ULVO_LOG_DEBUG(log_module::general) << "pull_source_2::on_orva_reply - messageid=" << static_cast<std::uint32_t>(id);
  switch (id) {
    case message_id::V2_SET_BITRATE: break;
    case message_id::V2_REFLECTOR_CONFIG:
      ULVO_LOG_ERROR(log_module::general)
          << "pull_source_2::on_orva_message V2_REFLECTOR_CONFIG id = " << get_id() << " unsupported message";
      break;
    case message_id::V2_P2P_KEEP_ALIVE:
      ULVO_LOG_DEBUG(log_module::general) << "pull_source_2::on_orva_reply V2_P2P_KEEP_ALIVE id = " << get_id();
      // These figures come from the reply to a peer-to-peer keep-alive and take the place of those
      // in the server's V2_KEEP_ALIVE_2 reply, which is passed over while a peer is open.
      statistics().edit_remote([report = read_message<keep_alive_2_reply>(reply)](remote_statistics& remote) {
        remote.connection = report.connection;
        remote.network = report.network;
      });
      break;
    case message_id::V2_KEEP_ALIVE_2:
      // While a peer sends the stream, the server's figures are about the wrong path.
      if (!p2p_.is_open()) pull_client::on_orva_reply(reply);
      break;
    default: pull_client::on_orva_reply(reply);
  }
}

protocol_status pull_source_2::on_repull(const buffer_ptr& packet) {
  const auto message = message_reader(packet).read_whole<repull_source_msg>();
  if (!message) return failed;
  // Only the host is given, so the port in use is kept, and an empty host keeps the present server
  // as well. The route counts no redirect for this.
  route().move_to(message->host);
  // The chain and the description belong to the stream that is ending. Both go before the handler
  // is told, which then gets an empty description.
  drop_qos();
  set_source_description(std::nullopt);
  // Not at once, or the socket would be closed before the answer is sent.
  schedule_reconnect(std::chrono::milliseconds::zero());

  if (auto* handler = data_handler()) handler->on_data_source_new_info(shared_from_this(), std::nullopt);
  if (message->has_stream) {
    request().stream_name = message->stream_name;
    if (auto* handler = status_handler()) {
      handler->on_network_source_stream_name(get_remote_address(), message->stream_name, message->value != 0);
    }
  }
  return done;
}

protocol_status pull_source_2::on_file_info_update(const buffer_ptr& packet) {
  std::optional<source_description> description = get_source_description();
  // With no description there is nothing to update, and the message still counts as handled.
  if (!description) return done;
  message_reader in(packet);
  const auto update = in.read<file_info_update_msg>();
  // The optional blocks follow one another in the message, so duration must be read before
  // position. A block that is absent leaves the old value: an update with only a duration keeps
  // the position.
  description->duration = in.read_if<pair_block>(update.has_duration).value_or(description->duration);
  description->position = in.read_if<position_block>(update.has_content_length).value_or(description->position);
  set_source_description(description);
  if (auto* handler = data_handler()) handler->on_data_source_info_update(shared_from_this(), description);
  return done;
}

// Nothing is to be done, and the result is true, when a chain already exists or the update
// describes no stream. Only a failed start_recovery gives false.
bool pull_source_2::start_late_recovery(const buffer_ptr& source_update) {
  message_reader in(source_update);
  const bool announced = in.read<source_update_msg>().has_source_info;
  const auto stream = in.read_if<source_info>(announced);
  // Retransmission stays as it was asked for, as in on_p2p_target: this chain serves the stream from now on, and with
  // retransmission off it would ask nobody for what the stream lacks.
  return qos() != nullptr || !stream || start_recovery(*stream, false, std::nullopt);
}

void pull_source_2::on_new_channel(const std::shared_ptr<UDPSendRecv>& channel) {
  multicast_.set_channel(channel);
  // The peer knew the socket that has just been closed.
  if (p2p_.is_open()) end_p2p();
}

// Multicast reception holds an SSRC of its own, which has to follow the connection's.
void pull_source_2::set_connection_ssrc(std::uint32_t ssrc) {
  pull_client::set_connection_ssrc(ssrc);
  multicast_.set_ssrc(ssrc);
}

// Multicast

void pull_source_2::on_multicast_offer(const address_record& group) {
  // An offer in the pull reply has no status to answer with, so a failure to join is told to the
  // server in a message of its own.
  if (!join_group(group, first_multicast_patience)) stop_multicast();
}

protocol_status pull_source_2::on_config_multicast(const buffer_ptr& packet) {
  const auto message = message_reader(packet).read_whole<config_multicast_msg>();
  if (!message) return failed;
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::on_orva_message - V2_CONFIG_MULTICAST; addr=" << message->host
                                     << " port=" << message->port;
  return join_group({.host = message->host, .port = message->port}, later_multicast_patience) ? done : failed;
}

protocol_status pull_source_2::on_config_multicast_new(const buffer_ptr& packet) {
  const address_record group = read_message<config_multicast_new_msg>(packet).address;
  // Port 0 is refused before any attempt to join, and the server gets the error status.
  return group.port != 0 && join_group(group, later_multicast_patience) ? done : failed;
}

protocol_status pull_source_2::on_stop_multicast(const buffer_ptr& /*packet*/) {
  multicast_.stop_multicast_recv();
  return done;
}

// False when reception cannot be started, in which case no check is scheduled. The callers differ
// in how they then tell the server: by the status of their answer, or by stop_multicast.
bool pull_source_2::join_group(const address_record& group, std::chrono::milliseconds patience) {
  if (!multicast_.start_multicast_recv(
          group, {.handler = control_channel(), .pool = network()->get_buffer_pool(), .worker = worker_})) {
    return false;
  }
  // The time allowed depends on how the group was named: 15 seconds for one from the pull reply, 8
  // seconds for one from a later message.
  multicast_.check_after(patience, [this] { check_multicast_status(); });
  return true;
}

void pull_source_2::check_multicast_status() {
  const std::lock_guard lock(source_lock());
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::check_multicast_status - id=" << get_id();
  // Payload has been seen, so the group is kept and no further check is scheduled here.
  if (payload_seen()) return;
  multicast_.stop_multicast_recv();
  ULVO_LOG_WARNING(log_module::general) << "pull_source_2::check_multicast_status - no packets received; id="
                                        << get_id();
  stop_multicast();
}

void pull_source_2::stop_multicast() {
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::stop_multicast";
  link().send("pull_source_2::stop_multicast", control_type::reliable_request, stop_multicast_msg{});
}

// Peer to peer

protocol_status pull_source_2::on_p2p_target(const buffer_ptr& packet) {
  const auto target = message_reader(packet).read<p2p_target_msg>();
  // An empty host with port 0 means that the peer is to be left. An empty host does not parse as
  // an address, so that error is let pass in this one case; an empty host with another port fails.
  const bool ends_p2p = target.host.empty() && target.port == 0;
  boost::system::error_code bad_address;
  const asio::ip::address address = asio::ip::make_address(target.host, bad_address);
  if (bad_address && !ends_p2p) return failed;

  const p2p_peer peer{.endpoint = {address, target.port},
                      .ssrc = target.ssrc,
                      .local_network_port = target.same_host ? target.remote_port : std::uint16_t{0}};
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::on_orva_message - V2_P2P_TARGET - id=" << get_id()
                                     << " same=" << target.same_host << " remote port=" << peer.local_network_port;
  // Without a peer the server's stream comes on, and it needs its repairs as before: left without a chain, it would
  // be delivered with every loss and out of order.
  if (ends_p2p) {
    // With no peer open the server's terms are already in force, and before_peer_ must not be
    // applied.
    if (!p2p_.is_open()) return done;
    configure_p2p_target(std::nullopt);
    return return_to_server() ? done : failed;
  }

  // Saved only on the way from the server to a first peer. With FEC type 1 from the server, 2 from
  // one peer and 3 from the next, before_peer_ still holds 1, which return_to_server puts back.
  if (!p2p_.is_open()) before_peer_ = {.fec_type = fec_type(), .alt_request_type = options().alt_request_type};
  request().params.peer.max_latency = bounded_latency(target.latency_ms);
  // The latency and the FEC type are set before the chain is rebuilt, so that start_recovery works
  // with the peer's terms. Without a description no chain is built yet.
  set_fec_type(target.fec_type);
  if (const auto description = get_source_description()) {
    drop_qos();
    // Retransmission stays as it was asked for: the new chain asks the peer for what its stream lacks (see
    // send_recovery_request), and with retransmission off it would ask nobody.
    if (!start_recovery(description->info, false, std::nullopt)) return failed;
  }

  configure_p2p_target(peer);
  return done;
}

void pull_source_2::configure_p2p_target(const std::optional<p2p_peer>& peer) {
  // The empty peer serves only the log line, so that it can be written before it is known whether
  // there is a peer to open.
  const p2p_peer named = peer.value_or(p2p_peer{});
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::configure_p2p_target - host="
                                     << (peer ? named.endpoint.address().to_string() : "")
                                     << " port=" << named.endpoint.port() << " remote=" << named.local_network_port;
  if (!peer) return p2p_.close();
  p2p_.open(network(), *peer, as_channel_handler());
  schedule_p2p_check();
}

void pull_source_2::schedule_p2p_check() {
  p2p_.schedule_check([this] { check_p2p_status(); });
}

protocol_status pull_source_2::on_p2p_ping(const buffer_ptr& /*packet*/) {
  note_payload_seen();
  return done;
}

void pull_source_2::check_p2p_status() {
  const std::lock_guard lock(source_lock());
  if (!get_source_description()) {
    ULVO_LOG_INFO(log_module::general) << "pull_source_2::check_p2p_status - no info, check again later; id="
                                       << get_id() << " received=" << payload_seen();
    schedule_p2p_check();
  }
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::check_p2p_status - id=" << get_id()
                                     << " received=" << payload_seen();
  if (payload_seen()) return;

  // The server is told first, and the peer is closed only if that message could be sent. Otherwise
  // the peer stays open and the next check tries again.
  if (link().send("pull_source_2::check_p2p_status", control_type::reliable_request,
                  message_header{message_id::V2_P2P_STATUS})) {
    configure_p2p_target(std::nullopt);
    return_to_server();
  } else {
    schedule_p2p_check();
  }
}

// For a channel that has been replaced: it closes the peer and puts back the configured latency,
// which on_p2p_target had overwritten, but unlike return_to_server it builds no chain.
void pull_source_2::end_p2p() {
  configure_p2p_target(std::nullopt);
  request().params.peer.max_latency = request().configured_latency_ms;
}

bool pull_source_2::return_to_server() {
  // Latency, FEC type and request type all go back before start_recovery, which builds the
  // server's chain from them. Without a description there is no chain to build, and that counts as
  // success.
  request().params.peer.max_latency = request().configured_latency_ms;
  set_fec_type(before_peer_.fec_type);
  options().alt_request_type = before_peer_.alt_request_type;
  const auto description = get_source_description();
  if (!description) return true;
  drop_qos();
  return start_recovery(description->info, is_progressive(), std::nullopt);
}

bool pull_source_2::send_keepalive() {
  if (p2p_.is_open()) {
    p2p_.send_keepalive(link(), make_reception_report(), payload_seen());
    // Keep-alives to a silent peer may hold every buffer; that is no reason to give the server up.
    if (link().take_buffer()) send_pull_source(true);
  }
  // The server gets its keep-alive with or without a peer, and this result alone is returned.
  return pull_client::send_keepalive();
}

bool pull_source_2::send_recovery_request(const buffer_ptr& request) {
  if (!p2p_.is_open()) return pull_client::send_recovery_request(request);
  // A peer's request gets its header here, with the source's own SSRC, since it does not pass
  // through pull_client.
  network_source_helpers::init_header(request.bytes(), options().alt_request_type, get_ssrc());
  return p2p_.send_recovery_request(request);
}

}  // namespace ulvo
