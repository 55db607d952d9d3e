#include "failover/merging/sent_history.h"

#include <algorithm>

#include "failover/packets/datagram_hash.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/stream_continuity.h"
#include "foundation/code_layout.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

// What the packets of a datagram sent tell, read in one go over them.
struct sent_packets {
  int continuity_errors = 0;
  bool media = false;  // Anything but null packets, or RTP.
};

// Tracks their continuity counters only where `tracked`.
sent_packets read_sent(ts_cc_tracker& tracker, byte_view datagram, bool tracked) {
  const std::size_t payload_offset = rtp_ts_payload_offset(datagram);
  sent_packets read{.media = payload_offset != 0};
  for (const std::uint8_t* packet : ts_packets(datagram.subspan(payload_offset))) {
    const std::uint16_t pid = ts_get_pid(packet);
    read.media = read.media || pid != ts_null_pid;
    if (tracked && !(ts_has_sync_byte(packet) && tracker.track_packet_of(packet, pid))) ++read.continuity_errors;
  }
  return read;
}

// Where its member held a packet, it had it at some time over the hold (see saved_buffer::held_ms), which may end
// well after the time that its pace gave it: as a copy of another, the packet's time is the one of that span nearest
// to the time of the other. Not for filler data, whose bytes come round again sooner than a member may hold them.
placed_arrival held_toward(placed_arrival place, std::int64_t held_ms, byte_view datagram, std::int64_t other_ms) {
  held_ms = std::max<std::int64_t>(held_ms, 0);
  if (held_ms > 0 && other_ms > place.arrival_ms && !is_filler_data(datagram))
    place.arrival_ms = std::min(other_ms, place.arrival_ms + held_ms);
  return place;
}
placed_arrival held_toward(const saved_buffer& record, std::int64_t sent_ms) {
  return held_toward(placed_arrival::of(record), record.held_ms, record.raw_data.bytes(), sent_ms);
}

ULVO_RARELY_RUN void log_continuity_errors(int errors, const saved_buffer& record, const packet_marks& last_marks) {
  ULVO_LOG_WARNING(log_module::failover) << "compound_stream::send_packet - " << errors
                                         << " cc errors detected. packet id=" << record.marks
                                         << " last identified packet=" << last_marks
                                         << " packet source=" << record.source_name();
}

}  // namespace

ULVO_HOT void sent_history::note_sent(const saved_buffer& record, classification_method method,
                                      member_copy its_members_copy) {
  const bool tracked = !record.marks.is_black_box();
  if (tracked) {
    if (method != classification_method::none && record.marks.is_classified_by(method) && !record.mark_guessed) {
      advance_position(record);
    } else {
      note_position_otherwise(record, method);
    }
  }
  const byte_view datagram = record.raw_data.bytes();
  const sent_packets read = read_sent(continuity_, datagram, tracked);
  if (read.continuity_errors > 0) log_continuity_errors(read.continuity_errors, record, last_position_.marks);
  const bool media = read.media;
  if (record.place_read && record.tells_place) {
    last_place_ = record.fingerprint;
    last_place_arrival_ms_ = record.arrival_at_fastest_ms();
  } else if (!record.place_read && media) {
    last_place_ = 0;  // Its place is not known, and the last one told is no longer the last.
  }
  if (media) {
    if (last_datagrams_.full()) {
      if (!last_datagrams_.oldest().place.placed) --unplaced_;
      glances_.remove(last_datagrams_.oldest().glance);
      last_datagrams_.release_oldest_datagram();
    }
    const std::uint64_t glance = glance_at(datagram);
    glances_.add(glance);
    last_datagrams_.push({.datagram = record.raw_data,
                          .place = placed_arrival::of(record),
                          .held_ms = record.held_ms,
                          .glance = glance,
                          .source = record.source,
                          .arrival_order = record.arrival_order,
                          .follows_loss = record.raw_data.flag_a(),
                          .follows_own_copy_of_previous =
                              its_members_copy.sent != 0 && its_members_copy.sent == sent_generation_ &&
                              record.arrival_order == its_members_copy.arrival_order + 1 && !record.raw_data.flag_a()});
    ++sent_generation_;
    if (!record.handed_over_unheld_after_pause()) {
      latest_arrival_ms_ = std::max(latest_arrival_ms_, record.arrival_at_fastest_ms());
    } else if (record.is_placed()) [[unlikely]] {
      note_placed_handed_over_late(record);
    }
    if (!record.is_placed()) {
      ++unplaced_;
      ++unplaced_generation_;
    }
  }
  // Most packets come from the member of the one before, whose id is the previous source still, unless it was set
  // since: the group's text for it tells that without comparing.
  if (record.source == nullptr || record.source != noted_source_.text ||
      previous_source_changes_ != noted_source_.changes) {
    note_source(record);
  }
  last_sent_ = {
      .source = record.source, .arrival_order = record.arrival_order, .arrival_ms = record.arrival_at_fastest_ms()};
}

void sent_history::advance_position(const saved_buffer& record) {
  last_position_.advance_to(record);
  last_position_bytes_ = record.raw_data.bytes().size();
}

void sent_history::note_position_otherwise(const saved_buffer& record, classification_method method) {
  // While a joining member leaves the method open the marks still advance, or merging would resume in the past.
  const bool has_mark =
      method == classification_method::none ? record.marks.is_classified() : record.marks.is_classified_by(method);
  if (has_mark && !record.mark_guessed) {
    advance_position(record);
  } else {
    last_position_.note_unmarked(unplaced_arrival_ms(record), record.streak_ended_by, record.precedes);
  }
}

// Where its time does not tell when its member had it, as where the member handed it over unheld after its thread
// starved, that time is when it was handed over, which may be seconds after it came. It came no sooner than what went
// out before it, which lies before it in the stream: only that time places another member's copy before it, for the
// others' copies of what lies after it may have come long before the hand-over.
std::int64_t sent_history::unplaced_arrival_ms(const saved_buffer& record) const {
  const std::int64_t arrival_ms = record.arrival_at_fastest_ms();
  if (record.time_tells_arrival()) return arrival_ms;
  return std::min(arrival_ms, std::max(latest_known_arrival_ms(),
                                       handed_over_late_.earliest_arrival_ms(last_position_.arrival_ms)));
}

std::int64_t sent_history::latest_known_arrival_ms() const {
  return handed_over_late_.arrival_ms == latest_arrival_ms_ ? handed_over_late_.came_no_sooner_ms : latest_arrival_ms_;
}

// Its marks place it, and its time counts as telling where a copy is matched to it; but as a bound for what goes out
// after it, the time that went out before it stands in. Where that time is itself the hand-over of a placed packet
// before it, as through the rest of a starved member's backlog, that one's bound does.
void sent_history::note_placed_handed_over_late(const saved_buffer& record) {
  const std::int64_t arrival_ms = record.arrival_at_fastest_ms();
  const std::int64_t known_before_ms = latest_known_arrival_ms();
  if (known_before_ms != 0 && last_position_.arrival_ms == arrival_ms)
    handed_over_late_ = {.arrival_ms = arrival_ms, .came_no_sooner_ms = std::min(arrival_ms, known_before_ms)};
  latest_arrival_ms_ = std::max(latest_arrival_ms_, arrival_ms);
}

void sent_history::note_source(const saved_buffer& record) {
  set_previous_source(record.source_name());
  noted_source_ = {.text = record.source, .changes = previous_source_changes_};
}

bool sent_history::goes_on_into_earlier(byte_view datagram, std::int64_t arrival_ms) const {
  // Beyond a few, a counter that came round by chance would tie it more often than a loss does.
  constexpr std::size_t lost_in_a_row = 3;
  for (std::size_t age = 1; age < std::min(lost_in_a_row, last_datagrams_.size()); ++age) {
    const sent_datagram& sent = last_datagrams_[age];
    if (arrival_ms <= sent.place.arrival_ms && continues_stream(datagram, sent.datagram.bytes()) == true) return true;
  }
  return false;
}

bool sent_history::sent_lately(byte_view datagram) const {
  const std::uint64_t glance = glance_at(datagram);
  if (!glances_.may_hold(glance)) return false;
  for (std::size_t age = 0; age < last_datagrams_.size(); ++age) {
    const sent_datagram& sent = last_datagrams_[age];
    if (sent.glance == glance && std::ranges::equal(datagram, sent.datagram.bytes())) return true;
  }
  return false;
}

bool sent_history::own_copy_left_before(const left_copies& left, const saved_buffer_with_hash& packet,
                                        const sent_datagram& sent) const {
  return left.any_of([&](const left_copies::copy& copy) {
    return copy.hash == packet.hash && copy.arrival_order < packet.record.arrival_order &&
           are_copies(copy.place, packet.record.raw_data.bytes(), sent.place, sent.datagram.bytes(), copy_window_ms_);
  });
}

// A datagram of filler data may come again a little later with the same bytes: only a copy of the same place counts.
std::size_t sent_history::count_already_sent(std::span<const saved_buffer_with_hash> packets,
                                             std::span<const own_copy> own_copies,
                                             const handed_over_again_test& handed_over_again) const {
  for (std::size_t age = 0; age < last_datagrams_.size(); ++age) {
    const sent_datagram& sent = last_datagrams_[age];
    const std::uint64_t hash = datagram_hash(sent.datagram.bytes());
    ULVO_LOG_DEBUG(log_module::failover) << "assign_stitched_queue - last sent packet hash=" << std::hex << hash;
    // A member delivers in the stream's order, each datagram once: what it delivered after its copy of this one sent,
    // or of a later one, was handed over again, or its bytes came round. Either way the output does not stand there,
    // and what lies before it in the run may not have gone out, as what the member had between a replay and its own
    // copy that went out has not. Filler is the next round whatever the member lost since its copy, also since its
    // copy that stitching took; another datagram counts as handed over again only where the member lost nothing
    // between.
    const auto follows_own_copy = [&](const saved_buffer_with_hash& packet) {
      const saved_buffer& record = packet.record;
      const auto own = std::ranges::find(own_copies, record.source_name(), &own_copy::member);
      if (own == own_copies.end()) return false;
      const bool filler = is_filler_data(record.raw_data.bytes());
      if (filler && own->left != nullptr && own_copy_left_before(*own->left, packet, sent)) return true;
      const std::uint64_t generation = sent_generation_ - age;
      // Nor can filler be a copy of what the member delivered more datagrams after its own copy than the stream holds
      // between the two.
      if (filler && delivered_past(own->copy, generation, record)) return true;
      const std::uint64_t copy_order = own->copy.arrival_order;
      if (own->copy.sent < generation || record.arrival_order <= copy_order) return false;
      return filler || record.last_after_loss <= copy_order;
    };
    // Its member delivered the one sent before it: the member's later filler of the same bytes is the next round of
    // them, whatever it lost between.
    const auto went_out_from_its_member_before = [&](const saved_buffer& record) {
      return record.source != nullptr && record.source == sent.source && sent.arrival_order < record.arrival_order &&
             is_filler_data(record.raw_data.bytes());
    };
    // Over its member's hold only where all before it in the run is its member's own: that came before it. Another
    // member's datagram that a merged run puts before it need not have gone out.
    const auto place_of = [&](const saved_buffer_with_hash& packet) {
      const auto before = packets.first(static_cast<std::size_t>(&packet - packets.data()));
      const bool own_run = std::ranges::all_of(before, [&](const saved_buffer_with_hash& earlier) {
        return earlier.record.source_name() == packet.record.source_name();
      });
      return own_run ? held_toward(packet.record, sent.place.arrival_ms) : placed_arrival::of(packet.record);
    };
    // The one sent may have been held by its member as well, as where the group's thread and that member's starved
    // together: its time then tells only the earliest that its member had it.
    const auto is_copy_of_sent = [&](const saved_buffer_with_hash& packet) {
      const placed_arrival place = place_of(packet);
      const placed_arrival sent_place = held_toward(sent.place, sent.held_ms, sent.datagram.bytes(), place.arrival_ms);
      return are_copies(place, packet.record.raw_data.bytes(), sent_place, sent.datagram.bytes(), copy_window_ms_);
    };
    const auto found = std::ranges::find_if(packets, [&](const saved_buffer_with_hash& packet) {
      return packet.hash == hash && is_copy_of_sent(packet) && !follows_own_copy(packet) &&
             !went_out_from_its_member_before(packet.record) &&
             !(handed_over_again && handed_over_again(packet.record));
    });
    if (found != packets.end()) return static_cast<std::size_t>(found - packets.begin()) + 1;
  }
  return 0;
}

inline std::uint64_t sent_history::copies_any(const saved_buffer& record, std::int64_t lateness_ms,
                                              bool unplaced_only) const {
  const byte_view datagram = record.raw_data.bytes();
  const std::uint64_t glance = glance_at(datagram);
  if (!glances_.may_hold(glance)) return 0;
  placed_arrival place = placed_arrival::of(record);
  place.arrival_ms = record.report_time - lateness_ms;
  const auto copies = [&](const sent_datagram& sent) {
    return sent.glance == glance && (!unplaced_only || !sent.place.placed) &&
           are_copies(place, datagram, sent.place, sent.datagram.bytes(), copy_window_ms_);
  };
  // Newest first: its members' queues are searched so on every packet sent.
  for (std::size_t age = 0; age < last_datagrams_.size(); ++age) {
    if (copies(last_datagrams_[age])) return sent_generation_ - age;
  }
  return 0;
}

byte_view sent_history::run_of_its_member_back(std::size_t age) const {
  if (age >= last_datagrams_.size()) return {};
  for (std::size_t later = 0; later < age; ++later) {
    const sent_datagram& before = last_datagrams_[later + 1];
    const sent_datagram& after = last_datagrams_[later];
    // Its member's own copy of the one that went out before it has that one's bytes; what the member had before that
    // copy, the one sent does not tell.
    if (later + 1 == age && after.follows_own_copy_of_previous) break;
    if (before.arrival_order == 0 || !next_of_its_member(before, after)) return {};
  }
  return last_datagrams_[age].datagram.bytes();
}

const sent_history::sent_datagram* sent_history::sent_of(std::uint64_t generation) const {
  if (generation == 0 || generation > sent_generation_ || sent_generation_ - generation >= last_datagrams_.size())
    return nullptr;
  return &last_datagrams_[static_cast<std::size_t>(sent_generation_ - generation)];
}

bool sent_history::next_of_its_member(const sent_datagram& before, const sent_datagram& after) {
  return after.source != nullptr && after.source == before.source && after.arrival_order == before.arrival_order + 1 &&
         !after.follows_loss;
}

ULVO_HOT std::uint64_t sent_history::copied_sent(const saved_buffer& record, std::int64_t lateness_ms,
                                                 bool unplaced_only, member_copy previous) const {
  const std::uint64_t copied = copies_any(record, lateness_ms, unplaced_only);
  if (copied != 0 || previous.sent == 0 || record.arrival_order != previous.arrival_order + 1 ||
      record.raw_data.flag_a()) {
    return copied;
  }
  const sent_datagram* copy_of_previous = sent_of(previous.sent);
  const sent_datagram* next = sent_of(previous.sent + 1);
  if (copy_of_previous == nullptr || next == nullptr || (unplaced_only && next->place.placed)) return 0;
  if (!next_of_its_member(*copy_of_previous, *next) && !next->follows_own_copy_of_previous) return 0;
  placed_arrival place = placed_arrival::of(record);
  place.arrival_ms = record.report_time - lateness_ms;
  const byte_view datagram = record.raw_data.bytes();
  if (next->glance != glance_at(datagram) || !may_be_copies(place, next->place, copy_arrival_spread_ms) ||
      !std::ranges::equal(datagram, next->datagram.bytes())) {
    return 0;
  }
  return previous.sent + 1;
}

bool sent_history::delivered_past(member_copy own, std::uint64_t generation, const saved_buffer& record) const {
  if (own.sent == 0 || own.sent >= generation || record.arrival_order <= own.arrival_order) return false;
  return went_on_unbroken(own.sent, generation) && record.arrival_order - own.arrival_order > generation - own.sent;
}

bool sent_history::went_on_unbroken_since(member_copy own) const {
  return own.sent != 0 && own.sent <= sent_generation_ && went_on_unbroken(own.sent, sent_generation_);
}

bool sent_history::went_on_unbroken(std::uint64_t from, std::uint64_t to) const {
  for (std::uint64_t later = from + 1; later <= to; ++later) {
    const sent_datagram* after = sent_of(later);
    const sent_datagram* before = sent_of(later - 1);
    if (after == nullptr || before == nullptr) return false;
    if (!next_of_its_member(*before, *after) && !after->follows_own_copy_of_previous) return false;
  }
  return true;
}

bool sent_history::went_out_from_before(std::uint64_t generation, const saved_buffer& record) const {
  const sent_datagram* sent = sent_of(generation);
  return sent != nullptr && record.source != nullptr && sent->source == record.source &&
         sent->arrival_order < record.arrival_order;
}

sent_history::sender sent_history::sender_of(std::uint64_t generation) const {
  const sent_datagram* sent = sent_of(generation);
  return sent != nullptr ? sender{.source = sent->source, .arrival_order = sent->arrival_order} : sender{};
}

bool sent_history::is_copy_of_sent(std::uint64_t generation, const placed_arrival& place, byte_view datagram) const {
  const sent_datagram* copied = sent_of(generation);
  return copied != nullptr && are_copies(place, datagram, copied->place, copied->datagram.bytes(), copy_window_ms_);
}

bool sent_history::sent_with_bytes(std::uint64_t generation, byte_view datagram) const {
  const sent_datagram* copied = sent_of(generation);
  return copied != nullptr && copied->datagram && std::ranges::equal(datagram, copied->datagram.bytes());
}

ULVO_HOT bool sent_history::is_continued_by(const saved_buffer& record) const {
  return continuity_.would_track_all(ts_packets(without_rtp_header(record.raw_data.bytes())));
}

bool sent_history::alone_goes_on_into(const saved_buffer& first, const saved_buffer& other) const {
  if (!is_continued_by(first)) return false;
  const byte_view later = first.raw_data.bytes();
  return std::ranges::any_of(ts_packets(without_rtp_header(other.raw_data.bytes())), [&](const std::uint8_t* packet) {
    if (!ts_has_sync_byte(packet) || ts_get_pid(packet) == ts_null_pid) return false;
    const std::optional<std::uint8_t> last = continuity_.counter(ts_get_pid(packet));
    return last && goes_on_from(*last, later, ts_get_pid(packet)) == true &&
           goes_on_from(*last, other.raw_data.bytes(), ts_get_pid(packet)) == false;
  });
}

bool sent_history::copies_unplaced(const saved_buffer& record, std::int64_t lateness_ms) const {
  return copies_any(record, lateness_ms, true) != 0;
}

bool sent_history::copies_sent(const saved_buffer& record, std::int64_t lateness_ms) const {
  return copies_any(record, lateness_ms, false) != 0;
}

// Within the span of one PCR a content mark counts the bytes before the datagram.
ULVO_HOT bool sent_history::is_followed_directly_by(const saved_buffer& record) const {
  constexpr classification_method method = classification_method::ts_content;
  if (record.mark_guessed || last_position_.unmarked_arrival_ms || !record.marks.is_classified_by(method) ||
      !last_position_.marks.is_classified_by(method))
    return false;
  const packet_mark after_last = last_position_.marks[method] + last_position_bytes_;
  return record.marks[method] == after_last && is_continued_by(record);
}

std::optional<std::int64_t> sent_history::stream_ms_after_last(const saved_buffer& record,
                                                               classification_method method) const {
  if (method == classification_method::none || record.mark_guessed || last_position_.unmarked_arrival_ms ||
      !record.marks.is_classified_by(method) || !last_position_.marks.is_classified_by(method) ||
      !mark_earlier(method, last_position_.marks[method], record.marks[method]))
    return std::nullopt;
  return stream_ms_between(method, last_position_.marks[method], record.marks[method]);
}

bool sent_history::is_followed_within(const saved_buffer& record, classification_method method,
                                      std::int64_t within_ms) const {
  const std::optional<std::int64_t> after_ms = stream_ms_after_last(record, method);
  return after_ms && *after_ms <= within_ms;
}

bool sent_history::is_followed_beyond(const saved_buffer& record, classification_method method,
                                      std::int64_t beyond_ms) const {
  const std::optional<std::int64_t> after_ms = stream_ms_after_last(record, method);
  return after_ms && *after_ms > beyond_ms;
}

void sent_history::forget_stream() {
  last_position_ = {};
  handed_over_late_ = {};
  set_previous_source({});
  last_sent_ = {};
  forget_datagrams();
}

}  // namespace ulvo
