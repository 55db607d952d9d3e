#include "inputs/rist/rist_source.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "inputs/rist/rtcp/rtcp_records.h"
#include "network/udp/addresses.h"
#include "network/udp/multicast_network.h"
#include "network/udp/udp_network.h"

namespace ulvo {
namespace {

constexpr std::uint32_t media_socket = 0;
constexpr std::uint32_t rtcp_socket = 1;
constexpr std::int64_t max_ms_without_rtcp = 10'000;
// A sender reports at least once a second; one silent for longer may have been given another port.
constexpr std::int64_t max_sender_rtcp_silence_ms = 2'000;
// So that the backlog behind a filled gap does not leave in one burst.
constexpr std::size_t max_packets_per_pass = 10;
// No delay on the way makes a packet this early; its timestamp has jumped.
constexpr std::int64_t max_lead = ticks_90khz_per_second;

ts_udp_settings udp_settings_for(const rist_settings& settings) {
  return {.source = settings.source,
          .mode = settings.fec ? ts_udp_mode::rtp_fec : ts_udp_mode::rtp,
          .bitrate = settings.bitrate,
          .output_checks = settings.output_checks,
          .force_unicast = true};
}

// The clock takes seconds to follow a jump of the timestamps, and meanwhile one packet would hold up all the rest.
std::int64_t plausible_due_time(const clock_reading& clock, std::uint32_t timestamp, std::uint32_t latency) {
  const std::int64_t due = due_time(clock, timestamp, latency);
  return due > clock.now + latency + max_lead ? clock.now + latency : due;
}

}  // namespace

rist_source::rist_source(asio::io_context& io, const rist_settings& settings)
    : ts_udp_source_2(io, udp_settings_for(settings)),
      settings_(settings),
      reorder_({.packet_rate = static_cast<std::uint32_t>(data_source::get_max_packet_rate()),
                .latency_ms = settings.latency_ms,
                .helper = std::make_shared<rist_reorder_filter_helper>()}),
      reporter_(*this, {.name = get_id(), .ssrc = data_source::get_ssrc(), .rtcp_port = settings.rtcp_port}),
      rtcp_timer_(io, *this) {
  set_latency(static_cast<std::int32_t>(settings.latency_ms));
}

// Starting and stopping

bool rist_source::start(const ts_udp_start_options& options) {
  const std::lock_guard lock(source_lock());
  const bool started = ts_udp_source_2::start(options);
  if (!is_plain_rtp()) set_status(connection_state::offline);
  first_packet_ms_.reset();
  heard_rtcp_ = false;
  if (started) arm_rtcp_timer();
  return started;
}

std::vector<std::uint16_t> rist_source::listening_ports(std::uint16_t media_port) const {
  std::vector<std::uint16_t> ports = ts_udp_source_2::listening_ports(media_port);
  // The main profile carries its RTCP in the tunnel.
  if (get_source_type() == source_type::rist) {
    ports.insert(ports.begin() + rtcp_socket, static_cast<std::uint16_t>(media_port + 1));
  }
  return ports;
}

bool rist_source::stop() {
  {
    const std::lock_guard lock(source_lock());
    rtcp_timer_.cancel();
  }
  return ts_udp_source_2::stop();
}

bool rist_source::disconnect(data_error reason) {
  set_error(reason);
  set_status(connection_state::offline);
  on_alert_raised(stream_health::offline);
  return true;
}

// Receiving

bool rist_source::handlePacket(const input_datagram& datagram) {
  if (is_plain_rtp()) return handle_plain_rtp(datagram);

  const byte_view bytes = datagram.buffer.bytes();
  if (bytes.size() >= RTCP_header::size_of && has_rtcp_type(bytes)) {
    handle_rtcp(datagram);
  } else if (bytes.size() < rtp_fixed_header_size) {
    ULVO_LOG_ERROR(log_module::general) << "rist_source::handlePacket - packet too small " << bytes.size()
                                        << " id=" << get_id();
  } else if (const std::optional<RTP_header> header = check_rtp(datagram)) {
    handle_rtp(datagram, *header);
  }
  return true;
}

bool rist_source::handle_plain_rtp(const input_datagram& datagram) {
  ULVO_LOG_DEBUG(log_module::packets) << "rist_source::handlePacket - not rist. size=" << datagram.buffer.size()
                                      << " id=" << get_id();
  // A report would pass for RTP of an unknown payload type, and so enter the stream. It may come from the next sender,
  // which may wait for our reports before it sends.
  if (has_rtcp_type(datagram.buffer.bytes())) {
    if (datagram.buffer.size() >= RTCP_header::size_of) handle_rtcp(datagram);
    return true;
  }
  // Its packets may make another sender the one that is followed, which may be RIST.
  if (const std::optional<RTP_header> header = check_rtp(datagram)) handle_rtp(datagram, *header);
  return true;
}

void rist_source::handle_rtcp(const input_datagram& datagram) {
  const byte_view bytes = datagram.buffer.bytes();
  const bool multicast = multicast_network() != nullptr;
  ULVO_LOG_DEBUG(log_module::packets) << "rist_source::handlePacket - RTCP packet. size=" << bytes.size()
                                      << " pt=" << int{bytes[1]} << " from=" << datagram.sender << " id=" << get_id()
                                      << " this=" << this << " multicast=" << multicast;
  // Reports on a group go to the group.
  const std::uint32_t socket = get_source_type() == source_type::rist ? rtcp_socket : media_socket;
  const udp_endpoint from = multicast ? multicast_network()->group_endpoint(socket) : datagram.sender;
  // Where what we send can go only to the followed sender, another's RTCP cannot be answered, and could pass for the
  // sender's where it names the same inner port.
  if (!reaches_every_rtcp_peer() && followed_sender() && !is_followed_origin(datagram.origin)) return;
  if (!reporter_.handleRTCPPacket(bytes, from, datagram.origin, rtcp_sender().rtcp)) return;
  if (get_status() == connection_state::offline) set_status(connection_state::connected);
  if (followed_sender() && is_followed_origin(datagram.origin)) hear_sender_rtcp();
  ++counters().control;
}

void rist_source::handle_rtp(const input_datagram& datagram, const RTP_header& header) {
  // Parity tells nothing of the stream, and before the stream there is nothing to repair.
  if (is_fec_packet(header)) {
    if ((recovery_ || is_plain_rtp()) && admits_parity(datagram)) accept_rtp(datagram, header, false);
    return;
  }
  // Until a sender is taken, the packets of a stray one could decide what kind of stream follows, or when it times out.
  for (const input_datagram& admitted : admit_sender(datagram, header)) {
    if (is_plain_rtp()) {
      accept_rtp(admitted, RTP_header(admitted.buffer.bytes()), false);
    } else {
      follow_rtp(admitted, RTP_header(admitted.buffer.bytes()));
    }
  }
}

void rist_source::on_sender_taken(const udp_endpoint& /*origin*/) {
  // Nothing that the one before showed holds for this one.
  plain_rtp_ = false;
  if (is_alert(stream_health::not_rist)) clear_alert(stream_health::not_rist);
  reorder_.reset();
  recovery_.reset();
  jumps_.reset();
  stream_.forget_candidate();
  candidate_ = {};
  first_packet_ms_.reset();
  moved_ms_.reset();
  heard_rtcp_ = std::ranges::any_of(reporter_.senders(),
                                    [this](const auto& entry) { return is_followed_origin(entry.second.origin); });
}

// Its RTCP has been given another port too, most likely.
void rist_source::on_sender_moved(const udp_endpoint& /*origin*/) { moved_ms_ = now_ms(); }

void rist_source::hear_sender_rtcp() {
  heard_rtcp_ = true;
  if (!plain_rtp_ && is_alert(stream_health::not_rist)) clear_alert(stream_health::not_rist);
}

void rist_source::follow_rtp(const input_datagram& datagram, const RTP_header& header) {
  // What a sender sends is delivered whether or not it sends RTCP too.
  if (get_status() == connection_state::offline) set_status(connection_state::connected);
  const bool primary = is_rist_primary(datagram.buffer.bytes());
  if (!recovery_ && !primary) {
    // Such a sender need not send any RTCP.
    plain_rtp_ = true;
    raise_alert(stream_health::not_rist);
    return accept_rtp(datagram, header, false);
  }
  expect_rtcp(datagram.arrival_ms);
  if (!recovery_) create_recovery_filter(datagram, header);

  if (header.payload_type != rtp_payload_type_mp2t) {
    ULVO_LOG_INFO(log_module::packets) << "rist_source::handlePacket - not TS payload type 0x" << std::hex
                                       << int{header.payload_type} << " id=" << get_id();
  }
  ULVO_LOG_DEBUG(log_module::packets) << "rist_source::handlePacket - ts=" << header.timestamp
                                      << " seq=" << header.sequence << " id=" << get_id();
  if (!admit(datagram, header)) return;
  if (candidate_.buffer) {
    // Its stamp came longer ago than it seems now: the clock starts from the packet that took the stream.
    const input_datagram first = std::exchange(candidate_, {});
    kept_back_ = true;
    follow_admitted(first, RTP_header(first.buffer.bytes()));
    kept_back_ = false;
  }
  follow_admitted(datagram, header);
  pass_reordered(datagram);
}

void rist_source::follow_admitted(const input_datagram& datagram, const RTP_header& header) {
  if (is_rist_primary(datagram.buffer.bytes())) {
    for (const input_datagram& each : jumps_.admit(datagram, header.sequence, header.timestamp)) {
      handle_primary(each, RTP_header(each.buffer.bytes()));
    }
  } else if (stream_.may_answer_a_request(header.sequence)) {
    handle_retransmission(datagram.buffer);
  } else {
    ULVO_LOG_DEBUG(log_module::packets) << "rist_source::handlePacket - resent packet that was never asked for; seq="
                                        << header.sequence << " id=" << get_id();
  }
}

// Many plain RTP senders give their stream an even SSRC and send no RTCP, or send it where we do not listen. Their
// stream is delivered all the same, without requests.
void rist_source::expect_rtcp(std::int64_t arrival_ms) {
  if (!first_packet_ms_) first_packet_ms_ = arrival_ms;
  if (heard_rtcp_ || is_alert(stream_health::not_rist) || arrival_ms - *first_packet_ms_ <= max_ms_without_rtcp) {
    return;
  }
  ULVO_LOG_WARNING(log_module::general)
      << "rist_source::handlePacket - too much time w/o RTCP packets. no retransmissions id=" << get_id();
  raise_alert(stream_health::not_rist);
}

void rist_source::create_recovery_filter(const input_datagram& first, const RTP_header& header) {
  recovery_.emplace(static_cast<recovery_filter_handler*>(this),
                    rist_recovery_settings{.latency_ms = settings_.latency_ms,
                                           .packet_rate = static_cast<std::uint32_t>(get_max_packet_rate()),
                                           .sender_ssrc = get_ssrc(),
                                           .media_ssrc = header.ssrc,
                                           .max_packet_size = std::max(effective_mtu(), first.buffer.capacity())});
  recovery_->set_retransmission_interval(round_trip_.rtt_ms(), 0);
  if (settings_.delay_mode == rist_delay_mode::full_latency)
    recovery_->set_latency(latency_ticks(settings_.latency_ms));
}

bool rist_source::admit(const input_datagram& datagram, const RTP_header& header) {
  const std::uint32_t expected = stream_.ssrc().value_or(0);
  const stream_identity::verdict verdict = stream_.admit(header.ssrc, header.sequence, datagram.arrival_ms);
  if (verdict != stream_identity::verdict::same_stream) {
    ULVO_LOG_WARNING(log_module::general) << "rist_source::handlePacket - wrong ssrc; expected=0x" << std::hex
                                          << expected << " received=0x" << header.ssrc << " id=" << get_id();
    if (verdict == stream_identity::verdict::intruder) return false;
    if (verdict == stream_identity::verdict::candidate) {
      candidate_ = datagram;
      return false;
    }
    // A packet left in the reorder filter would tell the recovery filter where the new stream starts.
    reorder_.reset();
    jumps_.reset();
    recovery_->reset();
    timing().reset_clock();
    (candidate_.buffer ? candidate_ : datagram).buffer.set_flag_a(true);
  }
  if (verdict == stream_identity::verdict::same_stream) candidate_ = {};
  recovery_->set_media_ssrc(*stream_.ssrc());
  return true;
}

void rist_source::handle_primary(const input_datagram& datagram, const RTP_header& header) {
  if (!kept_back_) timing().put_clock_sample(header.timestamp, datagram.arrival_90khz);
  stream_.note_primary(header.sequence);
  reorder_.put(datagram.buffer, datagram.arrival_ms);
}

void rist_source::handle_retransmission(const buffer_ptr& packet) {
  ++counters().retransmitted;
  const clock_reading clock = timing().get_stream_time();
  std::int64_t round_trip = 0;
  if (!recovery_->put(packet, clock.stream_time, clock.now, &round_trip)) return;
  if (const std::optional<request_timing> path = round_trip_.add(round_trip, clock.now)) {
    recovery_->set_retransmission_interval(path->interval_ms, path->one_way_delay_ms);
  }
}

// They come back through filter_rtp_packet.
void rist_source::pass_reordered(input_datagram arrived) {
  for (std::size_t i = 0; i < max_packets_per_pass && reorder_.get(arrived.buffer); ++i) {
    accept_rtp(arrived, RTP_header(arrived.buffer.bytes()), true);
  }
}

// Releasing

bool rist_source::filter_rtp_packet(const buffer_ptr& packet, std::optional<std::uint32_t> packet_time) {
  // Without a recovery filter, what the RTP stage still held of a plain RTP sender that went before.
  if (is_plain_rtp() || !recovery_) return ts_udp_source_2::filter_rtp_packet(packet, packet_time);
  const clock_reading clock = timing().get_stream_time();
  if (recovery_->put(packet, clock.stream_time, clock.now)) serve_recovery_filter(clock, max_packets_per_pass);
  return true;
}

void rist_source::serve_recovery_filter(const clock_reading& clock, std::size_t max_packets) {
  for (std::size_t i = 0; i < max_packets; ++i) {
    buffer_ptr packet = recovery_->get(clock.stream_time, clock.now).packet;
    if (!packet) break;
    schedule(std::move(packet), clock);
  }
  recovery_->request_retransmissions(clock.stream_time, clock.now);
  while (const std::optional<rist_delayed_packet> due = delayed_.pop_due(clock.now)) release(*due);
}

void rist_source::schedule(buffer_ptr packet, const clock_reading& clock) {
  const RTP_header header(packet.bytes());
  // Everything received was checked on arrival, but a packet that FEC has rebuilt was not.
  const std::optional<std::uint32_t> header_size = rtp_header_size(packet.bytes());
  if (!header_size || !is_ts_payload(packet.bytes().subspan(std::min<std::size_t>(*header_size, packet.size())))) {
    return;
  }
  packet.set_offset(packet.offset() + *header_size);
  ULVO_LOG_DEBUG(log_module::packets) << "rist_source::filter_rtp_packet - ts=" << header.timestamp
                                      << " diff=" << stamp_distance(clock.stream_time, header.timestamp)
                                      << " seq=" << header.sequence << " streamtime=" << clock.stream_time
                                      << " id=" << get_id() << " this=" << this;

  rist_delayed_packet timed{.send_time = plausible_due_time(clock, header.timestamp, recovery_->current_latency()),
                            .send_time_out = plausible_due_time(clock, header.timestamp, recovery_->output_latency()),
                            .timestamp = header.timestamp,
                            .buffer = std::move(packet)};
  if (settings_.delay_mode == rist_delay_mode::none || settings_.output_checks) {
    release(timed);
  } else {
    delayed_.push(std::move(timed));
  }
}

void rist_source::release(const rist_delayed_packet& packet) {
  filter_ready_packet(packet.buffer, {.packet_time = packet.timestamp,
                                      .increasing_send_time = packet.send_time,
                                      .max_send_time = packet.send_time_out});
}

// RTCP

void rist_source::arm_rtcp_timer() {
  rtcp_timer_.arm(std::chrono::milliseconds(rtcp_reporter::tick_period_ms), [this] {
    arm_rtcp_timer();  // First, as a handler may stop the source.
    on_rtcp_timer();
  });
}

void rist_source::on_rtcp_timer() {
  const std::lock_guard lock(source_lock());
  if (recovery_) serve_recovery_filter(timing().get_stream_time(), std::numeric_limits<std::size_t>::max());
  // Of a stream taken as plain RTP nothing is reported, but whoever sent RTCP before it still learns our name, until
  // it has been silent for long enough to be forgotten.
  if (get_status() != connection_state::offline && (!is_plain_rtp() || reporter_.has_senders())) report();
}

void rist_source::report() {
  // Parity, not what it rebuilt, is what `received` holds besides the stream: the lost share is of the media packets.
  const reception_counters totals{.received = static_cast<std::int64_t>(counters().packets - counters().control),
                                  .fec = static_cast<std::int64_t>(fec_packets_received()),
                                  .retransmitted = static_cast<std::int64_t>(counters().retransmitted),
                                  .lost = static_cast<std::int64_t>(reorder_.get_stats().skipped)};
  reporter_.tick({.media_ssrc = stream_.ssrc(),
                  .counters = totals,
                  .extended_highest_seq = stream_.extended_highest_sequence(),
                  .jitter_ms = timing().jitter_ms()},
                 rtcp_sender());
  if (!reporter_.has_senders()) forget_sender();
}

// Of the followed sender's host, or in the main profile of its tunnel, and once the stream is known, with its SSRC
// (RFC 3550 gives a sender's reports the SSRC of its stream): others on that host do not learn it from us. Yet one may
// guess it, or replay the sender's reports from another port, and more often: so of those that have reported lately,
// the one that has shown the SSRC longest is the sender, unless it did so only before the sender moved.
current_sender rist_source::rtcp_sender() const {
  current_sender current{.reaches_others = reaches_every_rtcp_peer(), .destination = sole_destination()};
  const std::optional<udp_endpoint>& followed = followed_sender();
  if (!followed) return current;
  current.address = followed->address();
  current.known = true;
  const std::map<udp_endpoint, rist_sender>& senders = reporter_.senders();
  // What comes to a group comes from the group.
  if (multicast_network()) {
    if (!senders.empty()) current.rtcp = senders.begin()->first;
    return current;
  }
  const std::optional<std::uint32_t> stream = stream_.ssrc();
  const std::int64_t now = now_ms();
  // Earlier is better.
  const auto standing = [this](const rist_sender& sender) {
    return std::pair(moved_ms_ && sender.ssrc_since_ms < *moved_ms_, sender.ssrc_since_ms);
  };
  const rist_sender* latest = nullptr;
  const rist_sender* longest = nullptr;
  std::optional<udp_endpoint> longest_endpoint;
  for (const auto& [endpoint, sender] : senders) {
    if (!is_followed_origin(sender.origin)) continue;
    if (stream && (sender.ssrc & ~rist_retransmission_bit) != *stream) continue;
    if (latest == nullptr || sender.last_rtcp_ms > latest->last_rtcp_ms) {
      latest = &sender;
      current.rtcp = endpoint;
    }
    if (now - sender.last_rtcp_ms > max_sender_rtcp_silence_ms) continue;
    if (longest == nullptr || standing(sender) < standing(*longest)) {
      longest = &sender;
      longest_endpoint = endpoint;
    }
  }
  if (longest_endpoint) current.rtcp = longest_endpoint;
  return current;
}

bool rist_source::is_followed_origin(const udp_endpoint& origin) const {
  const std::optional<udp_endpoint>& followed = followed_sender();
  return followed && same_host(followed->address(), origin.address());
}

udp_endpoint rist_source::last_rtcp_from() const {
  const std::optional<udp_endpoint> followed = rtcp_sender().rtcp;
  return followed ? *followed : reporter_.last_rtcp_from();
}

bool rist_source::send_recovery_request(const buffer_ptr& request) {
  reporter_.send_recovery_request(request, rtcp_sender());
  return true;
}

bool rist_source::send_rtcp_to(const buffer_ptr& packet, const udp_endpoint& to, bool fixed) {
  if (multicast_network()) {
    multicast_network()->sync_send(to, packet);
  } else if (network()) {
    network()->send_scattered(to, packet, {}, {}, {.socket_index = fixed ? media_socket : rtcp_socket});
  }
  return true;
}

// Queries and statistics

std::string rist_source::get_local_address() const {
  const std::string group = get_binding().group;
  return group.empty() ? sender_address() : group;
}

std::optional<remote_statistics> rist_source::get_remote_statistics() const {
  remote_statistics remote;
  remote.connection.rtt_ms = round_trip_.rtt_ms();
  return remote;
}

source_statistics rist_source::measure_statistics() {
  source_statistics statistics = ts_udp_source_2::measure_statistics();
  receive_statistics& receive = statistics.receive;
  receive.rtt_ms = round_trip_.rtt_ms();
  if (is_plain_rtp()) return statistics;

  assign_reorder_counters(receive, reorder_.get_stats());
  receive.loss_millipercent = static_cast<std::uint32_t>(reporter_.loss_fraction());
  if (!recovery_) return statistics;

  receive.latency_ms = static_cast<std::uint32_t>(recovery_->current_latency() / ticks_90khz_per_ms);
  statistics.recovery = recovery_->get_stats().recovery;
  const std::uint64_t unrecovered = statistics.recovery.lost;
  update_alert(unrecovered > std::exchange(reported_unrecovered_, unrecovered), stream_health::unrecovered_packets);
  return statistics;
}

bool rist_source::reset_statistics() {
  const std::lock_guard lock(source_lock());
  reorder_.reset_statistics();
  if (recovery_) recovery_->reset_statistics();
  reported_unrecovered_ = 0;
  return ts_udp_source_2::reset_statistics();
}

void rist_source::reset_peaks() {
  const std::lock_guard lock(source_lock());
  reorder_.reset_peak();
  if (recovery_) recovery_->reset_peak();
}

}  // namespace ulvo
