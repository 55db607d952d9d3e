/*
 * Receives UDP or RTP datagrams from unicast or multicast sockets and turns them into stream for
 * the output. handleReceive takes the lock, counts and checks the size; handlePacket then sends
 * plain datagrams straight to filter_ready_packet, while RTP passes the checker, the sender gate
 * and the RTP stage, which calls back into filter_rtp_packet. Both ways meet in
 * filter_ready_packet, which feeds ts_output. start opens the sockets before receiving_ lets
 * datagrams in, and stop closes them before it waits for the smoother.
 */
#include "inputs/udp/ts_udp_source_2.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/thread/worker_thread.h"
#include "foundation/time/clock.h"
#include "network/udp/addresses.h"
#include "network/udp/multicast_network.h"
#include "network/udp/udp_network_polled.h"
#include "ts/pacing/pcr_smoother.h"

namespace ulvo {
namespace {

constexpr std::int32_t default_latency_ms = 60;
// The index of the media port in listening_ports, which puts it first.
constexpr std::uint32_t media_socket = 0;
// What the IP and UDP headers may take of the MTU.
constexpr std::uint32_t ipv4_overhead = 28;
constexpr std::uint32_t ipv6_overhead = 68;

// Several pending reads on one socket may complete out of order when datagrams have piled up.
constexpr start_options in_order{.pending_reads = 1};

object_counter& udp_sources_alive() {
  // One counter for all sources, built on first use.
  static object_counter counter("udp_src");
  return counter;
}

std::uint32_t packet_rate_for(std::uint64_t bitrate) {
  // Rounds up: a bitrate of 0 gives 0, exactly bits_per_datagram gives 1, and one bit more gives
  // 2.
  return static_cast<std::uint32_t>((bitrate + bits_per_datagram - 1) / bits_per_datagram);
}

}  // namespace

ts_udp_source_2::ts_udp_source_2(asio::io_context& io, const ts_udp_settings& settings)
    : data_source(settings.source), counted_(udp_sources_alive()), io_(io), settings_(settings) {
  const std::uint32_t packet_rate = packet_rate_for(settings.bitrate);
  set_latency(default_latency_ms);
  set_max_packet_rate(static_cast<std::int32_t>(packet_rate));
  set_source_description(source_description{
      .info = {.max_bitrate = settings.bitrate, .payload_size = ts_datagram_size, .max_packet_rate = packet_rate}});
  ULVO_LOG_INFO(log_module::general) << "ts_udp_source_2::ts_udp_source_2() - stream=" << get_id()
                                     << " objs=" << counted_.count();
}

ts_udp_source_2::~ts_udp_source_2() {
  ULVO_LOG_INFO(log_module::general) << "ts_udp_source_2::~ts_udp_source_2() - stream=" << get_id()
                                     << " objs=" << counted_.count();
  // Named with its class because virtual dispatch no longer reaches a derived class here. A
  // derived class that has more to stop must do it in its own destructor.
  ts_udp_source_2::stop();
}

// Starting and stopping

bool ts_udp_source_2::start(const ts_udp_start_options& options) {
  const std::lock_guard lock(source_lock());
  // Must come before the networks are made, as they are given the pool when they are built.
  choose_pool(options.pool);
  if (!start_w_ports(listening_ports(options.port), options)) {
    // Some ports may have opened before another failed, so all are closed again.
    stop_networks();
    set_error(data_error::network);
    set_status(connection_state::offline);
    return false;
  }
  gate_.reset();
  // An mtu_ of 0 means that none is set, and then there is no size to regroup to.
  if (options.aggregate && mtu_ != 0) output_.setup_aggregator(io_, mtu_);
  if (options.smoothing_latency_ms > 0) {
    output_.start_smoother(static_cast<std::uint32_t>(options.smoothing_latency_ms));
  }

  binding_.store({.group = options.group,
                  .local_interface = options.local_interface,
                  .device = options.device,
                  .port = options.port});
  // Until this is set, handleReceive refuses datagrams. The lock is held from the start, so a
  // datagram that arrives meanwhile waits and finds the output complete.
  receiving_ = true;
  set_error(data_error::none);
  set_status(connection_state::connected);
  mark_started();
  return true;
}

std::vector<std::uint16_t> ts_udp_source_2::listening_ports(std::uint16_t media_port) const {
  // With parity, media port 5000 also opens 5002 for the columns and 5004 for the rows. The media
  // port must stay first, for media_socket and for the RIST check in start_unicast.
  if (settings_.mode != ts_udp_mode::rtp_fec) return {media_port};
  return {media_port, static_cast<std::uint16_t>(media_port + column_fec_port_offset),
          static_cast<std::uint16_t>(media_port + row_fec_port_offset)};
}

// Without a pool the networks allocate for each datagram, which only jumbo frames need.
void ts_udp_source_2::choose_pool(std::shared_ptr<chunked_buffer_pool> pool) {
  // A pool that is passed in is used whatever the MTU. A null one gets through only when
  // effective_mtu exceeds buffer_bytes.
  if (pool || effective_mtu() > buffer_bytes) {
    set_source_buffers(std::move(pool));
  } else {
    init_buffer_pool(false);
  }
}

bool ts_udp_source_2::start_w_ports(const std::vector<std::uint16_t>& ports, const ts_udp_start_options& options) {
  // A second start replaces the sockets of the first.
  stop_networks();
  if (!options.group.empty() && options.port != 0) return start_multicast(ports, options);
  // Port 0 normally opens nothing and still succeeds, which leaves a source that is fed by other
  // means than its own sockets. A group with port 0 is not joined either.
  if (settings_.force_unicast || options.port != 0) return start_unicast(ports, options);
  return true;
}

bool ts_udp_source_2::start_multicast(const std::vector<std::uint16_t>& ports, const ts_udp_start_options& options) {
  ULVO_LOG_INFO(log_module::general) << "ts_udp_source_2::start_w_ports - stream=" << get_id()
                                     << " starting multicast network. listening to:" << options.group << ':'
                                     << options.port;
  // The receive headroom makes datagrams land where the output wants its stream to begin, so a
  // header can be written in front without moving the data.
  multicast_network_ = std::make_shared<MulticastNetwork>(
      io_, multicast_network_settings{.handler = handler_reference(),
                                      .pool = get_source_buffers(),
                                      .receive_headroom = output_.packer().output_headroom(),
                                      .source_filter = settings_.multicast_source_filter,
                                      .pending_reads = in_order.pending_reads});
  multicast_network_->set_receive_buffer_size(options.receive_buffer_bytes);
  return multicast_network_->start({.group = options.group,
                                    .source = options.source_address,
                                    .local_ip = options.local_interface,
                                    .nic = options.device,
                                    .buffer_size = static_cast<std::int32_t>(mtu_)},
                                   ports);
}

bool ts_udp_source_2::start_unicast(const std::vector<std::uint16_t>& ports, const ts_udp_start_options& options) {
  ULVO_LOG_INFO(log_module::general) << "ts_udp_source_2::start_w_ports - stream=" << get_id()
                                     << " starting network. listening to :" << options.local_interface << ':'
                                     << options.port;
  const udp_network_settings settings{.pool = get_source_buffers(),
                                      .accept_handler = handler_reference(),
                                      .receive_headroom = output_.packer().output_headroom(),
                                      .fallback_buffer_bytes = effective_mtu()};
  // The polled network would run its handlers on the reader's context while the rest of the source
  // uses io_, so a mismatch is refused before any socket is made.
  if (options.reader != nullptr && &options.reader->io_context() != &io_) {
    ULVO_LOG_ERROR(log_module::general)
        << "ts_udp_source_2::start_w_ports - the reader runs another I/O context. stream=" << get_id();
    return false;
  }
  network_ = options.reader != nullptr ? std::make_shared<UDPNetworkPolled>(*options.reader, settings)
                                       : std::make_shared<UDPNetwork>(io_, settings);
  network_->set_receive_buffer_size(options.receive_buffer_bytes);
  // Runs before the ports are opened, so that its settings are in place for the first datagram.
  prepare_network(*network_);
  // One result per port, in the order of listening_ports.
  const std::vector<bool> opened =
      network_->start_ports_remote({.local_ip = options.local_interface, .device = options.device}, ports, in_order);
  if (network_->is_running()) network_->register_receive_poll();
  // RIST does without its further ports.
  return is_rist(get_source_type()) ? opened.front() : std::all_of(opened.begin(), opened.end(), std::identity());
}

bool ts_udp_source_2::stop() {
  // The networks may hold the last references. Null in the destructor.
  const auto keep_alive = weak_from_this().lock();
  ULVO_LOG_INFO(log_module::general) << "ts_udp_source_2::stop() - stream=" << get_id();
  // Declared after keep_alive, so it is destroyed first: the mutex is part of the source and must
  // outlive its lock.
  std::unique_lock lock(source_lock());
  stop_networks();
  set_data_handler(nullptr);
  set_status(connection_state::offline);
  // Fetched under the lock but stopped after it is released. The smoother's thread may be inside a
  // handler that wants this lock, and waiting for it here would then never end.
  const auto smoother = output_.smoother();
  lock.unlock();
  if (smoother) smoother->stop();
  return true;
}

void ts_udp_source_2::stop_networks() {
  // Cleared first, so that a datagram still on its way is refused once it gets the lock.
  receiving_ = false;
  // The member is emptied before stop is called, so a repeated call finds nothing left to do.
  if (const auto unicast = std::exchange(network_, nullptr)) unicast->stop();
  if (const auto multicast = std::exchange(multicast_network_, nullptr)) {
    multicast->stop();
    // The handler shares ownership of the source, so letting go of it keeps the network from
    // holding the source alive.
    multicast->setHandler(nullptr);
  }
}

void ts_udp_source_2::set_error_if_idle(data_error error) {
  // A source that is not offline keeps the error it shows.
  if (get_status() == connection_state::offline) set_error(error);
}

// Shares ownership with the source but points at its handler base, so a network that holds it
// keeps the source alive.
std::shared_ptr<UDPNetworkHandler> ts_udp_source_2::handler_reference() { return {shared_from_this(), this}; }

// Receiving

bool ts_udp_source_2::handleReceive(const received_datagram& datagram) {
  ULVO_LOG_DEBUG(log_module::packets) << "ts_udp_source_2::handleReceive - prev_from=" << sender().endpoint
                                      << " from=" << datagram.sender << " stream=" << get_id()
                                      << " socket=" << datagram.socket_index;
  // Socket errors end here, before the lock and the counters.
  if (datagram.error) {
    ULVO_LOG_ERROR(log_module::general) << "ts_udp_source_2::handleReceive - ERROR = " << datagram.error.message()
                                        << " stream=" << get_id();
    return false;
  }

  const std::lock_guard lock(source_lock());
  if (!receiving_) return false;
  const std::int64_t now = now_ms();
  // Parity may come from another port of the sender, so only the media socket is watched;
  // otherwise media and parity would look like two senders taking turns. A new sender has its own
  // clock, so the timing starts afresh.
  if (datagram.socket_index == media_socket && senders_.note_datagram(datagram.sender, now)) timing_.reset_clock();
  // Counted before the size check, so datagrams that are too large show up in the totals.
  ++counters().packets;
  counters().bytes += datagram.wire_bytes;

  if (!fits_mtu(datagram)) {
    ULVO_LOG_WARNING(log_module::general)
        << "ts_udp_source_2::handleReceive - discarding too large packet. size=" << datagram.buffer.size()
        << " stream=" << get_id() << " mtu=" << mtu_ << " from=" << datagram.sender;
    return false;
  }
  return handlePacket({.buffer = datagram.buffer,
                       .sender = datagram.sender,
                       .origin = datagram.sender,
                       .arrival_90khz = datagram.arrival_90khz,
                       .arrival_ms = now});
}

bool ts_udp_source_2::fits_mtu(const received_datagram& datagram) const {
  // An IPv4 address mapped into IPv6 counts as IPv4. With an MTU of 1500, up to 1472 bytes of
  // payload pass over IPv4 and 1432 over IPv6.
  const std::uint32_t overhead = without_mapping(datagram.sender.address()).is_v6() ? ipv6_overhead : ipv4_overhead;
  return datagram.buffer.size() + overhead <= effective_mtu();
}

bool ts_udp_source_2::handlePacket(const input_datagram& datagram) {
  if (settings_.mode == ts_udp_mode::udp) return handle_plain_datagram(datagram);
  const std::optional<RTP_header> header = check_rtp(datagram);
  // A packet that fails the check is dropped, but the datagram still counts as handled.
  if (!header) return true;
  if (is_fec_packet(*header)) {
    // Parity does not go through the sender gate, which judges media packets; admits_parity
    // decides on it.
    if (admits_parity(datagram)) accept_rtp(datagram, *header, false);
    return true;
  }
  for (const input_datagram& admitted : admit_sender(datagram, *header)) {
    // The gate may return none, one or several packets, and not necessarily this one, so each
    // header is read again from its own buffer.
    accept_rtp(admitted, RTP_header(admitted.buffer.bytes()), false);
  }
  return true;
}

bool ts_udp_source_2::handle_plain_datagram(const input_datagram& datagram) {
  const std::optional<std::uint32_t>& arrival = datagram.arrival_90khz;
  packet_times times{.packet_time = arrival};
  if (timing_.dejitters() && arrival) {
    // With no sender timestamp in plain UDP, the arrival time serves both as the packet's clock
    // and as its arrival. The sample goes in before the send time is asked for, so this packet
    // already counts.
    timing_.put_clock_sample(*arrival, arrival);
    times.increasing_send_time = timing_.get_dejittered_time_to_send(*arrival);
  } else {
    timing_.update_ipg(arrival);
  }
  return filter_ready_packet(datagram.buffer, times);
}

std::optional<RTP_header> ts_udp_source_2::check_rtp(const input_datagram& datagram) {
  return checker_.check(datagram.buffer.bytes(), datagram.arrival_ms);
}

std::span<const input_datagram> ts_udp_source_2::admit_sender(const input_datagram& datagram,
                                                              const RTP_header& header) {
  const std::span<const input_datagram> admitted = gate_.admit(datagram, header, get_latency());
  // Tells of the admit call just made, so it has to be read before the next one.
  if (gate_.last_change() == rtp_sender_gate::change::none) return admitted;
  const bool taken = gate_.last_change() == rtp_sender_gate::change::taken;
  ULVO_LOG_INFO(log_module::general) << "ts_udp_source_2::handleReceive - " << (taken ? "following" : "sender moved to")
                                     << " sender=" << datagram.origin << " ssrc=0x" << std::hex << header.ssrc
                                     << std::dec << " stream=" << get_id();
  if (taken) {
    on_sender_taken(datagram.origin);
  } else {
    // note_datagram has already raised a collision for this same datagram, because the address
    // differed. The gate knows it to be the same stream, so the error is withdrawn.
    senders_.note_move();
    on_sender_moved(datagram.origin);
  }
  return admitted;
}

void ts_udp_source_2::accept_rtp(const input_datagram& datagram, const RTP_header& header, bool already_ordered) {
  const std::optional<std::uint32_t>& arrival = datagram.arrival_90khz;
  rtp_.watch_for_fec(header, datagram.arrival_ms);
  if (!is_fec_packet(header) && !is_rist(get_source_type())) {
    // The sender's timestamp is used when the settings ask for it or when there is no arrival
    // time. Parity is left out, as its timestamps do not follow the media, and RIST keeps its own
    // time.
    timing_.put_clock_sample(arrival && !settings_.rtp_timestamp_clock ? *arrival : header.timestamp, arrival);
  }

  // Payload types other than transport stream, parity among them, skip the reorder heap, as do
  // packets that the caller has already put in order.
  if (already_ordered || header.payload_type != rtp_payload_type_mp2t) {
    rtp_.pass(datagram.buffer, arrival);
  } else {
    rtp_.reorder(datagram.buffer, arrival);
  }
}

std::unique_ptr<pro_mpeg_receiver_fec> ts_udp_source_2::make_fec_receiver() {
  return std::make_unique<pro_mpeg_receiver_fec>(output_.packer().output_headroom(), mtu_);
}

bool ts_udp_source_2::filter_rtp_packet(const buffer_ptr& packet, std::optional<std::uint32_t> packet_time) {
  packet_times times{.packet_time = packet_time};
  // Has to be the same clock that accept_rtp fed to the timing, or the send time would be worked
  // out from unrelated numbers.
  const auto clock_time = settings_.rtp_timestamp_clock ? rtp_get_timestamp(packet.bytes()) : packet_time;
  if (timing_.dejitters() && clock_time) times.increasing_send_time = timing_.get_dejittered_time_to_send(*clock_time);
  if (settings_.rtp_passthrough) return filter_ready_packet(packet, times);

  // An unreadable header counts as filling the whole packet, so the next test rejects it. In a
  // packet of 1328 bytes with a 12-byte header, 1316 bytes of stream remain.
  const std::uint32_t header_size = rtp_header_size(packet.bytes()).value_or(packet.size());
  // A packet that FEC has rebuilt from a stranger's parity was never checked.
  if (header_size >= packet.size() || !is_ts_payload(packet.bytes().subspan(header_size))) {
    ULVO_LOG_WARNING(log_module::packets) << "ts_udp_source_2::filter_rtp_packet, bad rtp header size " << header_size
                                          << " payload=" << packet.size() << " id=" << get_id() << " this=" << this;
    return false;
  }
  buffer_ptr stream = packet;
  // Only this handle moves; the caller's packet still starts at its RTP header. The skipped header
  // becomes extra headroom.
  stream.set_offset(packet.offset() + header_size);
  return filter_ready_packet(stream, times);
}

bool ts_udp_source_2::filter_ready_packet(const buffer_ptr& stream, const packet_times& times) {
  const byte_counters& totals = settings_.counters;
  // Either total may be absent. The choice follows the last sender on the media port, and the size
  // is without the RTP header unless that is passed through.
  if (const auto& total = senders_.is_private() ? totals.private_peers : totals.public_peers) *total += stream.size();

  // A packet that keeps its RTP header can be neither regrouped nor split.
  if (settings_.rtp_passthrough && (output_.aggregates() || stream.capacity() > buffer_bytes || mtu_ > buffer_bytes)) {
    // put_received would have done this, but the refusal returns before it.
    meter_.start_once();
    set_error(data_error::not_supported);
    return false;
  }
  return output_.put_received(stream, times);
}

// Queries

source_type ts_udp_source_2::get_source_type() const {
  // RTP with parity also reports rtp. This class never reports a RIST type, so the RIST branches
  // above apply only where a derived class answers differently.
  return settings_.mode == ts_udp_mode::udp ? source_type::udp : source_type::rtp;
}

std::string ts_udp_source_2::get_remote_address() const {
  // Gives "address:port", or the port alone while no address is known, followed by "@interface" if
  // a particular one is set.
  const std::string address = ts_udp_source_2::get_local_address();
  return with_local_interface((address.empty() ? "" : address + ':') + std::to_string(get_local_port()));
}

std::string ts_udp_source_2::get_local_address() const {
  const std::string group = get_binding().group;
  // The multicast group comes first, then the last sender's address; the result is empty when
  // there is neither.
  return group.empty() && sender().known ? sender_address() : group;
}

std::string ts_udp_source_2::sender_address() const { return without_mapping(sender().endpoint.address()).to_string(); }

std::string ts_udp_source_2::with_local_interface(std::string text) const {
  const std::string local = get_local_nic();
  // The wildcard addresses name no particular interface, so they are left out.
  if (!local.empty() && local != "0.0.0.0" && local != "::") text += '@' + local;
  return text;
}

// Statistics

std::optional<source_statistics> ts_udp_source_2::get_statistics() {
  // The caller may hold a lock that a handler of ours is waiting for. So this waits only briefly for the source's own
  // thread, and then makes do with the last figures.
  constexpr int max_wait_ms = 250;
  std::unique_lock lock(source_lock(), std::defer_lock);
  // Tries before each sleep, so a free lock costs no wait. After 250 sleeps of 1 ms it gives up,
  // and the stored figures are returned.
  for (int waited_ms = 0; !lock.try_lock() && waited_ms < max_wait_ms; ++waited_ms) sleep_ms(1);
  if (lock) last_statistics_.store(measure_statistics());
  return last_statistics_.load();
}

source_statistics ts_udp_source_2::measure_statistics() {
  // Reads the meter, the timing and the FEC counters together, so the caller must hold the lock.
  return meter_.measure(timing_.jitter_ms(), rtp_.fec_statistics());
}

bool ts_udp_source_2::reset_statistics() {
  const std::lock_guard lock(source_lock());
  meter_.reset();
  rtp_.reset_fec_statistics();
  timing_.clear_gaps();
  // Stored at once, so that a get_statistics call that fails to get the lock does not bring back
  // the figures from before the reset.
  last_statistics_.store(measure_statistics());
  mark_started();
  return true;
}

std::uint64_t ts_udp_source_2::fec_packets_received() const {
  const pro_mpeg_statistics* fec = rtp_.fec_statistics();
  // The receiver exists only while parity arrives, so the count falls back to 0 when the sender
  // stops sending it.
  return fec ? fec->fec_packets : 0;
}

std::uint64_t ts_udp_source_2::get_stray_packets() const {
  const std::lock_guard lock(source_lock());
  return gate_.dropped();
}

std::uint64_t ts_udp_source_2::get_restarts() const {
  const std::lock_guard lock(source_lock());
  return meter_.counters().restarts;
}

ipg_summary ts_udp_source_2::get_ipg() {
  const std::lock_guard lock(source_lock());
  return timing_.get_ipg();
}

ipg_histogram ts_udp_source_2::get_ipg_histogram() const {
  const std::lock_guard lock(source_lock());
  // Returned by value, so the copy is finished before the lock is released.
  return timing_.gaps();
}

}  // namespace ulvo
