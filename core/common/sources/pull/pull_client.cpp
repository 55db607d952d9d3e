/*
 * Takes a pull from the first socket to a running stream as a chain of replies. Connecting sends a
 * key exchange; its reply, or a successful DTLS handshake, sends the pull request, and the reply
 * to that brings the stream up, redirects, hands over bitrates or fails the source. The connection
 * status decides which replies count: handshake replies while connecting, change replies while
 * connected. A redirect runs the same chain again from a timer, with the same network but a new
 * channel. What to ask for stays in request_ throughout, with the server's timing folded into it.
 * start, stop, change_stream and the two reply callbacks take the source lock.
 */
#include "sources/pull/pull_client.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "network/udp/resolver.h"
#include "network/udp/udp_network.h"
#include "sources/native/description_reader.h"
#include "sources/native/qos_plan.h"

namespace ulvo {
namespace {

constexpr std::chrono::milliseconds redirect_delay{100};
constexpr std::uint32_t pending_reads = 10;
// The request's size is a bitrate; the socket is to hold 50 ms of it.
constexpr std::uint64_t request_size_per_buffered_byte = 160;
// Floor for the measured round trip, which a millisecond clock can show as 0 or 1 when the server
// is near.
constexpr std::int32_t min_round_trip_ms = 2;

// An mtu of 0 means that none was configured, and the default capacity applies.
network_source_settings base_settings(const pull_source_settings& settings) {
  network_source_settings base = settings.source;
  base.max_datagram = settings.mtu != 0 ? settings.mtu : default_datagram_capacity;
  return base;
}

// Shared by the replies to a pull and to a change. Both callers deal with success and redirects
// before they come here.
data_error refusal_error(protocol_status status) {
  switch (status) {
    using enum protocol_status;
    case PROTOCOL_ERROR:
    case PROTOCOL_PID_ERROR: return data_error::protocol;
    case PROTOCOL_SERVER_FULL_ERROR:
    case PROTOCOL_BUSY_ERROR: return data_error::full;
    case PROTOCOL_NOT_SUPPORTED_ERROR: return data_error::not_supported;
    case PROTOCOL_ALREADY_CONNECTED: return data_error::rejected;
    case PROTOCOL_AUTHENTICATION_ERROR: return data_error::authentication;
    case PROTOCOL_NOT_FOUND: return data_error::no_source;
    default: return data_error::unknown;
  }
}

}  // namespace

// With a last_ssrc from the settings, the counter is shared with whoever passed it in and outlasts
// this client, so a successor can avoid the number used last. Without one the client keeps its
// own, starting at 0.
pull_client::pull_client(asio::io_context& io, const pull_source_settings& settings)
    : network_source(io, base_settings(settings)),
      request_{.stream_name = settings.stream_name,
               .fec = settings.fec,
               .mtu = settings.mtu,
               .report_source = settings.report_source_flag},
      route_(settings.max_attempts),
      keys_(settings.source.name),
      adaptive_handler_(settings.adaptive_handler),
      last_ssrc_(settings.last_ssrc ? settings.last_ssrc : std::make_shared<std::atomic<std::uint32_t>>(0)),
      min_receive_buffer_(settings.min_receive_buffer),
      fixed_fec_type_(settings.fixed_fec_type),
      fec_type_(settings.fixed_fec_type.value_or(0)),
      next_step_(io, *this) {
  // This is only the starting value: set_fec_type and adopt_connection can turn the option off
  // later, and nothing in this class turns it on again.
  options().alt_request_type = settings.fec.adaptive && settings.fec.type != fec_type_8bit;
}

// The network and the channel would otherwise live on in the worker's jobs.
pull_client::~pull_client() {
  if (channel_) channel_->stop();
  if (network_) network_->stop();
}

void pull_client::set_request_params(const pull_request_params& params) {
  request_.set_params(params);
  set_remote(params.unique_id);
  set_session(params.session_id);
  set_local_binding({.nic = params.local_nic, .alt_nic = params.alt_local_nic, .port = params.local_port});
  // Provisional, though it already decides whether the pull request carries an extra block. Once
  // the pull is accepted, the stream's description settles the value.
  set_progressive(params.progressive);
  options().owner_stores = params.progressive && params.request_value > 0;
  set_allow_no_source(!params.require_source_info);
}

void pull_client::set_request_mode(pull_mode mode, std::uint64_t position) {
  request_.mode = mode;
  request_.position = position;
}

// Byte mode is what later lets adopt_start_position use the position as an offset, provided that
// the content is on demand.
void pull_client::set_download_range(std::uint64_t position, std::uint64_t end) {
  set_request_mode(pull_mode::byte_offset, position);
  request_.end = end;
}

std::string pull_client::get_remote_endpoint_text() const {
  const host_and_port server = route_.server();
  return server.host + ':' + std::to_string(server.port);
}

// Connecting

bool pull_client::start(const pull_start& how) {
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::start id = " << get_id();
  // A failure is reported from within connect, and the owner may drop its reference in response.
  // This one keeps the object alive until the return; being declared before the guard, it goes
  // after the lock has been released.
  const auto alive = shared_from_this();
  const std::lock_guard lock(source_lock());
  if (network_) network_->stop();
  // The network is used without a check from here on, so the caller has to supply one.
  network_ = how.network;
  set_source_buffers(network_->get_buffer_pool());
  request_.start_option = how.start_option;
  route_.set_server({.host = how.host, .port = how.port});
  if (!connect(how.ssrc, how.notifications_off)) return false;
  // Once: the job outlasts the reconnects, which restart the same network.
  network_->register_receive_poll();
  return true;
}

bool pull_client::stop() {
  const std::lock_guard lock(source_lock());
  // Cancelled first, so that a redirect still waiting for its delay cannot open the network again
  // after the stop.
  next_step_.cancel();
  const bool was_started = network_source::stop();
  channel_.reset();
  if (network_) network_->stop();
  return was_started;
}

void pull_client::schedule_reconnect(std::chrono::milliseconds delay) {
  next_step_.arm(delay, [this] { reconnect(); });
}

void pull_client::reconnect() {
  // The source may have been stopped or have failed while the timer ran.
  if (get_status() == connection_state::offline) return;
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::reconnect - " << get_remote_endpoint_text() << '/' << get_id();
  // Passing the last ssrc makes connect move on to the next one: after 5000 it uses 5001. If none
  // has been used yet, 0 is passed and the clock supplies one.
  connect(*last_ssrc_, false);
}

bool pull_client::connect(std::uint32_t ssrc, bool notifications_off) {
  // Has to come before the handshake, since send_key_exchange and the reply handlers do nothing in
  // any other state.
  set_status(connection_state::connecting);
  // Servers that keep pointing at one another end here, as a failure with the redirected error,
  // once the route has used up its attempts.
  if (route_.is_exhausted()) {
    network_failure(data_error::redirected, notifications_off);
    return false;
  }
  // A connection must not reuse the ssrc of the last request. If the increment wraps round to 0,
  // that counts as no choice, and the clock reading is taken below.
  if (ssrc != 0 && ssrc == *last_ssrc_) ++ssrc;

  const std::optional<udp_endpoint> server = open_socket(notifications_off);
  if (!server) return false;
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::connect host:port = " << get_remote_endpoint_text()
                                     << " id=" << get_id();
  const auto channel = std::make_shared<UDPSendRecv>(io_context(), network_, *server,
                                                     udp_channel_settings{.autodtls = request_.params.autodtls});
  channel_ = channel;
  // Replies to changes sent over the old channel are no longer awaited. A count left above zero
  // would make on_message drop the packets of the new connection too.
  unanswered_changes_ = 0;
  // The derived class gets the channel before init_network puts it to use and before the key
  // exchange is sent on it.
  on_new_channel(channel);
  init_network(ssrc != 0 ? ssrc : tick_count_ms(), channel);
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::connect init_network done. host:port = "
                                     << get_remote_endpoint_text() << " id=" << get_id();

  // Also after a redirect: the new server knows no key of ours, and the pull request holds the password.
  if (!send_key_exchange(notifications_off)) {
    ULVO_LOG_ERROR(log_module::general) << "pull_source_2::start send_key_exchange failed.";
    return false;
  }
  return true;
}

std::optional<udp_endpoint> pull_client::open_socket(bool notifications_off) {
  // The link lets go of the old channel before its network stops. The old socket has to be closed
  // before the new one is started, because both may be bound to the same configured local port.
  link().replace_channel(nullptr);
  network_->stop();

  const host_and_port server = route_.server();
  udp_endpoint address;
  boost::system::error_code error;
  if (!udp_resolver::resolve(server.host, server.port, address, error)) {
    ULVO_LOG_ERROR(log_module::general) << "pull_source_2::connect host:port = " << get_remote_endpoint_text()
                                        << " failed resolving. error=" << error.message();
    network_failure(data_error::resolve, notifications_off);
    return std::nullopt;
  }

  const pull_request_params& params = request_.params;
  // A request size of 8,000,000 gives 8,000,000 / 160 = 50,000 bytes. The cap keeps the narrowing
  // cast below from losing bits, and a size of 0 leaves just the configured minimum.
  const std::uint64_t wanted_buffer =
      std::min<std::uint64_t>(params.request_size / request_size_per_buffered_byte, INT32_MAX);
  network_->set_receive_buffer_size(std::max(static_cast<std::uint32_t>(wanted_buffer), min_receive_buffer_));
  // Verification gets the host name, not the resolved address, as certificates are usually issued
  // to names. After a redirect it is the new server's name.
  network_->set_dtls_verification(!ignore_cert(), server.host);
  const udp_socket_config socket{
      .remote_ip = address.address().to_string(), .local_port = params.local_port, .local_ip = params.local_nic};
  if (!network_->start_single(socket, {.pending_reads = pending_reads})) {
    ULVO_LOG_ERROR(log_module::general) << "pull_source_2::connect network start failed. localport="
                                        << params.local_port << " localip=" << params.local_nic;
    network_failure(data_error::network, notifications_off);
    return std::nullopt;
  }
  return address;
}

// The key exchange

bool pull_client::send_key_exchange(bool notifications_off) {
  // If the attempt has already ended by now, false is returned without reporting a second failure.
  if (get_status() != connection_state::connecting) return false;
  // A key agreed with an earlier server means nothing to this one. The exchange goes out under
  // ssrc 0, and key_exchange_done gives the channel the real one before the pull request.
  set_session_key({});
  channel_->set_ssrc(0);
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::send_key_exchange to " << get_remote_endpoint_text()
                                     << " id=" << get_id();
  if (link().send("pull_source_2::send_key_exchange", control_type::reliable_request, keys_.begin_exchange()))
    return true;
  network_failure(data_error::error, notifications_off);
  return false;
}

// A server that refuses the exchange, or botches it, gets the pull request in the clear.
void pull_client::on_key_exchange_reply(const buffer_ptr& packet) {
  const auto reply = read_message<key_exchange_reply>(packet);
  const bool accepted = reply.header.status == protocol_status::PROTOCOL_OK;
  if (accepted) {
    set_label(reply.brand);
    options().remote_version = reply.version;
    // The source keeps the key to unwrap the content key with later, and the channel needs it for
    // its messages, so both are set.
    set_session_key(keys_.finish_exchange(reply));
    channel_->set_key(session_key());
  }
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::on_orva_reply - (V2_KEY_EXCHANGE) id = " << get_id()
                                     << " error=" << (accepted ? "none" : protocol_status_name(reply.header.status));
  key_exchange_done();
}

void pull_client::on_dtls_report_status(dtls_status status, bool turned_off) {
  const std::lock_guard lock(source_lock());
  network_source::on_dtls_report_status(status, turned_off);
  // A rejected certificate has a status that counts as success, and has just failed the source.
  if (get_status() != connection_state::connecting || !dtls_status_is_success(status)) return;

  ULVO_LOG_INFO(log_module::general) << "pull_source_2::on_dtls_report_status - server is DTLS, skipping key exchange";
  channel_->reset();
  // DTLS encrypts the datagrams itself, so the exchange under way is dropped and neither the
  // source nor the channel keeps a key of its own.
  keys_.abandon_exchange();
  set_session_key({});
  channel_->set_key({});
  key_exchange_done();
}

// The key exchange and the DTLS handshake meet here. The ssrc has to be on the channel before the
// pull request is sent.
void pull_client::key_exchange_done() {
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::key_exchange_done with " << get_remote_endpoint_text()
                                     << " id=" << get_id();
  channel_->set_ssrc(get_ssrc());
  send_pull_source(false);
}

// The pull request

pull_attempt pull_client::next_attempt(std::uint32_t ssrc) const {
  // The local port is read back from the network, since a configured port of 0 leaves the choice
  // to the system.
  return {.number = route_.attempt_to_send(),
          .ssrc = ssrc,
          .local_port = network_->getPort(0),
          .progressive = is_progressive()};
}

bool pull_client::send_pull_source(bool keepalive_refresh) {
  if (get_status() == connection_state::offline) return false;
  pull_attempt attempt = next_attempt(get_ssrc());
  // Each request, a refresh included, replaces the key pair of the one before, so finish_pull
  // works with the pair of the latest request.
  attempt.public_key = keys_.begin_pull();
  attempt.keepalive_refresh = keepalive_refresh;

  buffer_ptr buffer = link().take_buffer("pull_source_2::send_pull_source");
  if (!buffer || !request_.write_pull(buffer, attempt)) {
    network_failure(data_error::error);
    return false;
  }
  *last_ssrc_ = attempt.ssrc;
  link().send_message(buffer, keepalive_refresh ? control_type::notification : control_type::reliable_request);
  return true;
}

void pull_client::on_orva_reply(const buffer_ptr& reply) {
  const std::lock_guard lock(source_lock());
  const bool connecting = get_status() == connection_state::connecting;
  // Only the header is read here; each handler parses the packet again from its start. The status
  // checks drop late and repeated replies: a second copy of an accepted pull reply finds the
  // source connected and does not set it up twice.
  switch (read_message<reply_header>(reply).id) {
    case message_id::V2_KEY_EXCHANGE:
      if (connecting) on_key_exchange_reply(reply);
      break;
    case message_id::V2_PULL_SOURCE_2:
      if (connecting) on_pull_reply(reply);
      break;
    case message_id::V2_CHANGE_SOURCE_2:
      if (get_status() == connection_state::connected) on_change_reply(reply);
      break;
    default: network_source::on_orva_reply(reply);
  }
}

void pull_client::on_pull_reply(const buffer_ptr& packet) {
  // After the fixed part the reader stands at the data that depends on the status, so the same
  // reader is handed on to whichever branch needs it.
  message_reader in(packet);
  const auto reply = in.read<pull_source_2_reply>();
  switch (const protocol_status status = reply.header.status) {
    case protocol_status::PROTOCOL_OK: return accept_pull(reply, in);
    case protocol_status::PROTOCOL_REDIRECT_ERROR:
      // Called before the log line, so that the endpoint printed is the new one.
      follow_redirect(in, false);
      ULVO_LOG_INFO(log_module::general) << "pull_source_2::on_orva_reply V2_PULL_SOURCE_2 id = " << get_id()
                                         << " redirect to " << get_remote_endpoint_text();
      return;
    case protocol_status::PROTOCOL_ADAPTIVE:
      // Without a handler nobody can choose among the bitrates, so the source fails. With one, the
      // status stays as it is and the next step is the handler's.
      if (adaptive_handler_ == nullptr) return network_failure(data_error::adaptive_stream);
      return adaptive_handler_->on_adaptive_info(in.read<list_block>().bitrates);
    default:
      ULVO_LOG_INFO(log_module::general) << "pull_source_2::on_orva_reply V2_PULL_SOURCE_2 id = " << get_id()
                                         << " error - " << protocol_status_name(status);
      // The server's own error is the more precise one; the status is translated only when the
      // reply carries none.
      return network_failure(reply.error != data_error::none ? reply.error : refusal_error(status));
  }
}

void pull_client::follow_redirect(message_reader& in, bool port_matters) {
  // The route changes at once, so the endpoint getters already name the new server. Connecting
  // waits for the timer, because it stops the network and replaces the channel that this reply
  // came through.
  route_.follow_redirect(in.read<endpoint_info>(), port_matters);
  schedule_reconnect(redirect_delay);
}

// The optional parts are read in the order they have in the packet: description, multicast
// address, protocol version. The reads must not be reordered, even though other work lies between
// them.
void pull_client::accept_pull(const pull_source_2_reply& reply, message_reader& in) {
  ULVO_LOG_INFO(log_module::general) << "pull_source_2::on_orva_reply V2_PULL_SOURCE_2 id = " << get_id()
                                     << " ssrc=" << reply.ssrc << " all ok.";
  // Comes first because it clears the progressive flag, which adopt_start_position sets again from
  // the description, and because it adopts the ssrc that the server has settled on.
  adopt_connection(reply);
  std::optional<source_description> description = read_source_description(in, reply.has_source_info);
  if (!description && request_.params.require_source_info) {
    // The server has already accepted the pull, so it is told that the stream is not wanted before
    // the source fails.
    send_disconnect(data_error::no_source);
    return network_failure(data_error::no_source);
  }
  // After a repull there is still the key of the stream before.
  set_key({});
  // Has to precede adopt_content_key, which unwraps with the session key. If the server sent no
  // public key, the key from the first exchange stays in place.
  if (auto secret = keys_.finish_pull(reply)) set_session_key(std::move(*secret));

  const auto group = in.read_if<address_record>(reply.has_multicast_address);
  if (description) {
    read_protocol_version(in, reply.server_build, *description);
    description->sender = {.application_number = application_number(reply.application),
                           .application_type = application_type(reply.application),
                           .build = reply.server_build,
                           .brand = reply.brand};
    adopt_content_key(description->info);
    adopt_start_position(*description);
    mark_started();
  }
  set_source_description(description);
  // After a repull or a redirected change it is running already.
  if (!network_source::start()) note_activity();
  // Needs the progressive flag and the seek point set by adopt_start_position. On false the source
  // has already been failed, so there is nothing more to report.
  if (description && !start_recovery(description->info, is_progressive(), seek_sequence())) return;

  // This is the latency taken over from the server's reply, no longer the configured one.
  set_keepalive_timeout_for(request_.params.peer.max_latency);
  set_error(data_error::none);
  // Set before the callbacks below. From here on, further pull replies are ignored and change
  // replies are accepted.
  set_status(connection_state::connected);
  if (group) on_multicast_offer(*group);
  if (auto* handler = data_handler()) handler->on_data_source_new_info(shared_from_this(), description);
}

void pull_client::adopt_connection(const pull_source_2_reply& reply) {
  change_supported_ = reply.change_supported;
  set_progressive(false);
  // A type fixed in the settings wins over the server's. Otherwise type 0 turns alt_request_type
  // off here, and the 8-bit type does so in set_fec_type.
  if (!fixed_fec_type_) {
    set_fec_type(reply.fec_type);
    if (reply.fec_type == 0) options().alt_request_type = false;
  }
  set_label(reply.brand);
  options().remote_version = reply.version;
  request_.adopt_timing(reply);

  // The reply brings back the time stamped on the request, so the result includes the time the
  // server took to answer. Stamped 1000 and handled at 1045 gives 45 ms; handled at 1001 it gives
  // 1, which is raised to 2.
  const std::int32_t round_trip_ms =
      std::max(static_cast<std::int32_t>(tick_count_ms() - reply.request_time_ms), min_round_trip_ms);
  request_.params.peer.interval = round_trip_ms;
  statistics().edit_remote([&](remote_statistics& remote) { remote.connection.rtt_ms = round_trip_ms; });

  *last_ssrc_ = reply.ssrc;
  // The server may answer with another ssrc than the one requested, and its choice replaces ours
  // both here and in last_ssrc_.
  set_connection_ssrc(reply.ssrc);
}

void pull_client::set_fec_type(std::uint8_t type) {
  fec_type_ = type;
  if (type == fec_type_8bit) options().alt_request_type = false;
}

void pull_client::adopt_content_key(const source_info& stream) {
  // No wrapped key means that there is nothing to unwrap, and accept_pull has already cleared the
  // key of any earlier stream.
  if (stream.wrapped_key.empty()) return;
  auto key = unwrap_content_key(stream, session_key());
  if (!key) {
    ULVO_LOG_ERROR(log_module::general) << "pull_source_2::on_orva_reply V2_PULL_SOURCE_2 id = " << get_id()
                                        << " ssrc=" << get_ssrc() << " Failed to decrypt key. session key: "
                                        << (session_key().empty() ? "none" : "present");
    return;
  }
  set_key(std::move(*key));
  ULVO_LOG_WARNING(log_module::general) << "pull_source_2::on_orva_reply V2_PULL_SOURCE_2 id = " << get_id()
                                        << " ssrc=" << get_ssrc() << " decrypted key";
}

// Serves accepted pulls and changes alike. It reads the position from request_, which
// change_stream has replaced by the time the reply to a change arrives.
void pull_client::adopt_start_position(const source_description& description) {
  set_progressive(description.info.has_duration || description.info.has_content_length);
  // Where the sender names the first packet, it still begins at the byte asked for.
  const std::optional<std::uint64_t> offset = request_.params.on_demand && request_.mode == pull_mode::byte_offset
                                                  ? std::optional(request_.position)
                                                  : std::nullopt;
  // A start sequence of 0 counts as not given. With sequence 42 and a requested offset of 5000 the
  // seek point is packet 42 at byte 5000; with the offset alone, the packet is worked out from it;
  // with neither, the seek point of an earlier stream is cleared.
  if (description.position.start_sequence != 0) {
    set_seek_point(description.position.start_sequence, offset);
  } else if (offset) {
    set_seek_point(sequence_at_offset(description.info, *offset), offset);
  } else {
    set_seek_point(std::nullopt, std::nullopt);
  }
}

bool pull_client::start_recovery(const source_info& stream, bool progressive,
                                 std::optional<std::uint32_t> first_sequence) {
  const std::shared_ptr<chunked_buffer_pool>& pool = network_->get_buffer_pool();
  // Uses the latency, round trip and FEC block time as they stand in request_, so the server's
  // reply has to be adopted first. A raw pool is asked for only if the network has a buffer pool.
  const bool ready = init_qos({.params = request_.params.peer,
                               .max_packet_rate = bounded_packet_rate(stream.max_packet_rate),
                               .progressive = progressive,
                               .expected_sequence = first_sequence,
                               .fec_type = fec_type_,
                               .skip_fec_wait = request_.params.arq_mode,
                               .fec_wait_ms = request_.fec.block_ms,
                               .fec_pool = pool,
                               .arq = request_.params.arq,
                               .make_raw_pool = pool != nullptr});
  if (!ready) network_failure(get_error_code());
  return ready;
}

// A change of stream

bool pull_client::change_stream(const stream_change& change) {
  const std::lock_guard lock(source_lock());
  if (!request_.params.on_demand || !is_progressive() || is_stopped()) return false;

  // The change is made on a copy. If there is no buffer or the message cannot be written, request_
  // still describes the stream that is running.
  pull_request changed = request_;
  changed.stream_name = change.stream_name;
  changed.params.request_bitrate = change.bitrate;
  changed.position = change.position;
  changed.end = change.end;
  // With a QoS chain in place the new stream gets a fresh ssrc from the clock; otherwise it keeps
  // the present one.
  const std::uint32_t ssrc = qos() != nullptr ? tick_count_ms() : get_ssrc();
  buffer_ptr buffer = link().take_buffer("pull_source_2::change_stream");
  if (!buffer || !changed.write_change(buffer, next_attempt(ssrc))) return false;

  request_ = std::move(changed);
  // Raised before the request is sent, so that on_message holds packets back from this point until
  // the reply has come.
  ++unanswered_changes_;
  reset_reception();
  *last_ssrc_ = get_ssrc();
  // Sent before the switch below; the message itself already names the new ssrc. The true returned
  // afterwards means that the change was requested, not that the server agreed.
  link().send_message(buffer, control_type::reliable_request);
  set_connection_ssrc(ssrc);
  return true;
}

// The reply to a change begins the new stream for the owner, so packets that overtake it would be delivered twice.
// They are asked for again once it has come.
void pull_client::on_message(const buffer_ptr& packet) {
  // The source lock is not taken here, so the counter has to be atomic.
  if (unanswered_changes_ == 0) network_source::on_message(packet);
}

void pull_client::on_change_reply(const buffer_ptr& packet) {
  // Lowered whatever the status says, since a refusal is an answer too. With two changes under
  // way, the first reply takes the count from 2 to 1 and packets stay blocked until the second.
  // The check keeps an unexpected reply from taking it below zero.
  if (unanswered_changes_ > 0) --unanswered_changes_;
  message_reader in(packet);
  const protocol_status status = in.read<pull_source_2_reply>().header.status;
  const std::string line = "pull_source_2::on_orva_reply V2_CHANGE_SOURCE_2 id = " + get_id();
  if (status == protocol_status::PROTOCOL_REDIRECT_ERROR) {
    ULVO_LOG_INFO(log_module::general) << line << " redirect.";
    // request_ already holds the new stream and position, so the pull request to the next server
    // asks for those.
    return follow_redirect(in, true);
  }
  if (status != protocol_status::PROTOCOL_OK) {
    ULVO_LOG_INFO(log_module::general) << line << " error - " << protocol_status_name(status);
    // An authentication refusal is reported as unknown here, while a pull reports it as
    // authentication.
    const bool unauthorised = status == protocol_status::PROTOCOL_AUTHENTICATION_ERROR;
    return network_failure(unauthorised ? data_error::unknown : refusal_error(status));
  }

  ULVO_LOG_INFO(log_module::general) << line << " all ok.";
  const std::optional<source_description> description = read_source_description(in, true);
  if (!description) return network_failure(data_error::no_source);
  // Sets the seek point that expect_sequence reads two lines on. The QoS chain is not built anew
  // for a change, only given the sequence to expect.
  adopt_start_position(*description);
  replace_description(*description);
  expect_sequence(seek_sequence());
  if (auto* handler = data_handler()) handler->on_data_source_new_info(shared_from_this(), get_source_description());
}

}  // namespace ulvo
