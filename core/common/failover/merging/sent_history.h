// What a level remembers of the packets that it has sent, so that it sends none of them again.
// Used under the level's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "failover/merging/left_copies.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/saved_buffer.h"
#include "failover/packets/stream_position.h"
#include "foundation/code_layout.h"
#include "ts/packet/ts_cc_tracker.h"

namespace ulvo {

class sent_history {
 public:
  explicit sent_history(std::int64_t max_bitrate) : copy_window_ms_(copy_window_ms(max_bitrate)) {}

  const packet_marks& last_marks() const { return last_position_.marks; }
  // Of the last classified packet.
  const stream_position& last_position() const { return last_position_; }
  // Where the member of a placed packet sent handed it over unheld after a pause, the bound noted for it (see
  // note_placed_handed_over_late): with the last position, when that reached the fastest member at the earliest.
  const late_hand_over& placed_handed_over_late() const { return handed_over_late_; }
  // The candidate that supplied the last packet; outside merging, the selected one. Empty when there is none.
  const std::string& previous_source() const { return previous_source_; }
  void set_previous_source(std::string_view id) {
    if (previous_source_ == id) return;
    previous_source_ = id;
    ++previous_source_changes_;
  }
  // Grows whenever the previous source changes, from 1.
  std::uint64_t previous_source_changes() const { return previous_source_changes_; }

  // A member's packet found to copy one sent: its arrival order there, and which one sent, counted by
  // sent_generation; 0 for none.
  struct member_copy {
    std::uint64_t arrival_order = 0;
    std::uint64_t sent = 0;
  };
  // The latest of a member's packets found to copy one sent, by the member's id, and its copies of filler that
  // stitching took from its queue while another member's went out in their place; null for none.
  struct own_copy {
    std::string_view member;
    member_copy copy;
    const left_copies* left = nullptr;
  };

  // The record's lateness is set. `its_members_copy` is the latest of its member's packets found to copy one sent:
  // where that copies the last one sent and the record came right after it, with nothing lost between, the record lies
  // right after that one in the stream, whichever member sent that.
  void note_sent(const saved_buffer& record, classification_method method, member_copy its_members_copy);
  void note_sent(const saved_buffer& record, classification_method method) { note_sent(record, method, {}); }
  // How many packets at the start of a run are behind us: all up to the latest copy of one sent. Their lateness is
  // set. Filler data that its member delivered after its own copy of the same one sent or of a later one, as
  // `own_copies` tell, or after its own copy of the same one that stitching took, is the next round of those bytes,
  // however soon it came and whatever the member lost between, as is filler that its member delivered further past its
  // own copy of an earlier one than the stream holds up to that one sent (delivered_past); and any copy that its member
  // delivered after its own copy of the same one sent, or of a later one, with nothing lost between, was handed over
  // again. Neither tells where the run stands, nor does a packet that `handed_over_again` tells its member delivered
  // again out of its place: it copies one sent, but tells nothing of what lies before it.
  using handed_over_again_test = std::function<bool(const saved_buffer& record)>;
  std::size_t count_already_sent(std::span<const saved_buffer_with_hash> packets, std::span<const own_copy> own_copies,
                                 const handed_over_again_test& handed_over_again = {}) const;
  // Whether a packet of a member that came `lateness_ms` after the fastest copies one that was sent without a place
  // of its own, which its marks could not have shown. Packets ahead of it in its queue came before that one.
  bool copies_unplaced(const saved_buffer& record, std::int64_t lateness_ms) const;
  bool has_sent_unplaced() const { return unplaced_ > 0; }
  // The same for any packet sent, whose copy could not be placed by its own member, as after a loss of its own.
  bool copies_sent(const saved_buffer& record, std::int64_t lateness_ms) const;

  // Which packet sent a member's packet copies, as copies_unplaced or copies_sent tell (by `unplaced_only`), or by
  // its member's order: its member delivered it right after `previous`, with nothing lost between, and the packet sent
  // right after the one that `previous` copies has its bytes, and came from its own member right after that one, or
  // right after that member's own copy of it, with nothing lost between either. Filler data comes round byte for byte
  // sooner than the paths' jitter lets times tell a copy from the next round, but two members' orders that follow one
  // another tell that it lies at the same place. 0 where it copies none.
  std::uint64_t copied_sent(const saved_buffer& record, std::int64_t lateness_ms, bool unplaced_only,
                            member_copy previous) const;
  // Whether the packet sent of that generation came from the record's own member before it: filler data with the same
  // bytes is then the next round of them, whatever the member lost between.
  bool went_out_from_before(std::uint64_t generation, const saved_buffer& record) const;
  // Whether the record's member, after its own copy of one sent, delivered more before the record than the stream holds
  // up to the packet sent of `generation`: each sent since came from its member right after the one before, with
  // nothing lost between, or right after that member's own copy of it, and a member delivers in the stream's order. The
  // record lies past that packet, whatever its bytes.
  bool delivered_past(member_copy own, std::uint64_t generation, const saved_buffer& record) const;
  // Whether each datagram with media sent since the one that a member's packet `own` copies came from its member right
  // after the one sent before it, or right after that member's own copy of it, with nothing lost between: nothing lies
  // between those in the stream, so that what the member delivered after `own` lies past the last sent, unless it
  // copies one of them.
  bool went_on_unbroken_since(member_copy own) const;
  // The member that delivered the packet sent of that generation, and its arrival order there, while it is
  // remembered; none otherwise.
  struct sender {
    const std::string* source = nullptr;
    std::uint64_t arrival_order = 0;
  };
  sender sender_of(std::uint64_t generation) const;
  // Whether a datagram with these bytes, at `place`, copies the packet sent of that generation, while it is
  // remembered.
  bool is_copy_of_sent(std::uint64_t generation, const placed_arrival& place, byte_view datagram) const;
  // Whether the packet sent of that generation, while it is remembered, has these bytes.
  bool sent_with_bytes(std::uint64_t generation, byte_view datagram) const;
  // When the latest of the packets sent reached the fastest member, as far as their times tell (see
  // saved_buffer::time_tells_arrival); 0 before any.
  std::int64_t latest_arrival_ms() const { return latest_arrival_ms_; }
  // The last datagram sent that carries media, while it is remembered; empty otherwise.
  byte_view last_media_datagram() const {
    return last_datagrams_.empty() ? byte_view() : last_datagrams_.newest().datagram.bytes();
  }
  // The datagram sent that carries media `age` before the last such, where each sent since came from its member right
  // after it, with nothing lost or held back between, so that its member's marks count over these bytes alone: the
  // oldest of them may also have gone out from another member where the next came right after its own member's copy
  // of it, which has its bytes. Empty otherwise, or once it is no longer remembered.
  byte_view run_of_its_member_back(std::size_t age) const;
  // Whether a datagram with these very bytes is among those sent that carry media that are remembered, whenever it
  // came: as filler data, which comes round byte for byte, may be a copy of one of them or the next round.
  bool sent_lately(byte_view datagram) const;
  // Whether one of the few datagrams sent that carry media right before the last goes on from the datagram by the
  // continuity counters, and the datagram, at `arrival_ms`, the latest it may have reached the fastest member, came no
  // later than that one: where a member lost in a row what was sent after it, up to the last.
  bool goes_on_into_earlier(byte_view datagram, std::int64_t arrival_ms) const;
  // Grows with every packet sent without a place.
  std::uint64_t unplaced_generation() const { return unplaced_generation_; }
  // Grows with every packet sent that carries media.
  std::uint64_t sent_generation() const { return sent_generation_; }

  // The last datagram sent that tells a place (see arrival_log.h), by its fingerprint there; 0 when none is known.
  std::uint64_t last_place() const { return last_place_; }
  // When it reached the fastest member, as far as is known.
  std::int64_t last_place_arrival_ms() const { return last_place_arrival_ms_; }

  // Whether the record could come next without a continuity error.
  bool is_continued_by(const saved_buffer& record) const;
  // The continuity counter of the PID's last packet sent; nothing before one.
  std::optional<std::uint8_t> counter_of(std::uint16_t pid) const { return continuity_.counter(pid); }
  // Whether `first` could come next so, and `other` breaks on a PID that `first` goes on with: it could lie between
  // what was sent and `first` only where that PID's counter came round.
  bool alone_goes_on_into(const saved_buffer& first, const saved_buffer& other) const;
  // Whether the record is the very datagram after the last one sent, by its content mark and its continuity
  // counters, so that nothing can lie between them.
  bool is_followed_directly_by(const saved_buffer& record) const;
  // Whether the record's own marks place it after the last one sent by no more than `within_ms` of the stream's
  // clock, with nothing unmarked sent since that one.
  bool is_followed_within(const saved_buffer& record, classification_method method, std::int64_t within_ms) const;
  // Whether they place it after the last one sent by more than `beyond_ms`, so.
  bool is_followed_beyond(const saved_buffer& record, classification_method method, std::int64_t beyond_ms) const;
  // Whether the record is what the member of the last one sent delivered right after it, with no loss between: its
  // own order tells that nothing lies between them, whatever their marks.
  bool is_next_of_its_member(const saved_buffer& record) const {
    return record.source != nullptr && record.source == last_sent_.source &&
           record.arrival_order == last_sent_.arrival_order + 1 && !record.raw_data.flag_a();
  }

  // The same, where the last one sent carries media: its member's own order then ties the record to that one's
  // counters. Null datagrams sent after it would each leave a loss of their member untold, and go out unremembered.
  bool is_next_of_its_member_after_media(const saved_buffer& record) const {
    return !last_datagrams_.empty() && last_datagrams_.newest().source == last_sent_.source &&
           last_datagrams_.newest().arrival_order == last_sent_.arrival_order && is_next_of_its_member(record);
  }

  // Whether the record's member delivered it after the last one sent, where that one came from the same member.
  bool is_later_of_its_member(const saved_buffer& record) const {
    return record.source != nullptr && record.source == last_sent_.source &&
           record.arrival_order > last_sent_.arrival_order;
  }
  // When the last one sent reached the fastest member, as far as its member tells: by the time of its pace, where it
  // held it.
  std::int64_t last_sent_arrival_ms() const { return last_sent_.arrival_ms; }
  // The same, where its member lost something between the two: something lies between them in the stream, whatever
  // their continuity counters say.
  bool is_past_a_loss_of_its_member(const saved_buffer& record) const {
    return is_later_of_its_member(record) && record.last_after_loss > last_sent_.arrival_order;
  }
  // Whether a packet without a mark went out since the last placed one.
  bool follows_unmarked() const { return last_position_.unmarked_arrival_ms.has_value(); }
  // Whether the record comes by its marks from another member than the last one sent, which went without a mark from
  // a streak whose end nobody has told: nothing proves that the record lies after that streak rather than in it.
  bool follows_open_streak_of_another(const saved_buffer& record, classification_method method) const {
    return last_position_.unmarked_arrival_ms && record.source != last_sent_.source &&
           record.marks.is_classified_by(method) && !last_position_.unmarked_ended_by.is_classified_by(method);
  }

  void forget_datagrams() {
    last_datagrams_.clear();
    glances_.clear();
    unplaced_ = 0;
    last_place_ = 0;
  }
  // The continuity counters stay.
  void forget_stream();

 private:
  // How far its own marks place the record after the last one sent, by the stream's clock, where they do.
  std::optional<std::int64_t> stream_ms_after_last(const saved_buffer& record, classification_method method) const;

  // More than one, because the copy that is searched may have lost the very last. A power of two, for the ring.
  static constexpr std::size_t remembered_datagrams = 16;
  static_assert((remembered_datagrams & (remembered_datagrams - 1)) == 0);

  struct sent_datagram;
  // The generation of the latest packet sent that the record copies, of those sent without a place only where
  // `unplaced_only`; 0 for none. One search for all who ask: its copies inlined at each would spread the code that
  // the passes run.
  [[gnu::always_inline]] std::uint64_t copies_any(const saved_buffer& record, std::int64_t lateness_ms,
                                                  bool unplaced_only) const;
  // The packet sent of that generation, while it is remembered.
  const sent_datagram* sent_of(std::uint64_t generation) const;
  // Whether stitching took the packet's member's own copy of `sent` from its queue before the packet, which has the
  // same bytes: the packet is the next round of them.
  bool own_copy_left_before(const left_copies& left, const saved_buffer_with_hash& packet,
                            const sent_datagram& sent) const;
  // Whether `after`, sent right after `before`, is what the member of `before` delivered next, with nothing lost
  // between.
  static bool next_of_its_member(const sent_datagram& before, const sent_datagram& after);
  // Whether each packet sent of the generations after `from` up to `to` was so, while they are remembered.
  bool went_on_unbroken(std::uint64_t from, std::uint64_t to) const;
  void advance_position(const saved_buffer& record);
  // Of a packet sent without a mark of the method, or while the method is open: unmarked packets are many in some
  // streams and none in others.
  ULVO_OUT_OF_LINE void note_position_otherwise(const saved_buffer& record, classification_method method);
  // Of a placed packet whose member handed it over unheld after a pause.
  ULVO_RARELY_RUN void note_placed_handed_over_late(const saved_buffer& record);
  // The latest time known of what went out, as a bound on when what goes out next came: where that time is the
  // hand-over of a placed packet, that one's own bound stands in.
  std::int64_t latest_known_arrival_ms() const;
  // When the unplaced record reached the fastest member, as the position notes it.
  std::int64_t unplaced_arrival_ms(const saved_buffer& record) const;
  // Sets the previous source to the record's member, where another member or the caller set it since.
  ULVO_RARELY_RUN void note_source(const saved_buffer& record);

  const std::int64_t copy_window_ms_;
  stream_position last_position_;
  std::size_t last_position_bytes_ = 0;  // Of the datagram at it.
  struct sent_datagram {
    buffer_ptr datagram;
    placed_arrival place;
    std::int64_t held_ms = 0;  // Its record's (see saved_buffer::held_ms).
    std::uint64_t glance = 0;  // glance_at the datagram: a copy has the same.
    // The member that delivered it, its arrival order there, and whether it came right after a loss of that member.
    const std::string* source = nullptr;
    std::uint64_t arrival_order = 0;
    bool follows_loss = false;
    // Whether that member delivered it right after its own copy of the one sent before it, with nothing lost between.
    bool follows_own_copy_of_previous = false;
  };
  // The last ones sent, newest first, by their age; no stuffing. Once full, each one sent takes the oldest one's slot.
  class recent_datagrams {
   public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == remembered_datagrams; }
    const sent_datagram& operator[](std::size_t age) const { return slots_[(newest_ - age) % remembered_datagrams]; }
    const sent_datagram& newest() const { return (*this)[0]; }
    const sent_datagram& oldest() const { return (*this)[size_ - 1]; }
    // Lets go of the oldest one's datagram, whose slot the next one pushed takes once full. Before that one is made:
    // let go of as the slot is taken, it would set aside most of what that one holds around the call.
    void release_oldest_datagram() { slots_[(newest_ + 1 - size_) % remembered_datagrams].datagram.reset(); }
    void push(sent_datagram&& sent) {
      newest_ = (newest_ + 1) % remembered_datagrams;
      slots_[newest_] = std::move(sent);
      if (size_ < remembered_datagrams) ++size_;
    }
    void clear() {
      slots_.fill({});
      size_ = 0;
    }

   private:
    std::array<sent_datagram, remembered_datagrams> slots_;
    std::size_t newest_ = 0;
    std::size_t size_ = 0;
  };
  recent_datagrams last_datagrams_;
  std::size_t unplaced_ = 0;  // Of those.
  // Their glances, which spare the search for nearly every packet of the queues searched after a loss.
  static constexpr int glance_slot_bits = 8;
  static_assert(remembered_datagrams <= UINT8_MAX);
  glance_counts<glance_slot_bits> glances_;
  std::uint64_t unplaced_generation_ = 0;
  std::uint64_t sent_generation_ = 0;
  std::uint64_t last_place_ = 0;
  std::int64_t last_place_arrival_ms_ = 0;
  std::int64_t latest_arrival_ms_ = 0;
  // Where the member of a placed packet sent handed it over unheld after a pause, which it came no sooner than, as the
  // last placed position's or the latest known time; another time leaves it unread.
  late_hand_over handed_over_late_;
  std::string previous_source_;
  std::uint64_t previous_source_changes_ = 1;
  // The member whose id the last packet sent set as the previous source, and the count of changes then.
  struct {
    const std::string* text = nullptr;
    std::uint64_t changes = 0;
  } noted_source_;
  struct {
    const std::string* source = nullptr;
    std::uint64_t arrival_order = 0;
    std::int64_t arrival_ms = 0;  // When it reached the fastest member, as far as its member tells.
  } last_sent_;
  ts_cc_tracker continuity_;
};

}  // namespace ulvo
