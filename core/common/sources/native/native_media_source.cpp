/*
 * Takes a network stream from raw packet to owner. receive_media checks each packet, lets it drive
 * the clock, statistics and jitter estimate, and puts it into the qos chain, which hands packets
 * back through qos_packet_ready. There the decoder splits them into pieces, which go to the owner
 * or to a program of the multiplex. Between packets a timer runs check_qos_buffers, so that the
 * chain can release what has come due. init_qos must run first for any of this; without a chain,
 * packets go straight to qos_packet_ready. The flag stopped_ ends both delivery and the timer
 * cycle.
 */
#include "sources/native/native_media_source.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "sources/native/delivery_fixups.h"
#include "sources/native/qos_plan.h"
#include "wire/packet_header.h"

namespace ulvo {
namespace {

using namespace std::chrono_literals;

constexpr auto first_qos_service_delay = 100ms;
constexpr auto qos_service_interval = 20ms;
constexpr auto fast_qos_service_interval = 1ms;

constexpr std::uint32_t max_raw_pool_packet_rate = 949;  // 10 Mbit/s; the pool grows when that is too little.
constexpr std::int64_t send_margin = 2 * ticks_90khz_per_ms;
constexpr std::uint64_t max_unpublished_bytes = 16384;
// Reported in place of a flow control value as long as the stream has shown none.
constexpr std::uint8_t no_flow_control = 0xFF;

bool is_parity(packet_type type) { return type == packet_type::fec_16bit || type == packet_type::fec_8bit; }

bool is_stream_data(packet_type type) {
  return live_header_type_is_V_e_p(type) || type == packet_type::progressive_data;
}

void log_manual_cipher(std::string_view operation, bool installed, std::string_view type, const std::string& id) {
  ULVO_LOG(installed ? log_level::info : log_level::error, log_module::general)
      << "network_source::" << operation << (installed ? " - set " : " - failed to set ") << type << " decryption on "
      << id;
}

}  // namespace

// The timer, the decoder and the statistics receive *this before the object is complete, so their
// constructors must not call back into it.
native_media_source::native_media_source(asio::io_context& io, const network_source_settings& settings)
    : data_source(
          {.name = settings.name, .source_index = settings.source_index, .pmt_fix_enabled = settings.pmt_fix_enabled}),
      io_(io),
      settings_(settings),
      qos_timer_(io, *this),
      jitter_(settings.name),
      decoder_(*this),
      statistics_(*this) {
  ULVO_LOG_INFO(log_module::general) << "network_source::network_source id = " << get_id();
  clear_start_time();
}

native_media_source::~native_media_source() {
  ULVO_LOG_INFO(log_module::general) << "network_source::~network_source id = " << get_id()
                                     << " compression_errors=" << decoder_.compression_errors()
                                     << " out_of_mem_errors=" << decoder_.out_of_memory_errors();
}

// Setting up

bool native_media_source::init_qos(const qos_setup& setup) {
  const std::lock_guard lock(source_lock());
  ULVO_LOG_INFO(log_module::general) << "network_source::init_qos id = " << get_id() << " ssrc=" << ssrc_
                                     << " max_packet_rate=" << setup.max_packet_rate << " expected_sequence="
                                     << (setup.expected_sequence ? std::int64_t{*setup.expected_sequence} : -1);
  if (setup.make_raw_pool) {
    // The chunk size follows the packet rate, within limits: a rate of 500 gives 1000 buffers per
    // chunk, 5000 is cut to 949 and gives 1898, and 0 is raised to 1 and gives 2.
    set_raw_buffers(std::make_shared<chunked_buffer_pool>(
        buffer_pool_settings{.buffer_size = buffer_bytes,
                             .buffers_per_chunk = std::clamp(setup.max_packet_rate, 1U, max_raw_pool_packet_rate) * 2,
                             .name = "raw_" + get_id(),
                             .single_threaded = true}));
  }
  set_max_packet_rate(static_cast<std::int32_t>(setup.max_packet_rate));
  set_latency(setup.params.max_latency);
  set_progressive(setup.progressive);
  statistics_.edit_current([&](source_statistics& counters) { counters.receive.latency_ms = get_latency(); });
  jitter_.start(setup.max_packet_rate);

  // A repeated call keeps the chain object and only resets it, whereas the clock is built anew.
  // Later code tests qos_ alone before it uses clock_, so the two have to exist together.
  if (qos_) {
    qos_->reset();
  } else {
    qos_ = std::make_shared<qos_filter>(this);
  }
  clock_.emplace(this);
  // On failure the source's error is already set, and the service timer is not armed by this call.
  if (!configure_qos(setup)) return false;

  delays_.set_range(get_latency());
  expect_sequence(setup.expected_sequence);
  // Only the first service is armed here; from then on check_qos_buffers arms the next one each
  // time it runs.
  qos_timer_.arm(first_qos_service_delay, [this] { check_qos_buffers(); });
  return true;
}

bool native_media_source::configure_qos(const qos_setup& setup) {
  const std::optional<bool> high_bitrate = choose_high_bitrate(*this, setup, options_);
  if (!high_bitrate) {
    set_error(data_error::bitrate_times_latency_too_high);
    return false;
  }
  qos_settings chain = basic_qos_settings(*this, setup, options_, settings_.max_datagram);
  chain.recovery.high_bitrate = *high_bitrate;
  qos_->configure(this, chain);
  return true;
}

void native_media_source::change_qos(std::uint32_t max_packet_rate, std::int32_t latency_ms, std::optional<bool> arq,
                                     bool adaptive) {
  const std::lock_guard lock(source_lock());
  ULVO_LOG_INFO(log_module::general) << "network_source::change_qos id = " << get_id() << " ssrc=" << ssrc_
                                     << " max_packet_rate=" << max_packet_rate << " lantency=" << latency_ms;
  set_max_packet_rate(static_cast<std::int32_t>(max_packet_rate));
  // A latency of zero or less means no change. The chain and the delay range below then get the
  // latency that was already in force.
  if (latency_ms > 0) {
    set_latency(latency_ms);
    statistics_.edit_current([&](source_statistics& counters) { counters.receive.latency_ms = latency_ms; });
  }
  jitter_.set_packet_rate(max_packet_rate);
  if (qos_) qos_->change_qos(max_packet_rate, get_latency(), arq, adaptive);
  delays_.set_range(get_latency());
}

void native_media_source::set_skip_fec_wait(bool skip) {
  const std::lock_guard lock(source_lock());
  if (qos_) qos_->set_skip_fec_wait(skip);
}

void native_media_source::set_tick_delivery(bool on) {
  const std::lock_guard lock(source_lock());
  options_.tick_delivery = on;
}

bool native_media_source::set_manual_decryption(std::string_view type, std::string_view key_hex) {
  const std::lock_guard lock(source_lock());
  auto cipher = encryption::create(type, key_hex);
  // This has to be noted before the move, after which the pointer no longer tells whether a cipher
  // was created.
  const bool installed = cipher != nullptr;
  decoder_.set_decryption(std::move(cipher));
  log_manual_cipher("set_manual_decryption", installed, type, get_id());
  // Success clears the standing error; a key that gives no cipher leaves the error as it was.
  if (installed) set_error(data_error::none);
  return installed;
}

// Works like set_manual_decryption, but leaves the source's error state alone in either case.
bool native_media_source::set_manual_encryption(std::string_view type, std::string_view key_hex) {
  const std::lock_guard lock(source_lock());
  auto cipher = encryption::create(type, key_hex);
  const bool installed = cipher != nullptr;
  decoder_.set_encryption(std::move(cipher));
  log_manual_cipher("set_manual_encryption", installed, type, get_id());
  return installed;
}

bool native_media_source::start_media(std::optional<std::uint32_t> multiplex_count) {
  // The exchange tests and clears the flag in one step, so of two concurrent callers only one gets
  // past it. A source that is already running keeps its multiplex count and its decoder state.
  if (!stopped_.exchange(false)) return false;
  programs_.expect(multiplex_count);
  decoder_.forget_encrypted_seen();
  return true;
}

bool native_media_source::stop_media() {
  qos_timer_.cancel();
  // The last figures are read from the chain, so this has to happen before drop_qos.
  refresh_stats();
  drop_qos();
  programs_.stop_all();
  set_source_description(std::nullopt);
  // The steps above run on every call, but the result is true only when the source was running
  // until now.
  return !stopped_.exchange(true);
}

// Prepares for a stream that starts afresh while the configuration stays. The transit samples are
// measured against the clock, so they have to go when the clock is reset. Clearing
// file_segment_lost_ lets qos_packet_ready deliver again.
void native_media_source::reset_reception() {
  file_segment_lost_ = false;
  jitter_.restart();
  progress_.restart();
  if (qos_) qos_->reset();
  if (clock_) clock_->reset();
}

void native_media_source::expect_sequence(std::optional<std::uint32_t> sequence) {
  if (qos_ && sequence) qos_->set_expected_put(*sequence);
}

// From the network into the chain

void native_media_source::receive_media(const buffer_ptr& packet) {
  if (!is_acceptable(packet)) return;
  const byte_span bytes = packet.bytes();
  if (bytes.size() > packet_header::size) payload_seen_ = true;
  // A multicast group says nothing about whether the server still knows us; its retransmissions do.
  if (!is_multicast_receiving() || live_packet_type_is_X_or_q(bytes)) note_activity();

  // Only data and extra packets move the clock and feed the jitter estimate. Others, such as
  // parity, enter the chain with the current stream time.
  const bool timed = helpers_.is_data_packet(bytes) || helpers_.is_extra_packet(bytes, is_progressive());
  // A packet without a timestamp goes by the one it is given here; its 0 would throw the clock out by hours.
  const std::uint32_t received = helpers_.read_timestamp(bytes, timed);
  const std::uint32_t timestamp = received != 0 ? received : packet_header::value31(bytes);
  // With a chain, even a packet that is nothing but a header goes on, since its timestamp and flow
  // control value still count. Without one it is of no use and is dropped.
  if (qos_) {
    receive_into_chain(packet, timed ? std::optional(timestamp) : std::nullopt);
  } else if (bytes.size() > packet_header::size) {
    receive_unfiltered(packet);
  }
}

bool native_media_source::is_acceptable(const buffer_ptr& packet) const {
  const byte_span bytes = packet.bytes();
  // This test has to come first, because all the later ones read fields of the header.
  if (bytes.size() < packet_header::size) {
    ULVO_LOG_ERROR(log_module::packets) << "network_source::on_message - packet fragment";
    return false;
  }
  const bool parity = is_parity(packet_header::payload_type(bytes));
  // data_seen_ is set when a packet is first put into the chain, so parity that arrives ahead of
  // any such packet is dropped.
  if (parity && !data_seen_) {
    ULVO_LOG_DEBUG(log_module::packets) << "network_source::on_message - fec before data, dropping.  m_ssrc=0x"
                                        << std::hex << ssrc_;
    return false;
  }
  if (!options_.skip_ssrc_check && !helpers_.check_ssrc(bytes, ssrc_)) {
    ULVO_LOG_WARNING(log_module::packets) << "network_source::on_message - wrong ssrc; expected=0x" << std::hex << ssrc_
                                          << " received=0x" << packet_header::ssrc(bytes);
    return false;
  }
  // A packet whose extension size can't be determined is treated as cut short. Parity and packets
  // of a bare header are exempt from this test.
  if (!parity && bytes.size() > packet_header::size && !helpers_.header_extension_size(bytes)) {
    ULVO_LOG_ERROR(log_module::packets) << "network_source::on_message - packet fragment";
    return false;
  }
  return true;
}

void native_media_source::receive_into_chain(const buffer_ptr& packet, std::optional<std::uint32_t> timestamp) {
  // put feeds the packet's timestamp to the clock, while get_stream_time only reads it. Both give
  // the stream time and the local time that the rest of this path uses.
  const clock_reading arrival = timestamp ? clock_->put(*timestamp) : clock_->get_stream_time();
  if (timestamp) statistics_.note_arrival(*timestamp, arrival.now);
  if (!handle_flow_control_packet(packet, arrival.now)) return;
  // The order of the tests matters: claim_sample uses up the sampling slot, so a packet without a
  // timestamp must not reach it.
  if (timestamp && jitter_.claim_sample(arrival.now)) update_jitter_measurement(*timestamp, arrival);
  report_first_put();

  const byte_view bytes = packet.bytes();
  // The chain is tested again because the handler called just above is outside this class, and
  // qos_ may be gone when it returns. Packets of a bare header end here, having done their part
  // for the clock and flow control.
  if (!qos_ || bytes.size() == packet_header::size) return;
  if ((is_progressive() || options_.large_packets) && helpers_.wants_pass_through(bytes)) {
    qos_->set_reorder_pass_through();
  }
  if (packet_header::payload_type(bytes) != packet_type::clock) handle_network_packet(packet, arrival);
}

// Without a chain there is neither a sequence number nor an earlier stamp to pass on, so each
// packet goes out under sequence 0. The statistics count packets of every type, including those
// that aren't delivered.
void native_media_source::receive_unfiltered(const buffer_ptr& packet) {
  report_first_put();
  if (is_stream_data(packet_header::payload_type(packet.bytes()))) qos_packet_ready(packet, 0, no_previous_stamp);
  statistics_.note_unfiltered(packet.size());
}

void native_media_source::report_first_put() {
  data_source_data_handler* handler = data_handler();
  // Without a handler the flag stays unset, so one that is attached later still gets the report.
  // The flag is set before the call, so a handler that leads back here is not called twice.
  if (first_put_reported_ || handler == nullptr) return;
  first_put_reported_ = true;
  handler->on_data_source_first_put();
}

void native_media_source::handle_network_packet(const buffer_ptr& packet, const clock_reading& arrival) {
  data_seen_ = true;
  // The local copy keeps the chain alive until put returns, even if a callback made during put
  // lets go of qos_.
  const auto chain = qos_;
  if (!chain) return;
  // qos_packet_ready raises this count for each packet that it accepts, so an unchanged count
  // after put shows that nothing came out.
  const std::uint64_t released_before = received_count_;
  chain->put(packet, arrival.stream_time, arrival.now);
  // Behind a gap the chain releases nothing, while what it released before comes due in the owner's delay line. The
  // tick lets the owner hand that out now, and not only at the next service of the chain, up to 20 ms later.
  if (received_count_ == released_before) deliver_tick();
}

bool native_media_source::handle_flow_control_packet(const buffer_ptr& packet, std::int64_t now) {
  const packet_type type = packet_header::payload_type(packet.bytes());
  if (!is_stream_data(type) && !live_header_type_is_X_or_q(type)) return true;
  const auto value = helpers_.flow_control_value(packet.bytes(), is_progressive(), options_.large_packets);
  // The first value differs from the empty flow_control_ and so starts a round as well. After
  // that, only a changed value does.
  if (value && value != flow_control_) update_flowcontrol(*value, now);
  return true;
}

void native_media_source::update_flowcontrol(std::uint8_t value, std::int64_t now) {
  on_new_flow_round();
  // The figures of the ending round are collected before restart begins the new one.
  refresh_stats();
  statistics_.restart(now);
  ULVO_LOG_DEBUG(log_module::packets) << "network_source::update_flowcontrol - " << get_id()
                                      << " flowcontrol=" << int{value}
                                      << " old=" << (flow_control_ ? int{*flow_control_} : -1)
                                      << " ts=" << statistics_.highest_timestamp();
  flow_control_ = value;
}

void native_media_source::update_jitter_measurement(std::uint32_t timestamp, const clock_reading& arrival) {
  // The transit is how far the stream time is ahead of the packet's own stamp. At a stream time of
  // 100900, a stamp of 100000 gives 900 ticks, or 10 ms.
  const std::int32_t transit = stamp_distance(arrival.stream_time, timestamp);
  statistics_.note_transit(transit);
  const remote_statistics remote = statistics_.remote();
  const jitter_update update = jitter_.add({.transit = transit, .timestamp = timestamp, .now = arrival.now}, remote);
  // The peak is passed on even when the jitter is unchanged, so this has to come before the early
  // return.
  if (update.peak_delay) qos_->update_jitter(*update.peak_delay);
  if (!update.jitter_changed) return;
  // The slower of the two paces wins: if congestion asks for 1000 ms and the round trip for 80 ms,
  // the interval becomes 1000 ms.
  set_retransmission_interval(
      std::max(jitter_.congestion_interval_ms(remote), jitter_.round_trip_interval_ms(remote, options_.large_packets)),
      jitter_.one_way_delay_ms());
}

void native_media_source::apply_round_trip() {
  // Congestion is left out here; it counts again when update_jitter_measurement next sees the
  // jitter change.
  set_retransmission_interval(jitter_.round_trip_interval_ms(statistics_.remote(), options_.large_packets),
                              jitter_.one_way_delay_ms());
}

void native_media_source::set_retransmission_interval(std::uint32_t interval_ms, std::uint32_t delay_ms) {
  if (qos_) qos_->set_retransmission_interval(interval_ms, delay_ms);
}

// Between packets

void native_media_source::check_qos_buffers() {
  const std::lock_guard lock(source_lock());
  // Returning without arming the timer ends the service cycle of a stopped source.
  if (stopped_) return;
  if (const auto last = progress_.take_passed_last()) report_last_packet(*last);
  serve_qos_chain();
  deliver_tick();
  // The flag is set inside callbacks but acted on here, once the chain has returned from its work.
  // This path doesn't arm the next service.
  if (file_segment_lost_) {
    ULVO_LOG_ERROR(log_module::general) << "network_source::check_qos_buffers - a segment of the file is lost; id="
                                        << get_id();
    return on_file_segment_lost();
  }
  schedule_qos_service();
}

void native_media_source::release_backlog() {
  const std::lock_guard lock(source_lock());
  const auto chain = qos_;
  if (stopped_ || !chain) return;
  const clock_reading time = clock_->get_stream_time();
  // Unlike the regular service, this sends no tick and leaves the timer as it is.
  chain->release_all(time.stream_time, time.now);
}

void native_media_source::serve_qos_chain() {
  if (const auto chain = qos_) {
    const clock_reading time = clock_->get_stream_time();
    // The empty packet carries no data, only the current time, by which the chain can release
    // packets whose wait is over.
    chain->put({}, time.stream_time, time.now);
  }
}

void native_media_source::deliver_tick() {
  // A tick is a delivery without packet or payload, so the receiver has to tell it from data by
  // that and not by its sequence of 0.
  if (options_.tick_delivery && !stopped_) deliver_data({.sequence = 0});
}

void native_media_source::schedule_qos_service() {
  qos_timer_.arm(settings_.fast_service ? fast_qos_service_interval : qos_service_interval,
                 [this] { check_qos_buffers(); });
}

// From the chain to the owner

bool native_media_source::qos_packet_ready(const buffer_ptr& packet, std::uint32_t sequence,
                                           std::uint32_t previous_stamp) {
  // The packet is dropped but reported as taken, since false stands for a delivery that was
  // refused.
  if (stopped_ || data_handler() == nullptr) return true;
  ++received_count_;
  const std::uint32_t timestamp = packet_header::value31(packet.bytes());
  const auto describe = [&](std::ostream& line) -> std::ostream& {
    return line << " sequence=" << sequence << " pt=" << static_cast<int>(packet_header::payload_type(packet.bytes()))
                << " timestamp=" << timestamp << " id=" << get_id() << " released=" << statistics_.released_count()
                << " recieved=" << received_count_;
  };
  if (log_is_debug(log_module::general)) {
    describe(LogWriter(log_level::debug, log_module::general).stream() << "network_source::qos_packet_ready -");
  }

  // After a loss nothing more is delivered until reset_reception clears the flag; the packets
  // count as taken, so the chain keeps moving.
  if (file_segment_lost_) return true;
  // A file's segment has a place only where segments go out under theirs. Under a count, the segment that follows a
  // gap would take the place of the one lost, and a repair that comes after it would have none.
  if (options_.large_packets && !is_progressive() && !progress_.places_segments() && progress_.has_begun() &&
      (progress_.is_behind(sequence) || (packet.flag_a() && !packet.flag_b()))) {
    ULVO_LOG_WARNING(log_module::general) << "network_source::qos_packet_ready - a segment without a place is lost;"
                                          << " sequence=" << sequence << " id=" << get_id();
    file_segment_lost_ = true;
    return true;
  }
  decoded_packet decoded = decoder_.decode(
      packet, sequence, previous_stamp == no_previous_stamp ? std::nullopt : std::optional(previous_stamp));
  // A packet that yields no pieces also counts as taken, but it is not entered as a release and
  // doesn't advance progress_.
  if (decoded.pieces.empty()) return true;
  if (settings_.pid_stats_enabled) {
    for (const packet_piece& piece : decoded.pieces) {
      pid_stats_.on_packet_for_pid_stats(piece.timestamp, piece.payload.bytes());
    }
  }
  if (options_.stop_on_drop && packet.flag_a()) stop_on_drop(sequence);

  const send_times times = measure_release(timestamp);
  if (!deliver_pieces(decoded, sequence, times)) {
    if (log_enabled(log_level::warning, log_module::packets)) {
      describe(LogWriter(log_level::warning, log_module::packets).stream()
               << "network_source::qos_packet_ready - deliver data" << (decoded.pieces.size() > 1 ? "(2)" : "")
               << " failed.")
          << " time=" << times.delay / ticks_90khz_per_ms;
    }
    return false;
  }

  // This point is reached only when no piece was refused. A refused packet is not counted until a
  // later call gets it through.
  statistics_.note_release();
  if (progress_.note_packet(sequence)) report_last_packet(sequence);
  return true;
}

// The owner knows live packets only by the numbers that they were delivered under.
void native_media_source::report_last_packet(std::uint32_t wire_sequence) {
  if (data_source_data_handler* handler = data_handler()) {
    // The choice between the two numbers has to match the one in deliver_pieces, or the owner
    // would be told of a number it never received.
    handler->on_data_source_last_sequence(is_progressive() ? wire_sequence : progress_.last_output_sequence());
  }
}

native_media_source::send_times native_media_source::measure_release(std::uint32_t timestamp) {
  // Without a chain there is no stream clock to measure against, so both send times are the
  // present and the delay stays 0.
  if (!qos_) {
    const std::int64_t now = now_90khz();
    return {.increasing = now, .max = now};
  }
  const clock_reading time = clock_->get_stream_time();
  const std::int32_t delay = stamp_distance(time.stream_time, timestamp);
  delays_.add(delay / ticks_90khz_per_ms);
  jitter_.note_release_delay(delay);
  // Subtracting the delay gives the time at which the packet would have left without any wait; the
  // margin and a latency are then added. For now = 1000000, a delay of 9000 and a current latency
  // of 45000 ticks, the increasing time is 1000000 - 9000 + 180 + 45000 = 1036180.
  const std::int64_t undelayed = time.now - delay + send_margin;
  return {.increasing = undelayed + qos_->current_latency(), .max = undelayed + qos_->output_latency(), .delay = delay};
}

bool native_media_source::deliver_pieces(decoded_packet& decoded, std::uint32_t sequence, const send_times& times) {
  const auto program = programs_.is_multiplexed() ? programs_.find(decoded.program_index) : nullptr;
  // The packet is ignored but reported as taken, because its program may simply not have been
  // announced yet and a refusal would be logged as a failed delivery.
  if (programs_.is_multiplexed() && !program) {
    ULVO_LOG_DEBUG(log_module::general)
        << "network_source::qos_packet_ready - missing or invalid multiplex index, ignoring";
    return true;
  }

  // A packet that was refused halfway resumes at the first piece not yet taken: if piece 1 of
  // three was refused, the next call starts at 1 and piece 0 isn't sent twice. stopped_ is tested
  // each time, because a delivery can lead to a stop.
  for (std::size_t i = progress_.pieces_taken(sequence); i < decoded.pieces.size() && !stopped_; ++i) {
    packet_piece& piece = decoded.pieces[i];
    // The marker goes on the last piece alone: of three pieces, only the one with i = 2 carries
    // it.
    const delivery data{.packet = std::move(piece.packet),
                        .payload = std::move(piece.payload),
                        .sequence = is_progressive() ? sequence : progress_.output_sequence(sequence),
                        .timestamp = piece.timestamp,
                        .marker = decoded.marker && i + 1 == decoded.pieces.size(),
                        .increasing_send_time = times.increasing + piece.send_delay,
                        .max_send_time = times.max + piece.send_delay};
    if (!(program ? program->deliver_packet(data) : deliver_data(data))) return false;
    // This must follow a successful delivery; noting a piece earlier would make the next attempt
    // skip one that was refused.
    progress_.note_piece(sequence);
  }
  return true;
}

void native_media_source::on_repair_given_up(std::uint32_t sequence) {
  ULVO_LOG_WARNING(log_module::general) << "network_source::on_repair_given_up - sequence=" << sequence
                                        << " id=" << get_id();
  // The loss is only noted here. The next check_qos_buffers acts on it, and until then
  // qos_packet_ready discards what the chain releases.
  file_segment_lost_ = true;
}

void native_media_source::deliver_null_datagram() {
  if (stopped_) return;
  // The result is ignored: a null datagram is not offered again, and it counts as a release even
  // if the owner refuses it.
  deliver_data(null_datagram());
  statistics_.note_release();
}

bool native_media_source::deliver_data(const delivery& data) {
  if (!needs_fixups(*this, data)) return data_source::deliver_data(data);
  bool all_taken = true;
  // The &= has no short circuit, so the remaining packets are still delivered after one is
  // refused, and the result is false if any was.
  for (const delivery& each : apply_fixups(*this, data)) all_taken &= data_source::deliver_data(each);
  return all_taken;
}

// Statistics

void native_media_source::add_delivered_bytes(std::uint32_t count) {
  data_source::add_delivered_bytes(count);
  // The shared total is updated in batches, not for each packet: 16384 unpublished bytes still
  // wait, and one more sends them all.
  const std::uint64_t unpublished = get_delivered_bytes() - published_bytes_;
  if (unpublished <= max_unpublished_bytes) return;
  if (const auto& total = peer_is_private_ ? settings_.counters.private_peers : settings_.counters.public_peers) {
    *total += unpublished;
  }
  // The mark advances even when there is no counter to add to, so the same bytes are never
  // considered again.
  published_bytes_ += unpublished;
}

void native_media_source::refresh_stats() { statistics_.refresh(qos_.get()); }

void native_media_source::update_stats() {
  statistics_.update(jitter_.jitter_ms(), [this] { refresh_stats(); });
}

reception_report native_media_source::make_reception_report() const {
  const source_statistics counters = statistics_.current();
  reception_report report{.receive = counters.receive, .recovery = counters.recovery, .fec = counters.fec};
  // Without a chain, the flow, the stream time and the last good sequence keep the defaults of the
  // report.
  if (qos_) {
    report.flow = flow_control_.value_or(no_flow_control);
    report.stream_time = clock_->get_stream_time().stream_time;
    report.last_good_sequence = qos_->last_good_sequence();
  }
  return report;
}

bool native_media_source::reset_statistics() {
  // One lock covers all the resets, so check_qos_buffers, which takes the same lock, can't run the
  // chain while only some of the counters are cleared.
  const std::lock_guard lock(source_lock());
  data_source::reset_statistics();
  if (qos_) qos_->reset_statistics();
  statistics_.reset();
  received_count_ = 0;
  decoder_.reset_error_counts();
  delays_.clear();
  reset_alerts();
  mark_started();
  return true;
}

void native_media_source::reset_peaks() {
  const std::lock_guard lock(source_lock());
  // Only the chain's peaks are cleared; the counters and the delay figures stay.
  if (qos_) qos_->reset_peaks();
}

}  // namespace ulvo
