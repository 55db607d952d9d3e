/*
 * Carries on the conversation with the peer over link_, while native_media_source deals with the
 * stream data. Once a channel is attached and start has been called, check_connection_status runs
 * from the status timer: it re-arms itself, sends a keep-alive and fails the source when the peer
 * has been silent too long. The peer's messages, its replies and the channel's failures come in as
 * callbacks, which take source_lock, as do requests such as pause and seek; the helpers behind
 * them count on it being held. Errors meet in network_failure, which sets the status to offline,
 * and that status ends the timer's round and mutes later failures.
 */
#include "sources/native/network_source.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/system/address.h"
#include "foundation/time/clock.h"
#include "protocol/messages/stream_update.h"
#include "sources/native/description_reader.h"

namespace ulvo {
namespace {

// Used after start and for the first flow round; later rounds wait for status_check_interval.
constexpr std::chrono::milliseconds first_status_check_delay{500};
constexpr std::int32_t min_keepalive_timeout_ms = 10'000;
// Nothing repeats a disconnect, so it goes out several times at once.
constexpr int disconnect_copies = 5;

std::uint32_t number_of(message_id id) { return static_cast<std::uint32_t>(id); }

}  // namespace

network_source::network_source(asio::io_context& io, const network_source_settings& settings)
    : native_media_source(io, settings), status_handler_(settings.status_handler), status_timer_(io, *this) {}

// The connection's life

void network_source::init_network(std::uint32_t ssrc, const std::shared_ptr<network_channel>& channel) {
  ULVO_LOG_INFO(log_module::general) << "network_source::init_network - id = " << get_id() << " ssrc=" << ssrc;
  attach_channel(ssrc, channel);
  // The channel must not be null, since it is started and asked for its endpoint here.
  set_peer_is_private(is_private_address(channel->endpoint().address()));
}

// The order matters. The channel goes into link_ first, because set_connection_ssrc passes the
// SSRC to whatever channel it finds there. It is started last, so that its first callbacks find
// the source set up.
void network_source::attach_channel(std::uint32_t ssrc, const std::shared_ptr<sendrecv_logic>& channel) {
  link_.replace_channel(channel);
  // Replies to seeks on the old channel no longer count. Were a 1 left over, the next seek would
  // make it 2, and its only reply would be taken for an overtaken one and ignored.
  unanswered_seeks_ = 0;
  set_connection_ssrc(ssrc);
  channel->start(as_channel_handler());
}

std::shared_ptr<sendrecv_handler> network_source::as_channel_handler() {
  // Works only once a shared_ptr owns the source, so no channel can be attached from the
  // constructor.
  return std::static_pointer_cast<network_source>(shared_from_this());
}

// Keeps the media half and the channel on the same SSRC. With no channel only the media half
// changes; attach_channel sets both again.
void network_source::set_connection_ssrc(std::uint32_t ssrc) {
  native_media_source::set_connection_ssrc(ssrc);
  if (const auto channel = link_.channel()) channel->set_ssrc(ssrc);
}

// A second start returns false before it touches the times or the timer.
bool network_source::start(std::optional<std::uint32_t> multiplex_count) {
  if (!start_media(multiplex_count)) return false;
  ULVO_LOG_INFO(log_module::general) << "network_source::start id = " << get_id();
  // Silence is measured from last_activity_ms_, so it has to begin at now; a value from an earlier
  // run could time the source out at the first check.
  last_activity_ms_ = started_at_ms_ = now_ms();
  schedule_status_check(first_status_check_delay);
  return true;
}

// The timer, the channel and the status are dealt with even if the media half was not running.
// False only says that stop_media had nothing to stop.
bool network_source::stop() {
  const std::lock_guard lock(source_lock());
  status_timer_.cancel();
  link_.replace_channel(nullptr);
  started_at_ms_ = 0;
  // Set directly and not through network_failure, so the owner gets no fatal error for its own
  // stop, and a failure that comes in later is ignored.
  set_status(connection_state::offline);
  if (!stop_media()) return false;
  ULVO_LOG_INFO(log_module::general) << "network_source::stop id = " << get_id();
  return true;
}

// Records the reason and tells the peer, but ends nothing here: the channel, the timer and the
// status stay as they are until stop or a failure.
bool network_source::disconnect(data_error reason) {
  const std::lock_guard lock(source_lock());
  if (is_stopped()) return false;
  set_error(reason);
  return send_disconnect(reason);
}

// Each copy takes its own buffer. False means that one could not be had or written; copies before
// it may already be out.
bool network_source::send_disconnect(data_error reason) {
  for (int copy = 0; copy < disconnect_copies; ++copy) {
    buffer_ptr buffer = link_.take_buffer();
    if (!buffer || !write_packet(buffer, disconnect_msg{.reason = reason})) return false;
    link_.send_message(buffer, control_type::notification, true);
  }
  return true;
}

// Marks the source as failed and tells the owner, but leaves the channel and the media half for
// stop to take down. The callers in this file hold source_lock, so the status handler runs under
// it.
void network_source::network_failure(data_error error, bool notifications_off) {
  ULVO_LOG_INFO(log_module::general) << "network_source::network_failure id = " << get_id()
                                     << " status=" << connection_state_name(get_status())
                                     << " error=" << error_code_name(error) << " notifications off " << std::boolalpha
                                     << notifications_off;
  // Only the first failure counts: a later one neither overwrites the error code nor reaches the
  // handler again.
  if (get_status() == connection_state::offline) return;
  set_error(error);
  set_status(connection_state::offline);
  status_timer_.cancel();
  // The owner is told last, when the source is already offline and has no data handler, so a
  // handler that looks at it sees the final state.
  set_data_handler(nullptr);
  if (notifications_off) return;

  network_source_status_handler* handler = status_handler_;
  ULVO_LOG_INFO(log_module::general) << "network_source::network_failure id = " << get_id() << " handler "
                                     << std::boolalpha << (handler != nullptr);
  if (handler != nullptr) handler->on_network_source_fatal_error(shared_from_this());
}

bool network_source::is_dtls() const {
  // Fetched once, so that the null test and the call see the same channel. Without one the answer
  // is false.
  const auto channel = link_.channel();
  return channel && channel->is_dtls();
}

certificate_report network_source::get_certificate_info() const {
  const auto channel = link_.channel();
  return channel ? channel->peer_certificate() : default_certificate_info();
}

// Liveness

void network_source::note_activity() { last_activity_ms_.store(now_ms(), std::memory_order_relaxed); }

// Counts up to the last sign of life, not up to now, and rounds to the nearest second: 2'600 ms
// give (2'600 + 500) / 1'000 = 3, and 2'400 ms give 2. A start time of 0 means not running; it is
// read once, because stop may clear it between the test and the subtraction.
std::int64_t network_source::connected_seconds() const {
  const std::int64_t started_at = started_at_ms_;
  return started_at == 0 ? 0 : (last_activity_ms_ - started_at + ms_per_second / 2) / ms_per_second;
}

void network_source::set_keepalive_timeout_for(std::int32_t latency_ms) {
  // The timeout follows the latency but has a floor: 3'000 ms of latency give 10'000, and 25'000
  // give 25'000.
  keepalive_timeout_ms_ = std::max(latency_ms, min_keepalive_timeout_ms);
}

// The limit itself still passes: with activity at 50'000 and a timeout of 10'000, the source is
// alive at 60'000 and timed out at 60'001.
bool network_source::has_timed_out() const { return now_ms() > last_activity_ms_ + keepalive_timeout_ms_; }

void network_source::schedule_status_check(std::chrono::milliseconds delay) {
  status_timer_.arm(delay, [this] { check_connection_status(); });
}

// The sender is waiting for a report on the new round, so that is timed from now.
void network_source::on_new_flow_round() {
  // The exchange reads and sets the flag in one step, so only the first round gets the short
  // delay.
  schedule_status_check(std::exchange(flow_round_seen_, true) ? status_check_interval : first_status_check_delay);
}

void network_source::check_connection_status() {
  const std::lock_guard lock(source_lock());
  const int status = static_cast<int>(get_status());
  ULVO_LOG_DEBUG(log_module::general) << "network_source::check_connection_status - " << get_id()
                                      << " error=0 status=" << status << " stopped=" << is_stopped()
                                      << " last_activity=" << last_activity_ms_
                                      << " delta=" << now_ms() - last_activity_ms_
                                      << " keepalive_timeout=" << keepalive_timeout_ms_;
  // Returning without a new schedule is what ends the periodic check.
  if (get_status() == connection_state::offline || is_stopped()) {
    ULVO_LOG_DEBUG(log_module::general) << "network_source::check_connection_status - " << get_id()
                                        << " quitting. error=0 status=" << status << " stopped=" << is_stopped();
    return;
  }
  if (has_timed_out()) {
    ULVO_LOG_WARNING(log_module::general) << "network_source::check_connection_status - TIMEOUT. stream=" << get_id()
                                          << " last_activity[ms]=" << last_activity_ms_ << " now[ms]=" << now_ms()
                                          << " timeout[ms]=" << keepalive_timeout_ms_;
    return network_failure(data_error::timeout);
  }

  // Armed before anything below can return, so a lack of buffers costs one keep-alive and not the
  // whole series.
  schedule_status_check();
  // Only a probe: this buffer is given up at once, and send_keepalive takes its own.
  if (!link_.take_buffer()) {
    ULVO_LOG_ERROR(log_module::general) << "network_source::check_connection_status - no keepalive buffers; id="
                                        << get_id();
    return;
  }
  // Has to come before the statistics are read for the bitrate report and the log line.
  update_stats();
  report_bitrate_once();
  const receive_statistics receive = statistics().current().receive;
  ULVO_LOG_DEBUG(log_module::general) << "network_source::check_connection_status - packet-rate=" << receive.packet_rate
                                      << " bit-rate=" << receive.bit_rate << " id=" << get_id();
  send_keepalive();
}

void network_source::report_bitrate_once() {
  // The order of the two tests matters: when offline, the exchange is not reached and the one
  // report is not used up. It is used up when no handler is set.
  if (get_status() == connection_state::offline || std::exchange(bitrate_reported_, true)) return;
  const receive_statistics receive = statistics().current().receive;
  if (auto* handler = status_handler()) handler->on_network_source_bitrate(receive.bit_rate, receive.skipped != 0);
}

keep_alive_2_msg network_source::make_keepalive() const {
  keep_alive_2_msg message{.report = make_reception_report(), .pid_counts = get_pid_snapshot()};
  if (qos() != nullptr) {
    ULVO_LOG_DEBUG(log_module::general) << "network_source::send_keepalive sending keepalive msg. flow="
                                        << int{message.report.flow};
  }
  return message;
}

// The answer comes back through on_orva_reply, where it counts as activity unless the peer
// refused.
bool network_source::send_keepalive() {
  buffer_ptr buffer = link_.take_buffer();
  if (!buffer) {
    ULVO_LOG_ERROR(log_module::general) << "network_source::send_keepalive - no keepalive buffers";
    return false;
  }
  return write_packet(buffer, make_keepalive()) && link_.send_message(buffer, control_type::single_request);
}

// Our requests

bool network_source::pause() {
  const std::lock_guard lock(source_lock());
  // When stopped, or when the request can't be sent, the awaited sequence stays as it was.
  if (is_stopped() ||
      !link_.send("network_source::pause", control_type::reliable_request, message_header{message_id::V2_PAUSE})) {
    return false;
  }
  // So that the owner hears when everything from before the pause is out.
  if (qos() != nullptr) await_last_sequence(qos()->expected_sequence());
  return true;
}

bool network_source::resume() {
  const std::lock_guard lock(source_lock());
  return !is_stopped() &&
         link_.send("network_source::resume", control_type::reliable_request, message_header{message_id::V2_RESUME});
}

bool network_source::set_playrate(float rate) {
  const std::lock_guard lock(source_lock());
  return !is_stopped() &&
         link_.send("network_source::set_playrate", control_type::notification, set_playrate_msg{.rate = rate});
}

// The new SSRC tells the packets from the new position from those that are still under way.
bool network_source::seek(seek_mode mode, std::uint64_t position) {
  const std::lock_guard lock(source_lock());
  // A stopped source reports success without sending anything, unlike pause and resume, which
  // return false.
  if (is_stopped()) return true;
  // With SSRC 7 the request announces 8. The source itself changes to 8 only after the request has
  // been sent, so a failed send leaves the old stream running. The sum wraps to 0 after the
  // highest value.
  const seek_msg message{.mode = mode, .position = position, .ssrc = get_ssrc() + 1};
  if (!link_.send("network_source::seek", control_type::reliable_request, message)) return false;
  ULVO_LOG_INFO(log_module::general) << "network_source::seek - new ssrs=" << message.ssrc;
  // Counted down again in on_seek_reply, which acts only on the reply to the latest seek.
  ++unanswered_seeks_;
  set_connection_ssrc(message.ssrc);
  if (qos() == nullptr) return true;

  // Has to come before expect_sequence, as it forgets the old stream's reception state.
  reset_reception();
  const auto description = get_source_description();
  // Only a byte offset can be turned into a sequence here, and only with a description at hand.
  // Otherwise the first sequence stays open until the reply names it.
  if (mode == seek_mode::byte_offset && description) {
    set_seek_point(sequence_at_offset(description->info, position), position);
  } else {
    set_seek_point(std::nullopt, std::nullopt);
  }
  expect_sequence(seek_sequence());
  return true;
}

bool network_source::migrate(const migration_request& request) {
  const std::lock_guard lock(source_lock());
  ULVO_LOG_DEBUG(log_module::general) << "network_source::migrate to " << request.name << " seq=" << request.sequence
                                      << " smooth=" << request.smooth;
  // With a QoS chain, a switch that is not smooth takes the tick count as a new SSRC, which sets
  // the new stream apart from the old. A smooth one, or one without a chain, keeps the current
  // SSRC.
  const migrate_request_msg message{.sequence = request.sequence,
                                    .smooth = request.smooth,
                                    .bitrate = request.bitrate,
                                    .rendition_index = request.rendition_index,
                                    .ssrc = qos() != nullptr && !request.smooth ? tick_count_ms() : get_ssrc(),
                                    .name = request.name};
  if (is_stopped() || !link_.send("network_source::migrate", control_type::reliable_request, message)) return false;
  // Taken over only once the request is out, as in seek.
  set_connection_ssrc(message.ssrc);
  return true;
}

// Goes out even when the source is stopped, and is the one request that on_send_failed repeats
// instead of failing the source.
bool network_source::send_msg_243(std::uint64_t sync_value) {
  const std::lock_guard lock(source_lock());
  return link_.send("network_source::send_msg_243", control_type::reliable_request, msg243{.sync_value = sync_value});
}

// Called by the media half with source_lock already held, so it takes none.
bool network_source::stop_on_drop(std::uint32_t sequence) {
  return link_.send("network_source::stop_on_drop", control_type::notification, stop_on_drop_msg{.sequence = sequence});
}

// Writes the header into the caller's buffer, with the SSRC of the moment. Without a channel the
// request is dropped but true is returned, so a detached source does not count as a failed send.
bool network_source::send_recovery_request(const buffer_ptr& request) {
  network_source_helpers::init_header(request.bytes(), options().alt_request_type, get_ssrc());
  const auto channel = link_.channel();
  return !channel || channel->send_message(request);
}

// The peer's messages

void network_source::on_message(const buffer_ptr& packet) {
  const std::lock_guard lock(source_lock());
  receive_media(packet);
}

buffer_ptr network_source::on_orva_message(const buffer_ptr& request) {
  const std::lock_guard lock(source_lock());
  // Only the id is read here; each handler reads the message again from its start. An empty result
  // means that there is no reply.
  switch (const message_id id = read_message<message_header>(request).id) {
    case message_id::V2_SOURCE_UPDATE: return on_source_update(request);
    case message_id::V2_MULTIPLEX_ADD: return on_multiplex_add(request);
    case message_id::V2_LAST_PACKET: return on_last_packet(request);
    case message_id::V2_CUSTOM_MESSAGE: return on_custom_message(request);
    case message_id::V2_DISCONNECT: on_disconnect(request); return {};
    default:
      ULVO_LOG_WARNING(log_module::general)
          << "network_source::on_orva_message unexpected message!! id=" << get_id() << " msg=" << number_of(id);
      return {};
  }
}

buffer_ptr network_source::on_source_update(const buffer_ptr& request) {
  // The reader moves on with each read, so the update, the description and the protocol version
  // must be read in just this order.
  message_reader in(request);
  const auto update = in.read<source_update_msg>();
  // Done with or without a new description, since the old stream ends either way, and before
  // expect_sequence below, which sets the start of the new one.
  reset_reception();
  if (auto description = read_source_description(in, update.has_source_info)) {
    ULVO_LOG_INFO(log_module::general) << "network_source::on_orva_message V2_SOURCE_UPDATE id = " << get_id()
                                       << " WITH info.";
    read_protocol_version(in, update.header.sender_build, *description);
    if (!description->info.wrapped_key.empty()) {
      // set_key is called only when unwrapping yields a key.
      if (auto key = unwrap_content_key(description->info, session_key_)) set_key(std::move(*key));
    }
    if (description->extra.has_start_sequence) expect_sequence(description->extra.start_sequence);
    // Moves the description away, so the key and the start sequence must have been read from it by
    // now.
    replace_description(std::move(*description));
  } else {
    ULVO_LOG_INFO(log_module::general) << "network_source::on_orva_message V2_SOURCE_UPDATE id=" << get_id()
                                       << " NO info.";
    clear_start_time();
    set_source_description(std::nullopt);
    // Unless a missing source is allowed, the peer is told first, then the source fails, and the
    // update gets no reply. If it is allowed, the connection stays up and the data handler is
    // given an empty description.
    if (!allow_no_source_) {
      send_disconnect(data_error::no_source);
      network_failure(data_error::no_source);
      return {};
    }
  }
  if (auto* handler = data_handler()) handler->on_data_source_new_info(shared_from_this(), get_source_description());
  return link_.status_reply(link_.take_buffer("network_source::on_orva_message - V2_SOURCE_UPDATE"), update.header.id);
}

// The address is replaced by that of this connection, and the sender is carried over from the
// previous description. Without a previous one, the sender stays as it came.
void network_source::replace_description(source_description description) {
  description.address = get_remote_address();
  if (const auto previous = get_source_description()) description.sender = previous->sender;
  set_source_description(std::move(description));
  mark_started();
}

void network_source::on_disconnect(const buffer_ptr& request) {
  const data_error reason = read_message<disconnect_msg>(request).reason;
  ULVO_LOG_INFO(log_module::general) << "network_source::on_orva_message V2_DISCONNECT id = " << get_id()
                                     << " reason = " << error_code_name(reason);
  // The peer's reason becomes the source's error, and the owner hears of it as of any other
  // failure.
  network_failure(reason);
}

buffer_ptr network_source::on_multiplex_add(const buffer_ptr& request) {
  if (get_status() == connection_state::offline || is_stopped()) return {};
  const buffer_ptr reply = link_.take_buffer("network_source::on_orva_message - V2_MULTIPLEX_ADD");
  // The reply buffer is taken before anything is added, so no program is set up that could not be
  // acknowledged.
  if (!reply) return {};
  message_reader in(request);
  const auto message = in.read<multiplex_add_msg>();
  if (!programs().is_multiplexed()) {
    ULVO_LOG_ERROR(log_module::general)
        << "network_source::on_orva_message - V2_MULTIPLEX_ADD - missing multiplex configuration";
    return link_.status_reply(reply, message.header.id, protocol_status::PROTOCOL_NOT_SUPPORTED_ERROR);
  }

  // A program "news" of the source "live" is named "live_news". The record follows the message in
  // the packet and is read only if the message says it is there.
  const program_settings program{.name = get_id() + '_' + message.name,
                                 .description = get_source_description(),
                                 .record = in.read_if<peer_record>(message.has_peer_record)};
  if (program.record) {
    ULVO_LOG_INFO(log_module::general) << "network_source::on_orva_message - V2_MULTIPLEX_ADD - rtmp_out; stream="
                                       << program.record->stream
                                       << " audio smp=" << program.record->format.audio_sample_rate;
  }
  // The handler is told of the programs that add returns as ready, not simply of the one made
  // here.
  for (const auto& ready :
       programs().add(message.program_index, std::make_shared<demultiplexed_source>(program, shared_from_this()))) {
    if (auto* handler = status_handler()) handler->on_network_source_demultiplexed(ready);
  }
  return link_.status_reply(reply, message.header.id);
}

buffer_ptr network_source::on_last_packet(const buffer_ptr& request) {
  const auto message = read_message<last_packet_msg>(request);
  // Told to both: the release progress, by which the owner learns that all is out, and the chain,
  // if there is one, as the last packet to expect.
  await_last_sequence(message.sequence);
  if (qos() != nullptr) qos()->set_expected_last(message.sequence);
  ULVO_LOG_ERROR(log_module::general) << "network_source::on_orva_message - V2_LAST_PACKET - seq=" << message.sequence
                                      << " id=" << get_id();
  return link_.status_reply(link_.take_buffer("network_source::on_orva_message - V2_LAST_PACKET"), message.header.id);
}

buffer_ptr network_source::on_custom_message(const buffer_ptr& request) {
  const auto message = read_message<custom_message_msg>(request);
  // The programs are asked first; the source's own data handler gets only what they don't take.
  // The peer gets the same reply in either case.
  if (!programs().take_custom_message(message) && data_handler() != nullptr) {
    data_handler()->on_data_source_custom_message(shared_from_this(), message.type, message.data);
  }
  return link_.status_reply(link_.take_buffer("network_source::on_orva_message - V2_CUSTOM_MESSAGE"),
                            message.header.id);
}

// The peer's replies

void network_source::on_orva_reply(const buffer_ptr& reply) {
  const std::lock_guard lock(source_lock());
  const auto header = read_message<reply_header>(reply);
  const bool refused = header.status != protocol_status::PROTOCOL_OK;
  ULVO_LOG_DEBUG(log_module::general) << "network_source::on_orva_reply - messageid=" << number_of(header.id);
  switch (header.id) {
    using enum message_id;
    // For these requests a refusal has no effect, and the reply still counts as a sign of life.
    case V2_PAUSE:
    case V2_RESUME:
    case V2_MSG_114:
    case V2_SET_PLAYRATE:
    case V2_MSG_122:
    case V2_P2P_TARGET:
    case V2_P2P_STATUS:
    case V2_MSG_243:
    case V2_REFLECTOR_CONFIG: break;
    case V2_STOP_MULTICAST:
      // Without multicast data and with no way back from multicast, the source can't go on.
      if (refused) network_failure(data_error::no_multicast_data);
      break;
    case V2_MIGRATE_REQUEST: on_migrate_reply(reply); break;
    case V2_SEEK: on_seek_reply(reply); break;
    case V2_KEEP_ALIVE_2:
      ULVO_LOG_DEBUG(log_module::general) << "network_source::on_orva_reply V2_KEEP_ALIVE_2 id = " << get_id();
      // A server that has forgotten us is no sign of life.
      if (refused) return;
      on_keepalive_reply(reply);
      break;
    default:
      ULVO_LOG_WARNING(log_module::general)
          << "network_source::on_orva_reply unexpected message!! id=" << get_id() << " msg=" << number_of(header.id);
      return;
  }
  // Reached only by expected replies: a refused keep-alive and an unknown id return earlier and do
  // not put off the timeout.
  note_activity();
}

// A refusal goes to the data handler too, as found = false, and does not fail the connection.
void network_source::on_migrate_reply(const buffer_ptr& reply) {
  ULVO_LOG_INFO(log_module::general) << "network_source::on_orva_reply V2_MIGRATE_REQUEST";
  const auto result = read_message<migrate_reply>(reply);
  if (auto* handler = data_handler()) {
    handler->on_data_source_migrate_done({.found = result.header.status == protocol_status::PROTOCOL_OK,
                                          .interval = result.interval,
                                          .bitrate = result.bitrate,
                                          .rendition_index = result.rendition_index});
  }
}

void network_source::on_keepalive_reply(const buffer_ptr& reply) {
  const auto report = read_message<keep_alive_2_reply>(reply);
  statistics().edit_remote([&](remote_statistics& remote) {
    // Replaces the whole record, so a field not named here falls back to its default.
    remote = {.connection = report.connection, .network = report.network, .summary = report.summary};
  });
  apply_round_trip();
}

// After two quick seeks the count is 2: the first reply lowers it to 1 and is ignored, the second
// lowers it to 0 and is used. A reply that finds 0 is read as well.
void network_source::on_seek_reply(const buffer_ptr& reply) {
  // The position of a seek that a later one has overtaken is of no interest.
  if (unanswered_seeks_ > 0 && --unanswered_seeks_ > 0) return;

  message_reader in(reply);
  const auto result = in.read<seek_reply>();
  // The value is not needed, but it has to be read to get past it to the position block.
  in.read_if<pair_block>(result.has_duration);
  if (const auto position = in.read_if<position_block>(result.has_content_length)) {
    // The sender names the packet, which still begins where the seek asked.
    set_seek_point(position->start_sequence, seek_offset());
    // A reply that had to be repeated comes after the first packets. Going back for them would deliver them twice.
    if (!has_released_since_reset()) expect_sequence(position->start_sequence);
    // Told even when the expected sequence was left alone. Without a position in the reply, the
    // seek point stays as seek set it.
    if (auto* handler = data_handler()) handler->on_data_source_seek_sequence(position->start_sequence);
  }
}

// The channel's reports

void network_source::on_send_failed(const buffer_ptr& request, channel_error error) {
  const std::lock_guard lock(source_lock());
  // The request may be null, and then counts as message_id::none.
  const message_id id = request ? read_message<message_header>(request).id : message_id::none;
  ULVO_LOG_INFO(log_module::general) << "network_source::on_send_failed id=" << get_id()
                                     << " msg-id=" << (request ? std::int64_t{number_of(id)} : -1)
                                     << " error=" << static_cast<int>(error);
  // Other errors are only logged. A missing reply fails the source as a timeout, except for
  // message 243, which is sent again each time.
  if (error != channel_error::no_reply) return;
  if (id == message_id::V2_MSG_243) {
    link_.send_message(request, control_type::reliable_request);
  } else {
    network_failure(data_error::timeout);
  }
}

void network_source::on_recv_failed(channel_error error) {
  const std::lock_guard lock(source_lock());
  ULVO_LOG_INFO(log_module::general) << "network_source::on_recv_failed id = " << get_id()
                                     << " error = " << static_cast<int>(error);
  // Whatever the channel's error was, the owner sees data_error::network; the exact value is only
  // in the log.
  network_failure(data_error::network);
}

void network_source::on_dtls_report_status(dtls_status status, bool turned_off) {
  const std::lock_guard lock(source_lock());
  ULVO_LOG_INFO(log_module::general) << "network_source::on_dtls_report_status id=" << get_id()
                                     << " dtls_negotiation=" << static_cast<int>(status)
                                     << " ignore_cert=" << ignore_cert_;
  if (turned_off) {
    ULVO_LOG_ERROR(log_module::general) << "network_source::on_dtls_report_status DTLS turned off. id=" << get_id()
                                        << " dtls_negotiation=" << static_cast<int>(status)
                                        << " ignore_cert=" << ignore_cert_;
  }
  // DTLS that is turned off fails the source whatever the status and ignore_cert_ say.
  // ignore_cert_ matters only for not_verified, where it lets the connection go on. A status not
  // named here changes nothing.
  if (turned_off || status == dtls_status::failed) {
    network_failure(data_error::dtls_handshake_error);
  } else if (status == dtls_status::not_verified && !ignore_cert_) {
    network_failure(data_error::certificate_error);
  } else if (status == dtls_status::srp_refused) {
    network_failure(data_error::wrong_srp_login);
  }
}

}  // namespace ulvo
