/*
 * Takes in the datagrams of one member, measures them and queues them for the group's thread.
 * send_data copies a delivery into the group's memory; send_raw_data then builds a record in place
 * at the back of the queue, has mark fill it in, and only after that pushes it. mark runs the
 * classifiers, the pace and the comparator in a fixed order, since later steps read what earlier
 * ones wrote. When the comparator has gone, the candidate reports to its handler and stops itself.
 * The helpers at the end serve the release of packets, at the consumer's end of the queue.
 */
#include "failover/candidate/compound_stream_candidate.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "failover/candidate/stream_binary_comparator.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/stream_position.h"
#include "foundation/code_layout.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

// The least capacity of a queue, which also holds where there is no level to ask.
constexpr std::int64_t min_queue_packets = 100;
constexpr std::int64_t logged_record_bytes = 89;

constexpr std::string_view releasing = "compound_stream_candidate::release_packets_and_fetch_earliest_packet - ";

// Turns the level's byte figure into a count of datagrams. Without a level the wanted count is 0,
// which the clamp raises to 100.
std::size_t queue_capacity(const compound_sink_handler* level) {
  const std::int64_t wanted = level != nullptr ? level->min_queue_bytes() / datagram_bytes : 0;
  return static_cast<std::size_t>(std::clamp(wanted, min_queue_packets, max_queued_datagrams));
}

// True where an RTP header with TS behind it is found, or where the bytes are aligned TS packets
// without one.
bool looks_like_media(byte_view datagram) {
  return rtp_ts_payload_offset(datagram) != 0 || ts_is_packet_aligned(datagram);
}

}  // namespace

std::string make_component_id(std::string_view channel_name, std::string_view group_name) {
  return std::string(channel_name).append(component_id_infix).append(group_name);
}

// Without a level the latency is the largest 32-bit value. The arrival log's capacity, where there
// is a log, becomes the queue's room, so the ring can hold more than the level's measure of full.
// The TS classifier is given the address of continuity_, the same follower that mark begins and
// finishes around each record.
compound_stream_candidate::compound_stream_candidate(const candidate_settings& settings)
    : local_sink({.handler = settings.sink_handler, .id = settings.component_id, .stream = settings.channel_name}),
      level_(settings.level),
      group_(settings.group),
      latency_ms_(settings.level ? settings.level->latency_ms() : std::numeric_limits<std::int32_t>::max()),
      two_latencies_ms_(2 * latency_ms_),
      source_name_(settings.group ? settings.group->register_source_name(get_id()) : nullptr),
      queue_(queue_capacity(settings.level.get()), get_id(), settings.arrivals ? settings.arrivals->capacity() : 0),
      rtp_classifier_(get_id()),
      ts_classifier_(get_id(), &continuity_),
      arrival_log_(settings.arrivals) {
  // Both classifiers add to one counter, which start and stop raise too, so a reader need watch
  // only that one to learn that something changed.
  for (packet_classifier* classifier : classifiers()) classifier->count_changes_in(classification_changes_);
  ULVO_LOG_DEBUG(log_module::failover) << "compound_stream_candidate - allocating " << queue_.room()
                                       << " buffers, total " << queue_.room() * logged_record_bytes
                                       << " bytes, id=" << get_id();
  // The object stays usable without a level, but comparator_ stays empty, so compare returns false
  // and the first packet that is marked makes the candidate give up.
  if (!settings.level) {
    ULVO_LOG_ERROR(log_module::failover) << "compound_stream_candidate - data handler not set. id=" << get_id();
    return;
  }
  comparator_ = settings.level->comparator();
  // The id may still be missing here; compare asks the level again until it gets one.
  comparator_id_ = settings.level->get_candidate_comparator_id(get_id());
}

bool compound_stream_candidate::start() {
  start_time_ms_ = now_ms();
  // Raised after the start time is written, with release order, so that a thread that sees the new
  // count by an acquiring load also sees the new time.
  classification_changes_.fetch_add(1, std::memory_order_release);
  return local_sink::start();
}

bool compound_stream_candidate::stop() {
  start_time_ms_ = stopped;
  classification_changes_.fetch_add(1, std::memory_order_release);
  return local_sink::stop();
}

bool compound_stream_candidate::flush() {
  // Only the overflow count starts again here; queued packets stay.
  overflows_ = 0;
  return local_sink::flush();
}

ULVO_HOT std::int64_t compound_stream_candidate::running_time() const {
  // Read once into a local, so that a stop between the test and the subtraction can't turn the
  // marker value into a time.
  const std::int64_t start_time = start_time_ms_;
  return start_time == stopped ? 0 : now_ms() - start_time;
}

// The two classifiers are independent: one may still be detecting while the other has detected, so
// detecting and a method can be true together.
ULVO_HOT classification_support compound_stream_candidate::classification_mask() const {
  const detection_state rtp = rtp_classifier_.state();
  const detection_state ts_content = ts_classifier_.state();
  return {.detecting = rtp == detection_state::detecting || ts_content == detection_state::detecting,
          .rtp = rtp == detection_state::detected,
          .ts_content = ts_content == detection_state::detected};
}

// Everything is copied into the group's memory, so that the network's buffers return to their pools at once.
bool compound_stream_candidate::send_data(const delivery& data, std::uint32_t ssrc) {
  // Holds the group for the whole call, as the copies below are made in its memory. Once the group
  // has gone the delivery is refused.
  const std::shared_ptr<candidate_group> group = group_.lock();
  if (!group) return false;

  // A payload that came decoded is used as it is; otherwise the packet is decoded here. Where that
  // fails too, the packet goes on undecoded only if black box mode accepts it.
  buffer_ptr decoded = data.payload;
  if (!decoded && data.packet) decoded = decode_buffer(data.packet, ssrc).payload;
  if (!decoded && !accept_as_black_box(data.packet, ssrc)) return false;

  member_packet packet{
      .sequence = data.sequence, .delivery_word = data.timestamp, .send_time = data.increasing_send_time.value_or(0)};
  // The undecoded form is kept only where the delivery brought no payload of its own, so a black
  // box packet has this part alone.
  if (!data.payload) packet.compressed = group->copy_packet(data.packet);
  if (decoded) {
    packet.raw_data = group->copy_packet(decoded);
    if (black_box_) leave_black_box_mode_for(decoded);
  }
  return send_raw_data(std::move(packet));
}

// Accepts an undecodable packet only when it exists and carries the expected SSRC; others are
// dropped without any change of mode.
bool compound_stream_candidate::accept_as_black_box(const buffer_ptr& packet, std::uint32_t ssrc) {
  ULVO_LOG_DEBUG(log_module::failover) << "compound_stream_candidate::send_data - decode failed. component="
                                       << get_id();
  if (!packet || ssrc != expected_ssrc()) {
    ULVO_LOG_DEBUG(log_module::failover) << "compound_stream_candidate::send_data - packet ignored. source ssrc="
                                         << ssrc << " expected source ssrc=" << expected_ssrc()
                                         << " data sent=" << packet.valid();
    return false;
  }
  // The exchange returns the mode before, so entering it is logged once and not for each packet
  // that follows.
  if (!black_box_.exchange(true)) {
    ULVO_LOG_INFO(log_module::failover) << "compound_stream_candidate::send_data - queueing undecoded packet, entering "
                                           "black box stream mode. component="
                                        << get_id();
  }
  return true;
}

void compound_stream_candidate::leave_black_box_mode_for(const buffer_ptr& decoded) {
  ULVO_LOG_INFO(log_module::failover)
      << "compound_stream_candidate::send_data - queueing decoded packet, leaving black box stream mode. component="
      << get_id();
  // Decoding alone isn't enough to leave the mode: the result must also look like RTP or TS, or
  // the next packets are still queued without being classified.
  if (looks_like_media(decoded.bytes())) black_box_ = false;
}

// The member's thread is the queue's one producer, and this is its path for each packet. The
// relaxed load keeps the usual case cheap; restart_detection takes the request itself.
ULVO_HOT bool compound_stream_candidate::send_raw_data(member_packet packet) {
  if (!is_running()) return false;
  if (restart_requested_.load(std::memory_order_relaxed)) restart_detection();

  // Made in its place at the back of the queue, where there is room: a record is large, and moving it costs more
  // than all that the classifiers read of it.
  saved_buffer* const record = queue_.make_back(packet);
  // A refused packet has been left as it was, so it can still be moved on from here.
  if (record == nullptr) return send_to_full_queue(std::move(packet));
  if (!mark(*record)) {
    // The record made at the back must be pushed or discarded before the queue is used again, so
    // this comes before giving up.
    queue_.discard_made_back();
    give_up();
    return false;
  }
  if (log_is_debug(log_module::failover)) log_queueing(*record);
  queue_.push_made_back(*record);
  return true;
}

// Marks the record outside the queue, so that the classifiers, the comparator and the arrival log
// see the packet even if it is lost. enqueue then tries once more, as the consumer may have made
// room meanwhile.
bool compound_stream_candidate::send_to_full_queue(member_packet&& packet) {
  saved_buffer record(std::move(packet));
  if (!mark(record)) {
    give_up();
    return false;
  }
  enqueue(std::move(record));
  return true;
}

ULVO_HOT bool compound_stream_candidate::mark(saved_buffer& record) {
  // Counted before the packet is sure of a place, so a packet lost to a full queue leaves a gap in
  // the arrival orders.
  record.arrival_order = ++arrivals_;
  std::int64_t compared_ms = record.report_time;
  bool arrival_told = true;
  // The name was registered with the group, so the pointer is handed on only while the group
  // exists.
  if (!group_.expired()) record.source = source_name_;
  // Its classifiers go through its packets, and hand them to the continuity follower as they go.
  const bool read_packets = !black_box_;
  if (!read_packets) [[unlikely]] {
    record.marks[classification_method::none] = black_box_mark;
  } else {
    continuity_.begin(record);
    // Must come before the pacing below, which reads the TS mark set here and then replaces
    // report_time.
    rates_.count_packet(classify(record), record.report_time);
    const std::int64_t came_ms = record.report_time;
    // Records that came in the same millisecond count as one hand-over. With records at 1000,
    // 1000, 1040 and 1040, the last two both get 40, as the previous hand-over stays 1000. The
    // first record of all gets 0.
    if (came_ms != hand_over_ms_) {
      previous_hand_over_ms_ = record.arrival_order > 1 ? hand_over_ms_ : came_ms;
      hand_over_ms_ = came_ms;
    }
    // Held in one byte: a gap of 400 ms is stored as 255, and a clock that stepped back gives 0.
    record.came_after_hand_over_ms = static_cast<std::uint8_t>(
        std::clamp<std::int64_t>(came_ms - previous_hand_over_ms_, 0, std::numeric_limits<std::uint8_t>::max()));
    // A record may come without its decoded datagram, which alone carries the mark of a loss.
    const bool follows_loss = record.raw_data && record.raw_data.flag_a();
    // From here on report_time is the paced arrival, no longer the moment of the hand-over.
    record.report_time = pace_.paced_arrival(record.marks[classification_method::ts_content], came_ms, follows_loss);
    if (record.marks.is_classified_by(classification_method::ts_content)) record.run_after_ms = pace_.run_after_ms();
    // Added to report_time, this gives back the hand-over: a packet that came at 1040 and is paced
    // to 1010 was held for 30.
    record.held_ms = came_ms - record.report_time;
    held_by_ms_.store(record.held_ms, std::memory_order_relaxed);
    record.stream_lead_ms = pace_.stream_lead_ms();
    stream_lead_ms_.store(record.stream_lead_ms, std::memory_order_relaxed);
    // A separate load and store keep the maximum, which is enough as long as no other thread
    // raises it.
    if (record.stream_lead_ms > highest_stream_lead_ms_.load(std::memory_order_relaxed)) [[unlikely]]
      highest_stream_lead_ms_.store(record.stream_lead_ms, std::memory_order_relaxed);
    compared_ms = record.report_time - pace_.unplaced_stall_ms();
    // Where the thread stalled right after a loss of its own, neither a mark nor the spacing tells when the member
    // had what it handed over at once after the stall.
    arrival_told = record.time_tells_arrival() || pace_.unplaced_stall_ms() != 0;
    // The arrival log and the comparator both want the datagram's fingerprint, which reads all its bytes: once.
    // Whether it tells a place the classifier has seen, going through its packets.
    if (arrival_log_ && record.raw_data) {
      record.place_read = true;
      // The follower may already know the answer from the classifier's pass; only where it has
      // none are the bytes read again.
      const std::optional<bool> told = continuity_.tells_place();
      record.tells_place = told ? *told : ulvo::tells_place(record.raw_data.bytes());
      if (record.tells_place) {
        record.fingerprint = place_fingerprint(record.raw_data.bytes());
      } else {
        // What tells a place is no filler data; of the rest, what is more than stuffing is read here, off the group's
        // thread.
        const byte_view datagram = record.raw_data.bytes();
        // Pure stuffing is left out, so the flag marks only filler that is more than stuffing.
        record.filler_data = !is_stuffing(datagram) && is_filler_data(datagram);
      }
    }
  }
  // The comparator too measures the member's lateness by its pace: a stall is not a lasting lag.
  if (!compare(record.raw_data, compared_ms,
               record.place_read && record.tells_place ? std::optional(record.fingerprint) : std::nullopt,
               read_packets ? continuity_.starts_unit() : std::nullopt, arrival_told)) {
    // Leaves before the continuity follower finishes and before the arrival log notes anything;
    // both callers then give up, so the record isn't queued.
    return false;
  }
  if (read_packets) {
    continuity_.finish(record, arrival_log_.get());
    // A datagram handed over again whose counters went on by chance, as a PCR alone in an adaptation field leaves
    // them, is told by its PCR.
    if (arrival_log_ && ts_classifier_.handed_over_again() != 0)
      arrival_log_->note_out_of_place(ts_classifier_.handed_over_again());
    // Runs before the log's note, so that the record is passed on with its previous place filled
    // in.
    note_previous_place(record);
    if (arrival_log_) arrival_log_->note(record, continuity_.tables());
  }
  return true;
}

void compound_stream_candidate::restart_detection() {
  // The exchange clears the request as it reads it, so one request restarts the classifiers once.
  if (!restart_requested_.exchange(false)) return;
  for (packet_classifier* classifier : classifiers()) classifier->restart_detection();
}

// What the arrival log has read of the datagram tells the place that the next ones follow.
void compound_stream_candidate::note_previous_place(saved_buffer& record) {
  if (!record.place_read) return;
  // A loss is remembered across datagrams that tell no place. If A tells a place, B tells none but
  // follows a loss, and C tells one, then C gets A's tag with the loss set, and the flag is
  // cleared after C.
  lost_since_place_ = lost_since_place_ || record.raw_data.flag_a();
  record.previous_place = previous_place_;
  record.lost_since_previous_place = lost_since_place_;
  if (!record.tells_place) return;
  previous_place_ = place_tag(record.fingerprint);
  lost_since_place_ = false;
}

// False when the comparator has gone, and with it the level.
ULVO_HOT bool compound_stream_candidate::compare(const buffer_ptr& datagram, std::int64_t arrival_ms,
                                                 std::optional<std::uint64_t> fingerprint,
                                                 std::optional<bool> starts_unit, bool arrival_told) {
  if (!comparator_id_) [[unlikely]]
    find_comparator_id();
  const std::shared_ptr<stream_binary_comparator> comparator = comparator_.lock();
  if (comparator && comparator_id_) [[likely]] {
    // A comparator without an id for this member only leads to a warning: the result is still
    // true, and the packet is queued uncompared.
    comparator->push_packet(*comparator_id_, datagram.bytes(), arrival_ms, fingerprint, starts_unit, arrival_told);
  } else {
    log_without_comparator(comparator != nullptr);
  }
  return comparator != nullptr;
}

void compound_stream_candidate::find_comparator_id() {
  if (const auto level = level_.lock()) comparator_id_ = level->get_candidate_comparator_id(get_id());
}

void compound_stream_candidate::log_without_comparator(bool comparator_set) const {
  ULVO_LOG_WARNING(log_module::failover)
      << "compound_stream_candidate::send_raw_data - comparator not activated. comapartor id="
      << (comparator_id_ ? static_cast<int>(*comparator_id_) : -1) << " comparator set=" << comparator_set
      << " id=" << get_id();
}

void compound_stream_candidate::give_up() {
  // The handler is told before stop, and gets a shared pointer to this object, which must
  // therefore be owned by one.
  if (const auto owner = handler()) owner->on_data_sink_gave_up(shared_from_this());
  stop();
}

// Both read every datagram, in this order. Called by name rather than through the list of classifiers, so that the
// calls are direct.
bool compound_stream_candidate::classify(saved_buffer& record) {
  // Each read stands in a statement of its own: joined into one condition, a hit by RTP would skip
  // the TS read, and that classifier would miss the datagram. The state is asked after the read,
  // which may itself complete the detection.
  const bool by_rtp = rtp_classifier_.read_buffer(record) && rtp_classifier_.state() == detection_state::detected;
  const bool by_content = ts_classifier_.read_buffer(record) && ts_classifier_.state() == detection_state::detected;
  return by_rtp || by_content;
}

void compound_stream_candidate::log_queueing(const saved_buffer& record) const {
  ULVO_LOG_DEBUG(log_module::failover) << "compound_stream_candidate::send_raw_data - "
                                       << (record.marks.is_black_box() ? "handling blck stream, objects left m_buffers="
                                                                       : "objects left in m_buffers=")
                                       << queue_.size_seen_by_producer()
                                       << " saved_buffer::s_objects=" << saved_buffer::s_objects()
                                       << " id=" << get_id();
}

void compound_stream_candidate::enqueue(saved_buffer&& record) {
  // Read before the push, which moves the record away when it succeeds.
  const bool black_box = record.marks.is_black_box();
  if (log_is_debug(log_module::failover)) log_queueing(record);
  if (queue_.push(std::move(record))) return;
  // Here the new packet is the one lost; what is already queued stays.
  ++overflows_;
  ULVO_LOG_INFO(log_module::failover) << "compound_stream_candidate::send_raw_data - buffer queue "
                                      << (black_box ? "from black box " : "") << "failed. OVERFLOW. id=" << get_id();
}

void compound_stream_candidate::release_without_method() {
  ULVO_LOG_INFO(log_module::failover) << releasing << "classifier not set. id=" << get_id();
  ULVO_LOG_DEBUG(log_module::failover) << releasing
                                       << "classifier not set, dumping allowed. Fetching next buffer. component="
                                       << get_id();
  // With no method there are no marks to compare with what was sent, so just the front packet is
  // let go of.
  queue_.pop_top_buffer_from_queue();
}

void compound_stream_candidate::log_returning_front(const saved_buffer& front, const stream_position& last_sent) {
  ULVO_LOG_DEBUG(log_module::failover) << releasing
                                       << "packet from used stream - returning first in queue. pid in queue="
                                       << front.marks << " filter after pid=" << last_sent.marks;
}

// What the stream in use holds next, once its copy of the packet sent has gone.
void compound_stream_candidate::log_next_of_used() const {
  // The front is null once the queue is empty, which is logged as a case of its own.
  if (const saved_buffer* next = queue_.front()) {
    ULVO_LOG_DEBUG(log_module::failover) << releasing
                                         << "packet from used stream - returning next one. pid=" << next->marks
                                         << " id=" << get_id();
  } else {
    ULVO_LOG_DEBUG(log_module::failover) << releasing
                                         << "packet from used stream - no packet in queue. id=" << get_id();
  }
}

void compound_stream_candidate::log_filtering(const stream_position& last_sent) const {
  ULVO_LOG_DEBUG(log_module::failover) << releasing << "filtering all before pid=" << last_sent.marks
                                       << " component=" << get_id();
}

void compound_stream_candidate::log_left() const {
  // This is the consumer's count, which includes packets put back, unlike the producer's count in
  // log_queueing.
  ULVO_LOG_DEBUG(log_module::failover) << releasing << "objects left in m_buffers=" << queue_.size()
                                       << " id=" << get_id();
}

}  // namespace ulvo
