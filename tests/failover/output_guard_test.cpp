// The group's last check, fed by hand: what members deliver, and what the levels offer to send. Each case is a play
// of datagrams, each one of a member's arrival or an offer, and the offers that must pass.
#include "failover/group/output_guard.h"

#include <gmock/gmock.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "failover/packets/arrival_log.h"
#include "support/bytes.h"
#include "support/manual_clock.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

constexpr std::uint16_t video_pid = 0x100;
constexpr std::uint16_t filler_pid = 0x101;
constexpr std::uint16_t sound_pid = 0x102;

// A datagram of the stream that tells its place: a video packet of its own, then null packets.
byte_vector video_datagram(std::uint8_t content) {
  byte_vector datagram(ts_datagram_size);
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_null_packet(packet);
  ts_write_header(datagram.data(), content, video_pid, true);
  std::fill(datagram.begin() + ts_header_size, datagram.begin() + ts_packet_size, content);
  return datagram;
}

// The same of the program's sound, on its own PID.
byte_vector sound_datagram(std::uint8_t content) {
  byte_vector datagram = video_datagram(content);
  ts_write_header(datagram.data(), content, sound_pid, false);
  return datagram;
}

// Filler data: its bytes come again once the continuity counter has gone round.
byte_vector filler_datagram(unsigned cc) {
  byte_vector datagram(ts_datagram_size, ts_stuffing_byte);
  unsigned counter = cc;
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_header(packet, counter++, filler_pid, false);
  return datagram;
}

// The same, where a sender cut the datagram short: `count` packets of filler from that counter, then null packets.
byte_vector filler_datagram(unsigned cc, unsigned count) {
  byte_vector datagram = filler_datagram(cc);
  unsigned written = 0;
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) {
    if (++written > count) ts_write_null_packet(packet);
  }
  return datagram;
}

byte_vector stuffing() {
  byte_vector datagram(ts_datagram_size);
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_null_packet(packet);
  return datagram;
}

// The end of a unit of filler data in the video: a packet of the video's PID with an adaptation field, its payload
// the filler's 0xFF bytes and the 0x80 that ends them, then null packets. It tells a place, yet comes round.
byte_vector filler_unit_end_datagram() {
  constexpr std::uint8_t adaptation_length = 59;
  byte_vector datagram = stuffing();
  std::uint8_t* packet = datagram.data();
  ts_write_header(packet, 0, video_pid, false);
  ts_set_adaptation_field_control(packet, ts_control_adaptation_field | ts_control_payload);
  packet[ts_header_size] = adaptation_length;
  std::fill(packet + ts_header_size + 1, packet + ts_packet_size, ts_stuffing_byte);
  packet[ts_header_size + 1] = 0x00;  // No flags.
  packet[ts_packet_size - 1] = 0x80;
  return datagram;
}

// A table on a PID of its own, which the video does not carry.
byte_vector table_datagram() {
  byte_vector datagram = stuffing();
  ts_write_header(datagram.data(), 0, 0, true);
  std::fill(datagram.begin() + ts_header_size, datagram.begin() + ts_packet_size, std::uint8_t{0xAA});
  return datagram;
}

// An offer goes to the guard; a release is the level's letting go of the member's copy as lying at or before what it
// had sent, which the guard only hears of; a released copy, its letting go of the member's filler as its copy of the
// datagram that another member delivered with those bytes and that went out; a member watched again begins afresh, as
// where it rejoins the group.
enum class step_kind { arrive, offer, release, released_copy, watch_again };

struct step {
  step_kind kind;
  char member;  // 'a', 'b' or 'c'
  byte_vector datagram;
  std::int64_t after_ms = 3;  // Since the step before.
  bool passes = true;         // For offers.
  bool after_loss = false;    // For arrivals: the member lost what came before it.
  // For arrivals: its member held it this long before delivering it, as its pace tells.
  std::int64_t waited_ms = 0;
  // For arrivals: its own content mark, or, where it has none, the mark of the packet that ended its streak. Without
  // either, it counts as one that stitching placed.
  packet_mark mark = unclassified_mark;
  packet_mark ended_by = unclassified_mark;
  // For arrivals without a mark of their own: its level took its streak only in part, but its member lost nothing
  // from it to that end.
  bool held_to_end = false;
  // For such arrivals: the last that its streak brought with more than null packets, its member holding nothing else
  // but null packets after it up to that end, was taken with it, and that end comes this many arrivals after it; 0
  // otherwise.
  std::uint8_t end_after = 0;
  // For arrivals: `mark` is one that stitching gave it, counting on from what it put before it.
  bool guessed = false;
  std::int64_t lateness_ms = 0;  // For arrivals: how late its level knows its member to be.
  // For arrivals: its member handed it over unheld after a pause longer than its clumps note, as a member whose thread
  // starved does, so that its time is that hand-over.
  bool handed_over_after_pause = false;
  // For arrivals: its continuity counters broke with its member's datagram before it, and the next went on from
  // before it, as where its member hands it over again.
  bool out_of_place = false;
  // For arrivals: its counters went on from before its member's datagram before it, which was taken for out of its
  // place.
  bool takes_previous_out_of_place = false;
  // Which of its member's datagrams before it was taken, counted back: the one between carried none of its PIDs.
  std::uint64_t taken_back = 1;
  // For offers: which of the member's arrivals of those bytes, counted back from the latest.
  std::size_t copies_back = 0;
  // For releases: it had the very marks of the last one sent.
  bool copies_sent = false;
  // For released copies: the member whose datagram of those bytes went out, and which of them, counted back from its
  // latest.
  char copied_member = 0;
  std::size_t copied_back = 0;
  // For released copies: the level let go of it by its marks, those of the last one sent.
  bool by_marks = false;
  // For arrivals: its counters broke with its member's datagram this many arrivals back, whose counter of that PID was
  // the first since a loss, so that either may be out of its place; 0 for none.
  std::uint64_t breaks_afresh_back = 0;
  // For arrivals: the stream's rate as its member's runs told it; none where unknown.
  member_rate rate{};
};

// Each member numbers what it delivers; an offer is the member's latest arrival of those bytes.
class play {
 public:
  // `clock_pid` and `sound_pid`: those of the program's clock and of its sound, as the members read them in the
  // tables; the null PID where they have not.
  explicit play(std::uint16_t clock_pid = ts_null_pid, std::uint16_t sound_pid = ts_null_pid,
                std::int64_t latency_ms = 1000)
      : guard_(8'000'000, latency_ms), clock_pid_(clock_pid), sound_pid_(sound_pid) {
    for (const char member : {'a', 'b', 'c'}) {
      const std::string& id = ids_.emplace(member, std::string(1, member)).first->second;
      logs_[member] = std::make_shared<arrival_log>(guard_.log_capacity());
      guard_.watch(&id, logs_[member]);
    }
  }

  // The offers, and whether each passed.
  std::vector<bool> run(const std::vector<step>& steps) {
    std::vector<bool> passed;
    for (const step& each : steps) {
      clock_.advance_ms(each.after_ms);
      if (each.kind == step_kind::arrive) {
        saved_buffer record(member_packet{.raw_data = copy_to_buffer(each.datagram)});
        record.raw_data.set_flag_a(each.after_loss);
        record.arrival_order = ++orders_[each.member];
        record.report_time = now_ms() - each.waited_ms;
        record.held_ms = each.waited_ms;
        record.source = &ids_.at(each.member);
        record.lateness_ms = each.lateness_ms;
        if (each.handed_over_after_pause) record.came_after_hand_over_ms = std::numeric_limits<std::uint8_t>::max();
        record.marks[classification_method::ts_content] = each.mark;
        record.precedes[classification_method::ts_content] = each.ended_by;
        if (each.held_to_end) record.streak_ended_by[classification_method::ts_content] = each.ended_by;
        record.streak_end_after = each.end_after;
        record.mark_guessed = each.guessed || (each.mark == unclassified_mark && each.ended_by == unclassified_mark);
        // What its member's candidate reads of it: whether it tells a place, and which one came before.
        record.place_read = true;
        record.tells_place = tells_place(record.raw_data.bytes());
        if (record.tells_place) record.fingerprint = place_fingerprint(record.raw_data.bytes());
        lost_since_place_[each.member] = lost_since_place_[each.member] || each.after_loss;
        record.previous_place = previous_place_[each.member];
        record.lost_since_previous_place = lost_since_place_[each.member];
        if (record.tells_place) {
          previous_place_[each.member] = place_tag(record.fingerprint);
          lost_since_place_[each.member] = false;
        }
        record.breaks_continuity = each.out_of_place;
        if (each.out_of_place) logs_[each.member]->note_out_of_place(record.arrival_order);
        record.takes_previous_out_of_place = each.takes_previous_out_of_place;
        record.clock_pid = clock_pid_;
        record.sound_pid = sound_pid_;
        record.tell_rate_by_member(each.rate);
        if (each.takes_previous_out_of_place)
          logs_[each.member]->note_out_of_place(record.arrival_order - each.taken_back);
        if (each.breaks_afresh_back != 0) {
          record.breaks_continuity = true;
          logs_[each.member]->note_broken_by(record.arrival_order - each.breaks_afresh_back, record.arrival_order);
        }
        logs_[each.member]->note(record);
        delivered_[each.member].push_back(record);
        continue;
      }
      if (each.kind == step_kind::watch_again) {
        guard_.watch(&ids_.at(each.member), logs_[each.member]);
        continue;
      }
      guard_.take_arrivals();
      const auto& records = delivered_[each.member];
      std::size_t back = each.copies_back;
      const auto found = std::find_if(records.rbegin(), records.rend(), [&](const saved_buffer& record) {
        return std::ranges::equal(record.raw_data.bytes(), each.datagram) && back-- == 0;
      });
      if (each.kind == step_kind::released_copy) {
        const auto& copied = delivered_[each.copied_member];
        std::size_t sent_back = each.copied_back;
        const auto sent = std::find_if(copied.rbegin(), copied.rend(), [&](const saved_buffer& record) {
          return std::ranges::equal(record.raw_data.bytes(), each.datagram) && sent_back-- == 0;
        });
        if (found != records.rend() && sent != copied.rend()) {
          guard_.note_released_copy({.source = found->source,
                                     .arrival_order = found->arrival_order,
                                     .arrival_ms = found->report_time,
                                     .last_after_loss = found->last_after_loss,
                                     .copied_source = sent->source,
                                     .copied_order = sent->arrival_order,
                                     .by_marks = each.by_marks});
        }
        continue;
      }
      if (each.kind == step_kind::release) {
        if (found != records.rend()) {
          guard_.step_over_released({.source = found->source,
                                     .arrival_order = found->arrival_order,
                                     .datagram = found->raw_data,
                                     .copies_sent = each.copies_sent});
        }
        continue;
      }
      passed.push_back(found != records.rend() && guard_.admit(*found));
    }
    return passed;
  }

 private:
  manual_clock clock_;
  output_guard guard_;
  std::uint16_t clock_pid_;
  std::uint16_t sound_pid_;
  std::map<char, std::string> ids_;
  std::map<char, std::shared_ptr<arrival_log>> logs_;
  std::map<char, std::uint64_t> orders_;
  std::map<char, std::vector<saved_buffer>> delivered_;
  std::map<char, std::uint32_t> previous_place_;
  std::map<char, bool> lost_since_place_;
};

std::vector<bool> expected_of(const std::vector<step>& steps) {
  std::vector<bool> expected;
  for (const step& each : steps) {
    if (each.kind == step_kind::offer) expected.push_back(each.passes);
  }
  return expected;
}

step arrive(char member, const byte_vector& datagram, std::int64_t after_ms = 3) {
  return {.kind = step_kind::arrive, .member = member, .datagram = datagram, .after_ms = after_ms};
}
step arrive_after_loss(char member, const byte_vector& datagram, std::int64_t after_ms = 3) {
  return {.kind = step_kind::arrive, .member = member, .datagram = datagram, .after_ms = after_ms, .after_loss = true};
}
// Ten milliseconds of the stream apart.
packet_mark mark_at(std::uint8_t content) { return packet_mark{content} * 10 * marks_per_ms; }
step arrive_marked(char member, std::uint8_t content, std::int64_t after_ms = 3) {
  return {.kind = step_kind::arrive,
          .member = member,
          .datagram = video_datagram(content),
          .after_ms = after_ms,
          .mark = mark_at(content)};
}
// Without marks of its own after a loss, before the packet whose content is `ended_by` in its member's order.
step arrive_unmarked(char member, const byte_vector& datagram, std::uint8_t ended_by, std::int64_t after_ms = 3) {
  return {.kind = step_kind::arrive,
          .member = member,
          .datagram = datagram,
          .after_ms = after_ms,
          .after_loss = true,
          .ended_by = mark_at(ended_by)};
}
step offer(char member, const byte_vector& datagram, bool passes) {
  return {.kind = step_kind::offer, .member = member, .datagram = datagram, .passes = passes};
}
step release(char member, const byte_vector& datagram, bool copies_sent = false) {
  return {.kind = step_kind::release, .member = member, .datagram = datagram, .copies_sent = copies_sent};
}

step released_copy(char member, const byte_vector& datagram, char copied_member) {
  return {.kind = step_kind::released_copy, .member = member, .datagram = datagram, .copied_member = copied_member};
}

struct guard_case {
  const char* name;
  std::vector<step> steps;
  std::int64_t latency_ms = 1000;  // The group's.
};

// A member whose thread starved for seconds, while what it lost meanwhile went out from the other, and much after it:
// the first datagram that it delivers after its loss is offered in the pass that reads it, before it has delivered
// the next one, which would show that it follows what went out. What it has after a second loss is new.
guard_case far_behind_after_a_loss() {
  const auto v = video_datagram;
  std::vector<step> steps{arrive('a', v(1)), arrive('b', v(1)), offer('a', v(1), true)};
  for (std::uint8_t each = 2; each <= 40; ++each) {
    steps.push_back(arrive('a', v(each)));
    steps.push_back(offer('a', v(each), true));
  }
  for (const step& each : {arrive_after_loss('b', v(20), 2000), offer('b', v(20), false), arrive('b', v(21), 0),
                           offer('b', v(21), false), arrive_after_loss('b', v(41), 0), offer('b', v(41), true)}) {
    steps.push_back(each);
  }
  return {"a member far behind: the first copy after a loss of its own drops", steps};
}

// A member whose thread starved for seconds hands over its backlog, up to its copy of what went out last but one; the
// last came from another member, right after a loss of its own there, and the member far behind lost that one. What
// it delivers next, which no mark places, its count cannot place against the last sent; but where the member that
// sent that one holds the record's bytes too, once and after it, its order, the stream's, tells that the record is
// new, and it passes. Where that member lost it too, it drops.
guard_case far_behind_where_the_sender_holds_it_after_the_last_sent(const char* name, bool sender_holds_it) {
  const auto v = video_datagram;
  std::vector<step> steps{arrive_marked('a', 1), arrive('b', v(1)), arrive_marked('c', 1), offer('a', v(1), true)};
  for (std::uint8_t each = 2; each <= 40; ++each) {
    steps.push_back(arrive_marked('a', each));
    if (each != 40) steps.push_back(arrive_marked('c', each));
    steps.push_back(offer('a', v(each), true));
  }
  step after_loss = arrive_marked('c', 41);
  after_loss.after_loss = true;
  steps.push_back(after_loss);
  if (sender_holds_it) steps.push_back(arrive_marked('c', 42));
  // b's pace dates each of its backlog to when a had it.
  constexpr std::int64_t stall_ms = 2000;
  const auto held = [&](step each, std::int64_t waited_ms) {
    each.waited_ms = waited_ms;
    return each;
  };
  steps.push_back(held(arrive_after_loss('b', v(20), stall_ms), stall_ms + 9 * 20 + 10));
  steps.push_back(offer('b', v(20), false));
  for (std::uint8_t each = 21; each <= 40; ++each) {
    steps.push_back(held(arrive('b', v(each), 0), stall_ms + 9 * (40 - each) + 10));
    steps.push_back(offer('b', v(each), false));
  }
  for (const step& each : {offer('c', v(41), true), held(arrive_after_loss('b', v(42), 0), stall_ms - 6),
                           offer('b', v(42), sender_holds_it)}) {
    steps.push_back(each);
  }
  return {name, steps};
}

// A member whose thread starved for seconds hands over at once all it held, which its pace dates to when the other
// had the same, and then its copy of the datagram that goes out next from the other. It lost the one after that,
// which went out too: however far behind its copies came, what it delivers next lies past the last sent, and passes,
// and so does its next after a loss of its own once that went out last, also where stuffing of its own that went out
// unread lies between the two. Without the first loss, its next is its copy of the last sent, and drops.
guard_case far_behind_then_its_place_and_a_loss(const char* name, bool lost_the_last_sent, bool stuffing_between) {
  const auto v = video_datagram;
  constexpr std::int64_t stall_ms = 3000;
  std::vector<step> steps{arrive_marked('a', 1), arrive('b', v(1)), offer('a', v(1), true)};
  for (std::uint8_t each = 2; each <= 40; ++each) {
    steps.push_back(arrive_marked('a', each));
    steps.push_back(offer('a', v(each), true));
  }
  // Each of a's went out 6 ms after the one before; b hands over its backlog at once, with a's next.
  steps.push_back(arrive_marked('a', 41, stall_ms));
  for (std::uint8_t each = 2; each <= 40; ++each) {
    step held = arrive('b', v(each), 0);
    held.waited_ms = stall_ms + 6 * (40 - each) + 3;
    steps.push_back(held);
  }
  for (const step& each :
       {arrive('b', v(41), 0), offer('a', v(41), true), arrive_marked('a', 42), offer('a', v(42), true)}) {
    steps.push_back(each);
  }
  if (lost_the_last_sent) {
    // Its own then went out last, and its next after another loss lies past it too.
    steps.push_back(arrive_after_loss('b', v(43), 0));
    steps.push_back(offer('b', v(43), true));
    if (stuffing_between) {
      for (const step& each : {arrive_after_loss('b', stuffing()), offer('b', stuffing(), true), arrive('b', v(45))})
        steps.push_back(each);
    } else {
      steps.push_back(arrive_after_loss('b', v(45)));
    }
    steps.push_back(offer('b', v(45), true));
  } else {
    steps.push_back(arrive('b', v(42), 0));
    steps.push_back(offer('b', v(42), false));
  }
  return {name, steps};
}

// A member that fell behind comes back after a loss with datagrams that no mark places and that went out from nobody,
// before a packet that lies at or behind what went out: they are as old. Those before a packet still to come pass.
guard_case unmarked_after_a_stall() {
  std::vector<step> steps;
  for (std::uint8_t each = 1; each <= 10; ++each) {
    steps.push_back(arrive_marked('a', each));
    steps.push_back(offer('a', video_datagram(each), true));
  }
  for (const step& each : {arrive_unmarked('b', video_datagram(50), 6), offer('b', video_datagram(50), false),
                           arrive_unmarked('b', video_datagram(51), 10, 0), offer('b', video_datagram(51), false),
                           arrive_unmarked('b', video_datagram(52), 11, 0), offer('b', video_datagram(52), true)}) {
    steps.push_back(each);
  }
  return {"a member's unmarked datagrams before what went out drop", steps};
}

// A member whose thread starved for longer than the guard remembers: it delivers at last what reached it half a
// minute before, after a loss of its own, while what went out then, from the other, is forgotten. Nothing tells that
// those went out, so they drop; what reaches it now passes.
guard_case starved_beyond_memory() {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = 500;
  std::vector<step> steps{arrive('a', v(1)), arrive('b', v(1)), offer('a', v(1), true)};
  for (std::uint8_t each = 2; each <= 80; ++each) {
    steps.push_back(arrive('a', v(each), apart_ms));
    steps.push_back(offer('a', v(each), true));
  }
  step held_after_loss = arrive_after_loss('b', v(10));
  held_after_loss.waited_ms = 70 * apart_ms;
  step held_next = arrive('b', v(11), 0);
  held_next.waited_ms = 69 * apart_ms;
  for (const step& each : {held_after_loss, offer('b', v(10), false), held_next, offer('b', v(11), false),
                           arrive_after_loss('b', v(81)), offer('b', v(81), true)}) {
    steps.push_back(each);
  }
  return {"a member's datagrams from before what the guard remembers drop", steps};
}

// A member whose thread starved hands over its copies of what went out seconds after, and then, after a loss of its
// own, a datagram that it alone had and that stitching placed, which its level offers after a later one of the
// other: nothing tells where it lies, and it drops. Once a datagram of its own goes out by its own marks, it is
// placed again, and what it has after its next loss passes.
guard_case starved_member_after_a_loss() {
  const auto v = video_datagram;
  std::vector<step> steps{arrive_marked('a', 1), arrive_marked('b', 1), offer('a', v(1), true)};
  for (std::uint8_t each = 2; each <= 40; ++each) {
    steps.push_back(arrive_marked('a', each));
    steps.push_back(offer('a', v(each), true));
  }
  // It had them about when the other did, and handed them over seconds after.
  for (std::uint8_t each = 2; each <= 38; ++each) {
    step held = arrive_marked('b', each, each == 2 ? 2000 : 0);
    held.waited_ms = 2300;
    steps.push_back(held);
  }
  for (const step& each :
       {arrive_after_loss('b', v(41), 0), arrive_marked('a', 42), offer('a', v(42), true), offer('b', v(41), false),
        arrive_marked('b', 43), offer('b', v(43), true), arrive_after_loss('b', v(45)), offer('b', v(45), true)}) {
    steps.push_back(each);
  }
  return {"a starved member's datagram that stitching placed drops until its own marks place it", steps};
}

// Both members' threads starved, and the group's too, so that the output passed over a stretch and went on from the
// first. The second still held a datagram of that stretch that only it had, which no mark places, and its time tells
// nothing: it handed it over with its copy of the datagram that the first had right before the one that went out, and
// lost that one. Its order puts it before that copy, so it lies before what went out, and drops; so does a datagram
// of the third that stitching put among that backlog. What the second has after its loss passes.
guard_case starved_backlog_before_the_senders_last() {
  const auto v = video_datagram;
  std::vector<step> steps;
  for (std::uint8_t each = 1; each <= 5; ++each) {
    for (const char member : {'a', 'b', 'c'}) steps.push_back(arrive(member, v(each)));
    steps.push_back(offer('a', v(each), true));
  }
  // More than the few next datagrams that are looked at for bytes that both had lie between each first one and that
  // copy.
  steps.push_back(arrive_after_loss('b', v(50), 600));
  steps.push_back(arrive_after_loss('c', v(51), 0));
  for (std::uint8_t each = 100; each < 120; ++each) {
    steps.push_back(arrive('b', v(each), 0));
    steps.push_back(arrive('c', v(each + 30), 0));
  }
  for (const step& each : {arrive('b', v(58), 0), arrive('c', v(58), 0), arrive_after_loss('a', v(58), 0),
                           arrive('a', v(59), 0), offer('a', v(59), true), offer('b', v(50), false),
                           offer('c', v(51), false), arrive_after_loss('b', v(60)), offer('b', v(60), true)}) {
    steps.push_back(each);
  }
  return {"a starved member's backlog before the sender's copy of the last sent drops", steps};
}

// A member whose thread stalled hands over its backlog at once: after its copy of the datagram that went out before
// the last, a loss of its own, then one that no mark places, which its pace can only time by the earliest that it had
// it, long before the last sent reached the fastest member. The last came from the other member, which delivered it
// right after its own copy of that place, losing nothing between: nothing else lies between the two in the stream, so
// the backlog's datagram lies after the last sent and passes. Where the sender lost something between them, it may
// lie there, and the time decides: the latest that the member can have had it, which lies after the last sent where
// the member is in step, and before it where the member is `lateness_ms` behind by more than it held the datagram.
guard_case backlog_after_the_senders_run(const char* name, bool sender_lost_between, bool passes,
                                         std::int64_t lateness_ms = 0) {
  const auto v = video_datagram;
  std::vector<step> steps;
  for (std::uint8_t each = 1; each <= 3; ++each) {
    steps.push_back(arrive_marked('a', each));
    steps.push_back(arrive_marked('b', each));
    steps.push_back(offer('a', v(each), true));
  }
  step sent_last = arrive_unmarked('a', v(4), 8);
  sent_last.after_loss = sender_lost_between;
  step held = arrive_unmarked('b', v(5), 6, 300);
  held.waited_ms = 400;
  held.lateness_ms = lateness_ms;
  for (const step& each : {sent_last, offer('a', v(4), true), held, offer('b', v(5), passes)}) steps.push_back(each);
  return {name, steps};
}

// The member that sent lost a stretch, and went on after it with a datagram that nothing places, which went out; then
// its next, losing nothing between. Another member had lost a little less: it delivered a datagram of that stretch,
// placed by a PCR of its own after the last placed one sent, and then its own copy of the sender's next. By their
// orders that datagram lies at or before the last sent, and drops, though its marks and its time would let it pass.
// Where the sender lost something between the two as well, nothing tells, and it passes by its marks as before.
guard_case before_the_senders_next(const char* name, bool sender_lost_before_next, bool passes) {
  const auto v = video_datagram;
  std::vector<step> steps;
  for (std::uint8_t each = 1; each <= 5; ++each) {
    for (const char member : {'a', 'b', 'c'}) steps.push_back(arrive_marked(member, each));
    steps.push_back(offer('b', v(each), true));
  }
  step senders_next = arrive('b', v(9));
  senders_next.after_loss = sender_lost_before_next;
  for (const step& each :
       {arrive_after_loss('b', v(8)), senders_next,
        step{.kind = step_kind::arrive, .member = 'c', .datagram = v(7), .after_loss = true, .mark = mark_at(7)},
        arrive_after_loss('c', v(9)), offer('b', v(8), true), offer('c', v(7), passes)}) {
    steps.push_back(each);
  }
  return {name, steps};
}

// What the member ahead delivered right after its known place, before its loss: stuffing that went out from it, or
// stuffing of which the level let go as its copy of the slowed member's, which went out; the guard never sees that.
enum class stuffing_before_loss { none, went_out, let_go_as_copy };

// A member ahead lost a burst, which went out from a member whose path slows down, the last of it filler with its own
// mark. The first that the member ahead delivers after its loss has the same bytes. By when it came, counted from its
// known place and by the marks, it is a copy of the one sent, even where its path's jitter put it later than filler
// copies may lie apart (the round after comes sixteen datagrams on at the soonest), the round after it, or late as
// from a member that stalled, later even than the packet that ends its streak would have come. Where their level knows
// neither member for the later, the member ahead may be the one whose path slows down, and its clock tells nothing;
// unless the slowed member's pace held what it sent, which then came more than half the latency after the member
// ahead had its filler, as where its pace takes the slowing for a hold and the level thinks it in step. Stuffing that
// the member ahead delivered right after its known place, before its loss, changes none of that, whether it went out
// or the level let go of it, also where more than the filler went out since that place.
guard_case filler_after_a_slowed_members(const char* name, std::int64_t after_place_ms, std::int64_t sent_lateness_ms,
                                         bool passes, std::int64_t sent_after_ms = 500, std::int64_t sent_held_ms = 0,
                                         stuffing_before_loss stuffing_after_place = stuffing_before_loss::none) {
  constexpr std::uint8_t sent_filler_at = 3;  // Twenty milliseconds of the stream after the known place.
  constexpr std::int64_t stuffing_after_ms = 3;
  step sent_filler = arrive('b', filler_datagram(0), sent_after_ms);
  sent_filler.mark = mark_at(sent_filler_at);
  sent_filler.lateness_ms = sent_lateness_ms;
  sent_filler.waited_ms = sent_held_ms;
  if (stuffing_after_place == stuffing_before_loss::none) {
    return {name,
            {arrive_marked('a', 1, 0), arrive_unmarked('a', filler_datagram(0), 9, after_place_ms), sent_filler,
             offer('a', video_datagram(1), true), offer('b', filler_datagram(0), true),
             offer('a', filler_datagram(0), passes)}};
  }
  // The slowed member sends the stream's own content before its filler, which the member ahead lost too.
  step sent_before = arrive_marked('b', 2, sent_after_ms - 3);
  sent_before.lateness_ms = sent_lateness_ms;
  sent_filler.after_ms = 3;
  const std::vector<step> ahead{arrive_marked('a', 1, 0), arrive('a', stuffing(), stuffing_after_ms),
                                arrive_unmarked('a', filler_datagram(0), 9, after_place_ms - stuffing_after_ms)};
  std::vector<step> steps = ahead;
  if (stuffing_after_place == stuffing_before_loss::went_out) {
    for (const step& each :
         {sent_before, sent_filler, offer('a', video_datagram(1), true), offer('a', stuffing(), true)})
      steps.push_back(each);
  } else {
    step sent_stuffing = arrive('b', stuffing(), sent_after_ms - 6);
    sent_stuffing.lateness_ms = sent_lateness_ms;
    sent_before.after_ms = 3;
    for (const step& each : {sent_stuffing, sent_before, sent_filler, offer('a', video_datagram(1), true),
                             offer('b', stuffing(), true), release('a', stuffing())})
      steps.push_back(each);
  }
  for (const step& each : {offer('b', video_datagram(2), true), offer('b', filler_datagram(0), true),
                           offer('a', filler_datagram(0), passes)})
    steps.push_back(each);
  return {name, steps};
}

// The same, where the member ahead's known place lies well past its PCR, and the filler sent a little past a later one,
// as the marks count the bytes after a PCR's packet: their PCRs alone put the filler 50 ms of the stream after the
// place, its bytes 37 ms after it at the stream's rate of 4 Mbit/s. Where the member ahead told that rate by its own
// runs, its first after the loss, `after_place_ms` later, came a round of filler after its copy of the one sent would
// have and is new, or within that round and is that copy; where it told none, the marks alone leave it within the
// round.
guard_case filler_after_a_slowed_members_past_their_pcrs(const char* name, std::int64_t after_place_ms, bool rate_told,
                                                         bool passes) {
  constexpr float bytes_per_tick = 500'000.0F / 27'000'000.0F;
  constexpr packet_mark place_after_pcr = 13'160;  // 26 ms at that rate.
  constexpr packet_mark filler_after_pcr = 6'580;  // 13 ms.
  step place = arrive_marked('a', 1, 0);
  place.mark += place_after_pcr;
  step first_after_loss = arrive_unmarked('a', filler_datagram(0), 9, after_place_ms);
  if (rate_told) first_after_loss.rate = {.slowest = bytes_per_tick, .fastest = bytes_per_tick};
  step sent_filler = arrive('b', filler_datagram(0), 500);
  sent_filler.mark = mark_at(6) + filler_after_pcr;
  sent_filler.lateness_ms = 30;
  return {name,
          {place, first_after_loss, sent_filler, offer('a', video_datagram(1), true),
           offer('b', filler_datagram(0), true), offer('a', filler_datagram(0), passes)}};
}

// A member ahead lost a burst, the other sent filler, other filler 20 ms of the stream after it, and then stalled, so
// that what came next went out from nobody. The first that the member ahead delivers after its loss has the bytes of
// the earlier filler, and came soon after the last sent, within the window of copies of that one. By its own clock,
// counted from its known place and by the marks, it came a round of filler after its copy of the earlier one would
// have, and is new; or just within that round, and is that copy.
guard_case filler_before_last_after_a_loss(const char* name, std::int64_t after_place_ms, bool passes) {
  constexpr std::int64_t lateness_ms = 20;
  step earlier = arrive('b', filler_datagram(0), 20 + lateness_ms);
  earlier.mark = mark_at(3);
  earlier.lateness_ms = lateness_ms;
  step last = arrive('b', filler_datagram(7), 40 + lateness_ms - after_place_ms);
  last.mark = mark_at(5);
  last.lateness_ms = lateness_ms;
  return {name,
          {arrive_marked('a', 1, 0), earlier, arrive_unmarked('a', filler_datagram(0), 9, after_place_ms - 40), last,
           offer('a', video_datagram(1), true), offer('b', filler_datagram(0), true),
           offer('b', filler_datagram(7), true), offer('a', filler_datagram(0), passes)}};
}

// The same, where the member ahead had delivered filler right after its known place, before its loss, which went out
// from the other member too and told no place: its clock is not asked. Its first after the loss came after the last
// sent by as much as copies may lie apart, so it lies after that one, and is new; a millisecond sooner, it may lie
// right before it.
guard_case filler_before_last_after_filler_and_a_loss(const char* name, std::int64_t after_last_ms, bool passes) {
  constexpr std::int64_t lateness_ms = 20;
  // The other member's filler right after the known place, the earlier filler and the last sent came to the member
  // ahead, had it not lost the last two, 3, 20 and 40 ms after that place.
  step first_filler = arrive('b', filler_datagram(14), lateness_ms);
  first_filler.mark = mark_at(1) + 3 * marks_per_ms;
  first_filler.lateness_ms = lateness_ms;
  step earlier = arrive('b', filler_datagram(0), 20 - 3);
  earlier.mark = mark_at(3);
  earlier.lateness_ms = lateness_ms;
  step last = arrive('b', filler_datagram(7), 20 - after_last_ms);
  last.mark = mark_at(5);
  last.lateness_ms = lateness_ms;
  return {
      name,
      {arrive_marked('a', 1, 0), arrive('a', filler_datagram(14)), first_filler, earlier,
       arrive_unmarked('a', filler_datagram(0), 9, after_last_ms), last, offer('a', video_datagram(1), true),
       offer('b', filler_datagram(14), true), release('a', filler_datagram(14)), offer('b', filler_datagram(0), true),
       offer('b', filler_datagram(7), true), offer('a', filler_datagram(0), passes)}};
}

// The same, where the member ahead had its copy of the filler that went out, after its known place, before it lost what
// came next: filler tells no place, so that its known place stays behind its copy. Its first after the loss has the
// bytes of that copy too. By its own clock it came a round of filler after that copy, and lies past it in its order:
// it is the round after; or it came within that round, as a copy handed over again. Where other filler went out
// before the last, which the member ahead lost, it had fewer since its place than went out, and the one after its
// loss may be its copy of the last sent, unless its clock puts it later than that copy would have come by more than
// a round and the spread of copies: it came as much later as its loss lasted, and is new.
guard_case filler_after_its_copy_and_a_loss(const char* name, std::int64_t after_place_ms, bool passes,
                                            bool lost_one_sent = false) {
  constexpr std::int64_t copy_after_place_ms = 20;  // The stream's time from the known place to the filler sent.
  step sent_filler = arrive('b', filler_datagram(0), 500);
  sent_filler.mark = mark_at(3);
  sent_filler.lateness_ms = 30;
  step sent_before = arrive('b', filler_datagram(7), 500);
  sent_before.mark = mark_at(2);
  sent_before.lateness_ms = 30;
  std::vector<step> steps{arrive_marked('a', 1, 0), arrive('a', filler_datagram(0), copy_after_place_ms),
                          arrive_unmarked('a', filler_datagram(0), 9, after_place_ms - copy_after_place_ms)};
  if (lost_one_sent) steps.push_back(sent_before);
  for (const step& each : {sent_filler, offer('a', video_datagram(1), true)}) steps.push_back(each);
  if (lost_one_sent) steps.push_back(offer('b', filler_datagram(7), true));
  for (const step& each : {offer('b', filler_datagram(0), true), offer('a', filler_datagram(0), passes)})
    steps.push_back(each);
  return {name, steps};
}

// The same, where the member ahead had its copy of the first filler that went out after its known place, and lost what
// came next, among it a datagram that told a place; the last sent has the bytes of that filler again, a round on.
// Where the level let go of its copy as that of the first, by the copy's own marks, it stands there, with nothing
// delivered between it and its first after the loss, which its clock puts after where its copy of the last sent would
// have come by more than a round of filler: it is new. Without that word, what it delivered since its known place
// tells no place, nor which of those sent it copies, and it drops as the copy of the last sent.
guard_case filler_after_its_released_copy_and_a_loss(const char* name, bool released) {
  constexpr std::int64_t lateness_ms = 30;
  // The stream's own content between the two rounds of the filler, more of it than copies of filler are searched for.
  constexpr std::uint8_t first_between = 3;
  constexpr std::uint8_t last_between = 11;
  const auto from_b = [&](step each) {
    each.lateness_ms = lateness_ms;
    return each;
  };
  step first_sent = arrive('b', filler_datagram(0));
  first_sent.mark = mark_at(first_between - 1);
  step last_sent = arrive('b', filler_datagram(0));
  last_sent.mark = mark_at(last_between + 1);
  step first_out = offer('b', filler_datagram(0), true);
  first_out.copies_back = 1;
  step copy = released_copy('a', filler_datagram(0), 'b');
  copy.copies_back = 1;
  copy.copied_back = 1;
  copy.by_marks = true;
  // The last sent would have come to the member ahead 110 ms after its known place, the next datagram with marks 150.
  std::vector<step> steps{arrive_marked('a', 1, 0), arrive('a', filler_datagram(0), 10),
                          arrive_unmarked('a', filler_datagram(0), last_between + 5, 140),
                          from_b(arrive_marked('b', 1, 500)), from_b(first_sent)};
  for (std::uint8_t content = first_between; content <= last_between; ++content)
    steps.push_back(from_b(arrive_marked('b', content)));
  for (const step& each : {from_b(last_sent), offer('a', video_datagram(1), true), first_out,
                           released ? copy : release('a', filler_datagram(0))})
    steps.push_back(each);
  for (std::uint8_t content = first_between; content <= last_between; ++content)
    steps.push_back(offer('b', video_datagram(content), true));
  for (const step& each : {offer('b', filler_datagram(0), true), offer('a', filler_datagram(0), released)})
    steps.push_back(each);
  return {name, steps};
}

// The same, where the member ahead lost only the datagram right after its copy of filler that the level let go of by
// its marks, and went on with filler that has the bytes of the datagram sent after that one, the last sent. Its known
// place lies long before its copy, within the same PCR, so that the marks tell no time between the two: by its place,
// its first after the loss came a round of filler after its copy of the last sent would have, and looked new. Its
// clock counts from its copy instead, which it had with those marks: `after_copy_ms` later, within a round of filler,
// it is the copy of the last sent; more than a round later, it is the next round.
guard_case filler_right_after_its_marked_copy_and_a_loss(const char* name, std::int64_t after_copy_ms, bool passes) {
  constexpr std::int64_t lateness_ms = 30;
  constexpr std::int64_t copy_after_place_ms = 30;
  // The sender's path slows down: its filler comes later than its lateness says, further from the other's than
  // copies of filler may lie apart.
  constexpr std::int64_t slowed_by_ms = 12;
  // Filler right after the place, within its PCR: marks that count bytes alone.
  const auto filler_marked = [&](char member, unsigned cc, packet_mark bytes_on, std::int64_t after_ms) {
    step each = arrive(member, filler_datagram(cc), after_ms);
    each.mark = mark_at(1) + bytes_on;
    each.lateness_ms = member == 'b' ? lateness_ms : 0;
    return each;
  };
  step place_b = arrive_marked('b', 1, lateness_ms);
  place_b.lateness_ms = lateness_ms;
  step copy = released_copy('a', filler_datagram(0), 'b');
  copy.by_marks = true;
  return {name,
          {arrive_marked('a', 1, 0), place_b, filler_marked('a', 0, 1, copy_after_place_ms - lateness_ms),
           arrive_unmarked('a', filler_datagram(14), 2, after_copy_ms),
           filler_marked('b', 0, 1, lateness_ms + slowed_by_ms - after_copy_ms), filler_marked('b', 7, 2, 1),
           filler_marked('b', 14, 3, 1), offer('a', video_datagram(1), true), offer('b', filler_datagram(0), true),
           copy, offer('b', filler_datagram(7), true), offer('b', filler_datagram(14), true),
           offer('a', filler_datagram(14), passes)}};
}

// A member whose copies of what went out come a little after it went out, as where its thread starved while the
// group's did too, lost one of its own, and then delivers one that nobody sent in its time, without marks of its own,
// long after the output went on past its known place: it drops. What its own marks place after the last sent passes.
guard_case behind_after_a_loss() {
  const auto v = video_datagram;
  std::vector<step> steps{arrive_marked('a', 1), arrive_marked('b', 1), offer('a', v(1), true)};
  for (std::uint8_t each = 2; each <= 5; ++each) {
    steps.push_back(arrive_marked('a', each));
    steps.push_back(offer('a', v(each), true));
    steps.push_back(arrive_marked('b', each, 0));
  }
  for (std::uint8_t each = 6; each <= 45; ++each) {
    if (each == 20) continue;
    steps.push_back(arrive_marked('a', each));
    steps.push_back(offer('a', v(each), true));
  }
  for (const step& each : {arrive_after_loss('b', v(20), 0), offer('b', v(20), false), arrive_marked('b', 46, 0),
                           offer('b', v(46), true)}) {
    steps.push_back(each);
  }
  return {"a member behind the output drops what no mark places after a loss of its own", steps};
}

// A member comes back from a loss of its own with a table whose bytes came before, and the output then sends an
// earlier copy of those bytes, which the other member had before a long stretch that the first lost: the table is the
// next the member delivered after its known place, but past its loss it went on from further in the stream, and
// placed there it would stand forty datagrams behind, so that what it alone has of a burst that the other lost after
// the table would drop as sent.
guard_case back_from_a_loss_with_a_table_that_came_before() {
  const auto v = video_datagram;
  const byte_vector table = table_datagram();
  std::vector<step> steps;
  const auto both_deliver = [&](const byte_vector& datagram) {
    steps.push_back(arrive('a', datagram));
    steps.push_back(arrive('b', datagram, 0));
    steps.push_back(offer('a', datagram, true));
  };
  for (std::uint8_t each = 1; each <= 5; ++each) both_deliver(v(each));
  both_deliver(table);
  for (std::uint8_t each = 6; each <= 10; ++each) both_deliver(v(each));
  // b loses 11 to 59; the table comes again after 15 and after 60.
  for (std::uint8_t each = 11; each <= 60; ++each) {
    steps.push_back(arrive('a', v(each)));
    if (each == 15 || each == 60) steps.push_back(arrive('a', table));
  }
  steps.push_back(arrive_after_loss('b', table));
  for (std::uint8_t each = 61; each <= 70; ++each) {
    if (each < 63 || each > 67) steps.push_back(arrive('a', v(each)));
    if (each == 67) steps.push_back(arrive_after_loss('a', v(each)));
    steps.push_back(arrive('b', v(each), 0));
  }
  for (std::uint8_t each = 11; each <= 60; ++each) {
    steps.push_back(offer('a', v(each), true));
    if (each == 15 || each == 60) {
      step sent_table = offer('a', table, true);
      sent_table.copies_back = each == 15 ? 1 : 0;
      steps.push_back(sent_table);
    }
  }
  for (std::uint8_t each = 61; each <= 70; ++each) {
    steps.push_back(each < 63 || each > 66 ? offer('a', v(each), true) : offer('b', v(each), true));
  }
  return {"what a member back from a loss with a table that came before has of the other's burst passes", steps};
}

// A member's thread starves again among the datagrams that it could not place after a jump of its clock, which keep
// the spacing with which they came, and then hands over the next PCR's datagram, whose pace puts it well before them.
// It follows them in that member's own order, so it is new; the same from a member that sent none of them is older.
guard_case held_after_own_unplaced(char from) {
  step paced = arrive_marked(from, 3);
  paced.waited_ms = 100;
  std::vector<step> steps{arrive_marked('a', 1),
                          offer('a', video_datagram(1), true),
                          arrive('a', video_datagram(20)),
                          offer('a', video_datagram(20), true),
                          arrive('a', video_datagram(21), 100),
                          offer('a', video_datagram(21), true),
                          paced,
                          offer(from, video_datagram(3), from == 'a')};
  return {from == 'a' ? "what follows its member's own unplaced datagrams that went out passes, though paced before"
                      : "what another member had before the unplaced datagrams that went out drops",
          steps};
}

// The stream is a loop of ten datagrams, three and a half seconds long. The group's thread starved for a round, which
// nothing sent, and after it what had grown too old was skipped: what goes out next is of the round after. A member
// whose known place lies at the end of the round before that had the bytes of what went out twice since, once in
// each round, and what it delivered after a loss of its own in the round that nobody sent lies before them.
guard_case starved_over_a_round_of_a_loop() {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = 350;
  std::vector<step> steps;
  for (std::uint8_t each = 1; each <= 10; ++each) {
    for (const step& one : {arrive('a', v(each), apart_ms), arrive('b', v(each), 0), offer('a', v(each), true)})
      steps.push_back(one);
  }
  for (std::uint8_t each = 1; each <= 10; ++each) {
    steps.push_back(arrive('a', v(each), apart_ms));
    if (each == 8) steps.push_back(arrive_after_loss('b', v(each), 0));
    if (each < 6 || each > 8) steps.push_back(arrive('b', v(each), 0));
  }
  for (std::uint8_t each = 1; each <= 4; ++each) {
    steps.push_back(arrive('a', v(each), apart_ms));
    steps.push_back(arrive('b', v(each), 0));
  }
  for (std::uint8_t each = 1; each <= 4; ++each) steps.push_back(offer('a', v(each), true));
  for (const step& one : {offer('b', v(8), false), arrive('b', v(5), apart_ms), offer('b', v(5), true)})
    steps.push_back(one);
  return {"what a member delivered of a round of a loop that nobody sent drops after the next round's", steps};
}

// A datagram of a loop whose clock goes on as the time does, `apart_ms` from one content to the next, and goes back
// at each round.
step arrive_looped(char member, std::uint8_t content, std::int64_t apart_ms, std::int64_t after_ms) {
  step one = arrive(member, video_datagram(content), after_ms);
  one.mark = packet_mark{content} * apart_ms * marks_per_ms;
  return one;
}

// A round of ten such datagrams, each reaching one member and then the other at once; the first `sent_through` go out
// from the first.
void deliver_looped_round(std::vector<step>& steps, std::int64_t apart_ms, std::uint8_t sent_through) {
  for (std::uint8_t each = 1; each <= 10; ++each) {
    steps.push_back(arrive_looped('a', each, apart_ms, apart_ms));
    steps.push_back(arrive_looped('b', each, apart_ms, 0));
    if (each <= sent_through) steps.push_back(offer('a', video_datagram(each), true));
  }
}

// A loop of ten datagrams, two seconds long, its clock going back at each round.
constexpr std::int64_t two_second_loop_apart_ms = 200;
step arrive_in_two_second_loop(char member, std::uint8_t content, std::int64_t after_ms) {
  return arrive_looped(member, content, two_second_loop_apart_ms, after_ms);
}

// Three rounds of it went out; then the group's thread starved, while the second member delivered the next round and
// the first only the first four of it before its own thread starved.
std::vector<step> starved_amid_a_round_of_a_two_second_loop() {
  std::vector<step> steps;
  for (int round = 0; round < 3; ++round) deliver_looped_round(steps, two_second_loop_apart_ms, 10);
  for (std::uint8_t each = 1; each <= 10; ++each) {
    steps.push_back(arrive_in_two_second_loop('b', each, two_second_loop_apart_ms));
    if (each <= 4) steps.push_back(arrive_in_two_second_loop('a', each, 0));
  }
  return steps;
}

// That loop, with a latency of 300 ms. The group's thread starved for the round, which nothing sent, and after it what
// had grown too old was skipped, as above. The member's own thread starved too, in the middle of that round: the
// copies that it delivered of it before it starved are those of what went out next, and placed it a round behind. Its
// thread then hands over all it held at once: the rest of that round, and the new round's copies of what went out,
// which came too soon after those reached the other member to be of the round after them. What it held of the round
// before drops; what it has of the new round after them passes.
guard_case starved_with_its_member_over_a_round_of_a_loop() {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = two_second_loop_apart_ms;
  std::vector<step> steps = starved_amid_a_round_of_a_two_second_loop();
  for (std::uint8_t each = 1; each <= 4; ++each) steps.push_back(arrive_in_two_second_loop('b', each, apart_ms));
  for (std::uint8_t each = 1; each <= 4; ++each) steps.push_back(offer('b', v(each), true));
  for (std::uint8_t each = 5; each <= 10; ++each)
    steps.push_back(arrive_in_two_second_loop('a', each, each == 5 ? apart_ms : 0));
  for (std::uint8_t each = 1; each <= 6; ++each) steps.push_back(arrive_in_two_second_loop('a', each, 0));
  step held_before = offer('a', v(5), false);
  held_before.copies_back = 1;
  for (const step& one : {held_before, offer('a', v(5), true), offer('a', v(6), true)}) steps.push_back(one);
  return {.name = "what a starved member held of a round of a loop that nobody sent drops after the next round's",
          .steps = steps,
          .latency_ms = 300};
}

// The same, but the group's thread went on near the round's end, with its last datagram but one, which the other
// member delivered, the clock going back from the round before by a tenth of a round, and then with the first of the
// round after, going back again. The two jumps back came a fifth of a round apart, but the stream went round a whole
// one at the second. The member whose thread starved hands over all it held at once: the rest of that round, and,
// after a loss of its own, the next round's copies of the same bytes. What it held of the round before, which its
// marks put after the last sent, drops; what follows the last sent in the new round passes.
guard_case starved_over_most_of_a_round_of_a_loop() {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = two_second_loop_apart_ms;
  std::vector<step> steps = starved_amid_a_round_of_a_two_second_loop();
  for (const step& one : {offer('b', v(9), true), arrive_in_two_second_loop('b', 1, apart_ms), offer('b', v(1), true)})
    steps.push_back(one);
  for (std::uint8_t each = 5; each <= 10; ++each)
    steps.push_back(arrive_in_two_second_loop('a', each, each == 5 ? apart_ms : 0));
  for (std::uint8_t each = 2; each <= 6; ++each) {
    step next_round = arrive_in_two_second_loop('a', each, 0);
    next_round.after_loss = each == 2;
    steps.push_back(next_round);
  }
  step held_before = offer('a', v(5), false);
  held_before.copies_back = 1;
  for (const step& one : {held_before, offer('a', v(2), true)}) steps.push_back(one);
  return {.name = "what a starved member held of a round of a loop that went out in part drops after the next round's",
          .steps = steps,
          .latency_ms = 300};
}

// The same, but the other member delivered the next round too before the group's thread went on, and the thread of the
// member that had starved hands over at once the rest of its round, which it lost a datagram of, and then, by its
// pace, the first of the next. The output goes on with that member's stale fifth, then with the other's sixth and
// seventh of the next round, which follow its own copy of the fifth in that round: the clock steps by one datagram,
// but the output went a round on. What the member that had starved held of the round before after its loss, which
// its marks put after the last sent, drops; its copy of the new round's eighth, which the other has not delivered
// yet, passes.
guard_case starved_past_a_round_of_a_loop_unseen() {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = two_second_loop_apart_ms;
  std::vector<step> steps = starved_amid_a_round_of_a_two_second_loop();
  for (std::uint8_t each = 1; each <= 7; ++each) steps.push_back(arrive_in_two_second_loop('b', each, apart_ms));
  for (std::uint8_t each = 5; each <= 10; ++each) {
    if (each == 8) continue;
    step held = arrive_in_two_second_loop('a', each, 0);
    held.after_loss = each == 9;
    steps.push_back(held);
  }
  for (std::uint8_t each = 1; each <= 8; ++each)
    steps.push_back(arrive_in_two_second_loop('a', each, each == 1 ? 2 * copy_arrival_spread_ms : 0));
  step stale = offer('a', v(5), true);
  stale.copies_back = 1;
  for (const step& one :
       {stale, offer('b', v(6), true), offer('b', v(7), true), offer('a', v(9), false), offer('a', v(8), true)})
    steps.push_back(one);
  return {.name = "what a starved member held of a round of a loop that the output went past unseen drops",
          .steps = steps,
          .latency_ms = 300};
}

// That loop. Three rounds and the fourth round's first four went out in time; then this member's thread starved and
// the group's too, while the other member delivered the rest of the fourth round and the fifth up to its sixth. The
// output goes on from this member's fourth to the other's fifth of the fifth round: a round on, though the clock steps
// by one datagram. This member then hands over all it held at once: the rest of the fourth round, and the fifth
// round's first three and, after a loss of the fourth, its fifth and sixth. It lost its copy of the very bytes that
// ended the round passed over, but its two copies of the fifth round's sixth, which goes out from the other, tell
// where that round ends. What it held of the fourth round, which its marks put after the last sent, drops; its copy
// of the fifth round's seventh, which comes at its time and the other has not delivered, passes. `lost_copy` false:
// it lost nothing, and its copy of the fourth's bytes tells the same.
guard_case starved_past_a_round_whose_end_its_member_lost(bool lost_copy) {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = two_second_loop_apart_ms;
  std::vector<step> steps;
  for (int round = 0; round < 3; ++round) deliver_looped_round(steps, apart_ms, 10);
  for (std::uint8_t each = 1; each <= 4; ++each) {
    for (const step& one : {arrive_in_two_second_loop('a', each, apart_ms), arrive_in_two_second_loop('b', each, 0),
                            offer('a', v(each), true)})
      steps.push_back(one);
  }
  for (std::uint8_t each = 5; each <= 10; ++each) steps.push_back(arrive_in_two_second_loop('b', each, apart_ms));
  for (std::uint8_t each = 1; each <= 6; ++each) steps.push_back(arrive_in_two_second_loop('b', each, apart_ms));
  for (std::uint8_t each = 5; each <= 10; ++each) steps.push_back(arrive_in_two_second_loop('a', each, 0));
  for (std::uint8_t each = 1; each <= 6; ++each) {
    if (lost_copy && each == 4) continue;
    step next_round = arrive_in_two_second_loop('a', each, 0);
    next_round.after_loss = lost_copy && each == 5;
    steps.push_back(next_round);
  }
  for (const step& one : {offer('b', v(5), true), offer('b', v(6), true), offer('a', v(7), false),
                          arrive_in_two_second_loop('a', 7, apart_ms), offer('a', v(7), true)})
    steps.push_back(one);
  return {.name = lost_copy ? "what a starved member held of a round of a loop passed over drops where it lost its end"
                            : "what a starved member held of a round of a loop passed over drops",
          .steps = steps,
          .latency_ms = 300};
}

// A loop of sixty datagrams, two seconds long, its clock going back at each round, whose rate its members' runs tell.
constexpr std::int64_t sixty_datagram_loop_apart_ms = 33;
step arrive_in_sixty_datagram_loop(char member, std::uint8_t content, std::int64_t after_ms) {
  constexpr std::int64_t clock_ticks_per_ms = 27'000;
  constexpr float bytes_per_tick =
      static_cast<float>(ts_datagram_size) / (sixty_datagram_loop_apart_ms * clock_ticks_per_ms);
  step one = arrive_looped(member, content, sixty_datagram_loop_apart_ms, after_ms);
  one.rate = {.slowest = bytes_per_tick, .fastest = bytes_per_tick};
  return one;
}

// Three rounds of it went out; then the group's thread starved, and this member's too after the fourth round's fourth.
// The other member delivered the fourth round and the fifth up to its twenty-sixth; this one then hands over all it
// held at once: the rest of the fourth round, which it lost the twenty-sixth of, and the fifth up to its
// twenty-seventh. The output goes on with this member's stale fifth, then with the other's twenty-fifth and
// twenty-sixth of the fifth round, twenty datagrams after its own copy of the fifth there: the output passed over
// those and a round. What this member held of the round before after its loss, which its marks put after the last
// sent, drops; its copy of the fifth round's twenty-seventh, which the other has not delivered, passes.
guard_case starved_past_a_round_and_a_stretch_of_a_loop_unseen() {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = sixty_datagram_loop_apart_ms;
  constexpr std::uint8_t round = 60;
  std::vector<step> steps;
  for (int each_round = 0; each_round < 3; ++each_round) {
    for (std::uint8_t each = 1; each <= round; ++each) {
      for (const step& one : {arrive_in_sixty_datagram_loop('a', each, apart_ms),
                              arrive_in_sixty_datagram_loop('b', each, 0), offer('a', v(each), true)})
        steps.push_back(one);
    }
  }
  for (std::uint8_t each = 1; each <= round; ++each) {
    steps.push_back(arrive_in_sixty_datagram_loop('b', each, apart_ms));
    if (each <= 4) steps.push_back(arrive_in_sixty_datagram_loop('a', each, 0));
  }
  for (std::uint8_t each = 1; each <= 26; ++each) steps.push_back(arrive_in_sixty_datagram_loop('b', each, apart_ms));
  for (std::uint8_t each = 5; each <= round; ++each) {
    if (each == 26) continue;
    step held = arrive_in_sixty_datagram_loop('a', each, 0);
    held.after_loss = each == 27;
    steps.push_back(held);
  }
  for (std::uint8_t each = 1; each <= 27; ++each)
    steps.push_back(arrive_in_sixty_datagram_loop('a', each, each == 1 ? 2 * copy_arrival_spread_ms : 0));
  step stale = offer('a', v(5), true);
  stale.copies_back = 1;
  step held_before = offer('a', v(27), false);
  held_before.copies_back = 1;
  for (const step& one :
       {stale, offer('b', v(25), true), offer('b', v(26), true), held_before, offer('a', v(27), true)})
    steps.push_back(one);
  return {.name = "what a starved member held of a round of a loop that the output went past with a stretch drops",
          .steps = steps,
          .latency_ms = 300};
}

// The same loop. Three rounds went out; then the group's thread starved, and the other member's too once it had
// delivered the next round up to its seventh, which went out. This member's thread had starved since the third round,
// and it lost the first two of the fourth. Its thread then hands over all it held at once, from the fourth round's
// third, which no mark places, to the fifth round's sixth, and its next, the fifth round's seventh, at its pace: two
// copies of the last sent, a round of datagrams apart and both too soon after the last sent to be of the round after
// next. What it held up to its first copy, the fourth round's, drops, however late it came; what follows that copy
// in the fourth round passes.
guard_case handed_over_with_two_rounds_of_the_last_sent() {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = two_second_loop_apart_ms;
  constexpr std::int64_t clock_ticks_per_ms = 27'000;
  constexpr float bytes_per_tick = static_cast<float>(ts_datagram_size) / (apart_ms * clock_ticks_per_ms);
  const auto looped = [&](char member, std::uint8_t content, std::int64_t after_ms) {
    step one = arrive_in_two_second_loop(member, content, after_ms);
    one.rate = {.slowest = bytes_per_tick, .fastest = bytes_per_tick};
    return one;
  };
  std::vector<step> steps;
  for (int round = 0; round < 2; ++round) deliver_looped_round(steps, apart_ms, 10);
  deliver_looped_round(steps, apart_ms, 5);
  for (std::uint8_t each = 1; each <= 7; ++each) steps.push_back(arrive_in_two_second_loop('b', each, apart_ms));
  steps.push_back(offer('b', v(7), true));
  step after_loss = looped('a', 3, 9 * apart_ms);
  after_loss.mark = unclassified_mark;
  after_loss.after_loss = true;
  after_loss.ended_by = mark_at(4);
  steps.push_back(after_loss);
  for (std::uint8_t each = 4; each <= 10; ++each) steps.push_back(looped('a', each, 0));
  for (std::uint8_t each = 1; each <= 6; ++each) steps.push_back(looped('a', each, 0));
  steps.push_back(looped('a', 7, apart_ms));
  // Its copies of the fourth round, before those of the fifth.
  for (const std::uint8_t each : {3, 4, 7}) {
    step held = offer('a', v(each), false);
    held.copies_back = 1;
    steps.push_back(held);
  }
  steps.push_back(offer('a', v(8), true));
  return {.name = "what a starved member held up to the first of its two copies of the last sent drops",
          .steps = steps,
          .latency_ms = 300};
}

// The sixty-datagram loop. Four rounds went out; then the output went on with this member's first twenty of the fifth,
// the last `after_last_ms` before the other member hands over all it held at once. That one's thread starved after
// the fourth round's fiftieth; it lost the rest of that round, and held the fifth up to its fifty-fifth. So late after
// a loss of its own, its copy of the last sent's bytes among them could have come a round on by its time; but the
// thirty-five that it handed over behind that copy took more than a second of the stream at the rate that it told: that
// copy is of the round that went out, and what lies before it in its order, which its marks cannot place across the
// jump back, drops; what follows it passes.
guard_case handed_over_at_once_well_after_the_last_sent(const char* name, std::int64_t after_last_ms) {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = sixty_datagram_loop_apart_ms;
  constexpr std::uint8_t round = 60;
  constexpr std::uint8_t last_sent = 20;
  std::vector<step> steps;
  for (int each_round = 0; each_round < 4; ++each_round) {
    for (std::uint8_t each = 1; each <= round; ++each) {
      steps.push_back(arrive_in_sixty_datagram_loop('a', each, apart_ms));
      if (each_round < 3 || each <= 50) steps.push_back(arrive_in_sixty_datagram_loop('b', each, 0));
      steps.push_back(offer('a', v(each), true));
    }
  }
  for (std::uint8_t each = 1; each <= last_sent; ++each) {
    for (const step& one : {arrive_in_sixty_datagram_loop('a', each, apart_ms), offer('a', v(each), true)})
      steps.push_back(one);
  }
  for (std::uint8_t each = 1; each <= 55; ++each) {
    step held = arrive_in_sixty_datagram_loop('b', each, each == 1 ? after_last_ms : 0);
    held.after_loss = each == 1;
    steps.push_back(held);
  }
  for (const step& one : {offer('b', v(10), false), offer('b', v(last_sent + 1), true)}) steps.push_back(one);
  return {.name = name, .steps = steps, .latency_ms = 300};
}

// The same loop. Three rounds went out; then the group's thread starved for a round, which nothing sent, and the next
// went out from the other member. This member delivered the round that nobody sent, and two of the next before its
// own thread starved; it lost the third. It hands over all it held at once: the fourth, which no mark places and
// which went out from the other, with the time that it was handed over, then the rest of that round and of the next,
// by its pace, among them its next copy of the fourth, which came earlier by the clock. The fourth drops; what
// nobody sent passes.
guard_case handed_over_after_a_loss_before_its_next_round() {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = 200;
  const auto arrive_in_loop = [&](char member, std::uint8_t content, std::int64_t after_ms, std::int64_t came_ms_ago) {
    step one = arrive_looped(member, content, apart_ms, after_ms);
    one.waited_ms = came_ms_ago;
    return one;
  };
  std::vector<step> steps;
  for (const std::uint8_t sent_through : {10, 10, 4, 0}) deliver_looped_round(steps, apart_ms, sent_through);
  for (std::uint8_t each = 1; each <= 10; ++each) {
    steps.push_back(arrive_in_loop('b', each, apart_ms, 0));
    if (each >= 3 && each <= 8) steps.push_back(offer('b', v(each), true));
  }
  for (std::uint8_t each = 1; each <= 4; ++each) steps.push_back(arrive_in_loop('b', each, apart_ms, 0));
  steps.push_back(arrive_unmarked('a', v(4), 5, apart_ms));
  for (std::uint8_t each = 5; each <= 10; ++each)
    steps.push_back(arrive_in_loop('a', each, 0, 1000 + (10 - each) * apart_ms));
  for (std::uint8_t each = 1; each <= 4; ++each) steps.push_back(arrive_in_loop('a', each, 0, (5 - each) * apart_ms));
  step held = offer('a', v(4), false);
  held.copies_back = 1;
  for (const step& one : {held, offer('a', v(9), true), offer('a', v(10), true)}) steps.push_back(one);
  return {.name = "what a starved member handed over after a loss drops before its next round's copy",
          .steps = steps,
          .latency_ms = 300};
}

// The same loop. Three rounds went out; then the group's thread starved for a round, which nothing sent. Of the next,
// the first four went out from the other member, which then lost four and went on with the ninth, which no mark of
// its own places. This member's thread starved meanwhile: the copies that it held of the round that nobody sent
// placed it a round behind, at the ninth. Then it hands over all it held of the new round, by its pace, a little later
// than the other: its copies of the first four place it at the fourth, which went out before the ninth, and no mark
// of its own places what it has after them. Those lie before the ninth, which went out, and drop, as does its copy of
// the ninth.
guard_case placed_a_round_behind_then_by_its_late_copies() {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = 200;
  std::vector<step> steps;
  for (const std::uint8_t sent_through : {10, 10, 10, 0}) deliver_looped_round(steps, apart_ms, sent_through);
  for (std::uint8_t each = 1; each <= 4; ++each) {
    steps.push_back(arrive_looped('a', each, apart_ms, apart_ms));
    steps.push_back(offer('a', v(each), true));
  }
  step ninth = arrive_unmarked('a', v(9), 10, 5 * apart_ms);
  ninth.ended_by = packet_mark{10} * apart_ms * marks_per_ms;
  for (const step& one : {ninth, offer('a', v(9), true)}) steps.push_back(one);
  for (std::uint8_t each = 1; each <= 10; ++each) {
    step one = each >= 5 && each <= 8 ? arrive('b', v(each), 0) : arrive_looped('b', each, apart_ms, 0);
    if (each == 1) one.after_ms = 1000;
    one.waited_ms = 2200 - each * apart_ms;
    steps.push_back(one);
  }
  for (std::uint8_t each = 5; each <= 9; ++each) steps.push_back(offer('b', v(each), false));
  return {.name = "what a member placed a round behind has before the last sent drops once its late copies place it",
          .steps = steps,
          .latency_ms = 300};
}

// A loop of twenty datagrams, two seconds long, with a latency of 300 ms. Three rounds went out; then the group's
// thread starved, and nothing of the next went out but the other member's fifth, which it delivered after losing the
// third and fourth, and which no mark of its own places. This member's thread starved meanwhile: it hands over all it
// held of that round at once, from its second, which its pace puts a little before the other's, but held so long that
// it may have come more than half a round after that. Its own copy of those bytes before came `own_before_ms` before
// the other's in the round before: where the two came together, a copy of the round after would follow a loss of this
// round's and come two rounds after that one, later than it was handed over. So it is of the other's round, in which
// the other had it right before the fifth, and drops; so does its third, which goes on from it by its counters across
// its stuffing. Where the two came apart, the round of its copy before is not the other's, and nothing tells.
guard_case held_by_the_sender_before_the_last_sent(const char* name, std::int64_t own_before_ms, bool passes) {
  const auto v = video_datagram;
  constexpr std::int64_t apart_ms = 100;
  constexpr std::uint8_t round = 20;
  std::vector<step> steps;
  for (int each_round = 0; each_round < 3; ++each_round) {
    for (std::uint8_t each = 1; each <= round; ++each) {
      const bool apart = each_round == 2 && each == 2;
      steps.push_back(arrive_looped('a', each, apart_ms, apart_ms - (apart ? own_before_ms : 0)));
      steps.push_back(arrive_looped('b', each, apart_ms, apart ? own_before_ms : 0));
      steps.push_back(offer('a', v(each), true));
    }
  }
  for (const std::uint8_t each : {1, 2}) steps.push_back(arrive_looped('b', each, apart_ms, apart_ms));
  step fifth = arrive_unmarked('b', v(5), 6, 3 * apart_ms);
  fifth.ended_by = packet_mark{6} * apart_ms * marks_per_ms;
  for (const step& one : {fifth, offer('b', v(5), true)}) steps.push_back(one);
  constexpr std::int64_t held_ms = 1200;
  constexpr std::int64_t paced_before_ms = 10;
  for (std::uint8_t each = 1; each <= 3; ++each) {
    step held = arrive_looped('a', each, apart_ms, each == 1 ? held_ms - 3 * apart_ms - paced_before_ms : 0);
    held.waited_ms = held_ms + (2 - each) * apart_ms;
    steps.push_back(held);
    if (each == 2) {
      for (int stuffed = 0; stuffed < 2; ++stuffed) steps.push_back(arrive('a', stuffing(), 0));
    }
  }
  step first_stuffing = offer('a', stuffing(), true);
  first_stuffing.copies_back = 1;
  for (const step& one :
       {offer('a', v(2), passes), first_stuffing, offer('a', stuffing(), true), offer('a', v(3), passes)})
    steps.push_back(one);
  return {.name = name, .steps = steps, .latency_ms = 300};
}

// The stream is a loop of forty datagrams, two seconds long, and nothing marks a place in it. A member that lost most
// of a round has them in the next, and they go out from it: it had those bytes once, and they went out once before,
// a round before, but it goes on in its own order from its own datagram that went out just before them, and they are
// new. Its copies of what the other sends next place it, and what it alone has after them passes.
guard_case a_round_that_a_member_lost_before() {
  const auto v = video_datagram;
  constexpr std::uint8_t round = 40;
  constexpr std::int64_t apart_ms = 50;
  std::vector<step> steps;
  for (std::uint8_t each = 1; each <= round; ++each) {
    steps.push_back(arrive('b', v(each), apart_ms));
    if (each == 1 || each > 38) steps.push_back(arrive('a', v(each), 0));
    if (each == 38) steps.push_back(arrive_after_loss('a', v(each), 0));
    steps.push_back(offer('b', v(each), true));
  }
  for (std::uint8_t each = 1; each <= round; ++each) {
    steps.push_back(arrive('a', v(each), apart_ms));
    steps.push_back(arrive('b', v(each), 0));
    steps.push_back(offer(each <= 37 ? 'a' : 'b', v(each), true));
  }
  for (const step& one : {arrive('a', v(1), apart_ms), offer('a', v(1), true)}) steps.push_back(one);
  return {"a member's own datagrams of a round that it lost before are new, and so is what follows", steps};
}

// Both members deliver the marked datagrams `first` to `last`, ten milliseconds apart, and each goes out from the
// first.
std::vector<step> both_deliver_marked_from(std::uint8_t first, std::uint8_t last) {
  std::vector<step> steps;
  for (std::uint8_t each = first; each <= last; ++each) {
    for (const step& one :
         {arrive_marked('a', each, 10), arrive_marked('b', each, 0), offer('a', video_datagram(each), true)})
      steps.push_back(one);
  }
  return steps;
}

// A loop with a latency of 300 ms: both members deliver a round's end, then the clock goes back, and the first of the
// next round reaches only one member, after a loss of its own, and its thread then starves while it holds it. The
// other, after a loss of its own, delivers what stitching placed and sends it. The first member's datagram, which its
// level offers once the other falls quiet, lies behind the last placed datagram by its marks, as after the jump, and
// tells nothing more; it reached the fastest member `before_ms` before what went out last. Far longer before than the
// latency and the spread of copies, it lies before that one and drops; within the latency, lateness is not known
// closely enough to tell.
guard_case held_across_a_jump_back(const char* name, std::int64_t before_ms, bool passes) {
  std::vector<step> steps = both_deliver_marked_from(100, 110);
  step held = arrive_marked('a', 1, 20);
  held.after_loss = true;
  for (const step& one : {held, arrive_after_loss('b', video_datagram(200), before_ms),
                          offer('b', video_datagram(200), true), offer('a', video_datagram(1), passes)})
    steps.push_back(one);
  return {.name = name, .steps = steps, .latency_ms = 300};
}

// The output passed over a stretch and went on from one member, while the other, whose thread starved, still held a
// datagram of that stretch that only it had, after a loss of its own, which no mark places, and which its pace held a
// little. The first member, after a loss of its own, delivered the marked datagrams from `next` on, which went out,
// handing them over `later_ms` after that one came; the level offers it `offered_ms` after it came. Long past its
// time, and clearly before the last sent, it lies before that one and drops. Where the first member's pace held what
// went out, `sent_held_ms`, the time tells nothing: a pace that began after a loss amid a stall may be far later than
// the datagram came, as here, where it lay before the held one. Where the first member delivered `stuffing_between`
// null datagrams between the two that went out, the last still went on from its member's datagram before it; but
// there only the held one's own time tells, not the lateness that its level knew of it, `held_lateness_ms`.
guard_case held_behind_placed_output(const char* name, std::uint8_t next, std::int64_t later_ms,
                                     std::int64_t offered_ms, bool passes, std::int64_t sent_held_ms = 0,
                                     int stuffing_between = 0, std::int64_t held_lateness_ms = 0) {
  std::vector<step> steps = both_deliver_marked_from(1, 5);
  step held = arrive_after_loss('b', video_datagram(40), 350);
  held.waited_ms = 20;
  held.lateness_ms = held_lateness_ms;
  step after_loss = arrive_marked('a', next, later_ms);
  after_loss.after_loss = true;
  after_loss.waited_ms = sent_held_ms;
  step then = arrive_marked('a', next + 1);
  then.waited_ms = sent_held_ms;
  for (const step& one : {held, after_loss, offer('a', video_datagram(next), true)}) steps.push_back(one);
  for (int each = 0; each < stuffing_between; ++each) {
    steps.push_back(arrive('a', stuffing(), 1));
    steps.push_back(offer('a', stuffing(), true));
  }
  for (const step& one :
       {then, offer('a', video_datagram(next + 1), true), arrive_marked('a', next + 2, offered_ms - later_ms - 12),
        offer('b', video_datagram(40), passes)})
    steps.push_back(one);
  return {.name = name, .steps = steps};
}

// The same where the first member is watched again before the held one is offered: the datagrams that went out from
// it forget their orders there, yet the last still went on from its datagram before it.
guard_case first_watched_again(guard_case played) {
  played.steps.insert(played.steps.end() - 1, step{.kind = step_kind::watch_again, .member = 'a'});
  return played;
}

// A loop with a latency of 300 ms, whose marks come round with it: a member's thread starved amid a round and what it
// held went to its level all at once, well after it came; the other goes on with the next round. The one it lost a
// datagram of goes on with what follows the last sent by the marks, but its copy reached it `before_ms` before the last
// sent reached the other, which was not behind it. Far longer before than the latency and the spread of copies, it is
// of the round before and drops; within them, lateness is not known closely enough to tell. Where the last sent was
// the first of its member after the other's, its time may be that of a stalled thread, and tells nothing. Where its
// member handed the last two over unheld after a pause, as a member whose thread starved hands over its backlog, their
// time is that hand-over: they came no sooner than what went out before them, and that tells.
guard_case held_of_the_round_before(const char* name, std::int64_t before_ms, bool passes, bool sent_after_other,
                                    bool handed_over_after_pause = false) {
  std::vector<step> steps = both_deliver_marked_from(100, 108);
  step first = arrive_marked('a', 109, 10);
  first.handed_over_after_pause = handed_over_after_pause;
  for (const step& one :
       {first, arrive_marked('b', 109, 0), offer(sent_after_other ? 'b' : 'a', video_datagram(109), true)})
    steps.push_back(one);
  step held = arrive_marked('b', 111, 20);
  held.after_loss = true;
  step last = arrive_marked('a', 110, before_ms);
  last.handed_over_after_pause = handed_over_after_pause;
  for (const step& one : {held, last, offer('a', video_datagram(110), true), offer('b', video_datagram(111), passes)})
    steps.push_back(one);
  return {.name = name, .steps = steps, .latency_ms = 300};
}

// A run of the video: `count` packets from counter `cc`, each filled with `content`, then null packets.
byte_vector video_run(unsigned cc, unsigned count, std::uint8_t content) {
  byte_vector datagram = stuffing();
  unsigned written = 0;
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) {
    if (written == count) break;
    ts_write_header(packet, cc + written, video_pid, written == 0);
    std::fill(packet + ts_header_size, packet + ts_packet_size, content);
    ++written;
  }
  return datagram;
}

// Of member 'b', with the mark of `content`, or none where that is 0, and as late as its level knows it to be.
step arrive_behind(const byte_vector& datagram, std::uint8_t content, std::int64_t after_ms, std::int64_t lateness_ms) {
  return {.kind = step_kind::arrive,
          .member = 'b',
          .datagram = datagram,
          .after_ms = after_ms,
          .mark = content == 0 ? unclassified_mark : mark_at(content),
          .lateness_ms = lateness_ms};
}

// Member 'a' delivers `placed`, with the mark of 1, and `loss_ms` later, after a loss of its own, `after_loss`, which
// no mark places, its streak ended by the mark of `ended_by`; both go out 300 ms on.
std::vector<step> ahead_loses_a_burst(const byte_vector& placed, const byte_vector& after_loss, std::uint8_t ended_by,
                                      std::int64_t loss_ms) {
  return {{.kind = step_kind::arrive, .member = 'a', .datagram = placed, .mark = mark_at(1)},
          arrive_unmarked('a', after_loss, ended_by, loss_ms),
          step{.kind = step_kind::offer, .member = 'a', .datagram = placed, .after_ms = 300},
          offer('a', after_loss, true)};
}

// The member ahead lost a datagram, delivered stuffing after the loss and then a datagram that its own PCR places,
// whose counters break with the one that went out before the stuffing: the output passed over what it lost. The other
// member, later than the latency, brings that datagram, which no mark places and which goes on from the one before by
// its counters: where it reached the fastest member before the placed one, it lies in what was passed over and drops;
// `reached_ms` after the one before the loss reached the fastest member. Where it came clearly after, it passes.
guard_case a_late_member_brings_what_a_placed_datagram_passed_over_after_stuffing(const char* name,
                                                                                  std::int64_t reached_ms,
                                                                                  bool passes) {
  const byte_vector before_loss = video_run(0, 1, 1);
  const byte_vector lost = video_run(1, 1, 2);
  const byte_vector placed = video_run(5, 1, 9);
  return {name,
          {{.kind = step_kind::arrive, .member = 'a', .datagram = before_loss, .mark = mark_at(1)},
           arrive_after_loss('a', stuffing(), 10),
           {.kind = step_kind::arrive, .member = 'a', .datagram = placed, .after_ms = 10, .mark = mark_at(9)},
           step{.kind = step_kind::offer, .member = 'a', .datagram = before_loss, .after_ms = 300},
           offer('a', stuffing(), true),
           offer('a', placed, true),
           arrive_behind(lost, 0, 80 + reached_ms, 400),
           offer('b', lost, passes)},
          300};
}

// How stitching marked the datagram that another member brings of the sender's loss between the last two sent; `own`
// is its own mark, where the sender had lost the datagram that carried the clock before the last, which has none.
enum class mark_of_offered { guessed, none, own };

// A member sent two datagrams, its own neighbours but for a loss between them, which the second's counters show to be
// as long as `offered`; or the first came from a third member. The other member, whose known place lies right before
// them, delivers `offered` next after a loss of its own, which stitching marked after the last sent, or which no mark
// places at all, not even a guessed one, or which its own mark places, where the last has none, and whose time, by
// its member's lateness, lies after the last too. Where the sender's own order shows the gap and its counters fill it,
// it lies between the two and drops, whatever its mark and time; where they go on from the last, it passes. Where the
// first of the two came from a third member, nothing shows the gap but the counters, and the time (and mark) that put
// it after the last let it pass.
guard_case a_member_brings_what_the_sender_lost_between_the_last_two(const char* name, const byte_vector& offered,
                                                                     char first_from, mark_of_offered mark,
                                                                     bool passes) {
  const byte_vector at_place = video_run(14, 2, 1);
  const byte_vector first = video_run(0, 2, 2);
  const byte_vector last = video_run(5, 2, 4);
  const bool marked_first = mark != mark_of_offered::none;
  const auto offered_arrival = [&] {
    if (mark == mark_of_offered::none) return arrive_unmarked('b', offered, 6, 20);
    const bool guessed = mark == mark_of_offered::guessed;
    return step{.kind = step_kind::arrive,
                .member = 'b',
                .datagram = offered,
                .after_ms = 20,
                .after_loss = true,
                .mark = mark_at(guessed ? 5 : 3),
                .guessed = guessed};
  };
  return {
      name,
      {{.kind = step_kind::arrive, .member = 'a', .datagram = at_place, .mark = mark_at(1)},
       {.kind = step_kind::arrive, .member = 'b', .datagram = at_place, .after_ms = 0, .mark = mark_at(1)},
       marked_first ? step{.kind = step_kind::arrive, .member = first_from, .datagram = first, .mark = mark_at(2)}
                    : arrive(first_from, first),
       mark == mark_of_offered::own
           ? arrive_unmarked('a', last, 6)
           : step{.kind = step_kind::arrive, .member = 'a', .datagram = last, .after_loss = true, .mark = mark_at(4)},
       step{.kind = step_kind::offer, .member = 'a', .datagram = at_place, .after_ms = 300},
       offer(first_from, first, true),
       offer('a', last, true),
       offered_arrival(),
       offer('b', offered, passes)}};
}

// The member ahead lost a burst and went on with a datagram that no mark places, whose counters break with what went
// out before it: the output passed over the burst. The other member, later than the latency, brings the burst after
// that went out, with marks that lie after the last placed one. What reached the fastest member before the last one
// sent drops by that; the first after it goes on by its counters from those and not from the last sent, so it lies
// in what was passed over. The next goes on from both, for the burst's packets of the video bring its counters round
// by sixteen, but it follows that one in its member's order, losing nothing, and lies there too, as does what comes
// after it, over stuffing, up to its copy of the datagram that went out after the burst, which came with them. What
// comes after that copy is new.
guard_case a_late_member_brings_what_the_output_passed_over() {
  const byte_vector placed = video_run(0, 1, 1);
  const std::vector<byte_vector> burst{video_run(1, 1, 2), video_run(2, 1, 3), video_run(3, 1, 4), video_run(4, 1, 5),
                                       stuffing(),         video_run(5, 1, 6), video_run(6, 7, 7)};
  const byte_vector after_burst = video_run(13, 7, 8);
  const byte_vector next = video_run(4, 1, 9);
  // By the lateness of 400 ms, the first two reached the fastest member before the datagram after the burst, the rest
  // a few milliseconds after it.
  const std::vector<std::int64_t> burst_after_ms{34, 2, 4, 1, 1, 1, 1};
  const auto late = [](const byte_vector& datagram, std::uint8_t mark, std::int64_t after_ms) {
    return arrive_behind(datagram, mark, after_ms, 400);
  };
  std::vector<step> steps = ahead_loses_a_burst(placed, after_burst, 9, 40);
  steps.push_back(late(placed, 1, 60));
  std::uint8_t mark = 2;
  for (std::size_t index = 0; index < burst.size(); ++index) {
    const bool stuffed = index == 4;
    steps.push_back(late(burst[index], stuffed ? 0 : mark++, burst_after_ms[index]));
  }
  steps.push_back(late(after_burst, 0, 1));
  steps.push_back(late(next, 9, 1));
  for (std::size_t index = 0; index < burst.size(); ++index) steps.push_back(offer('b', burst[index], index == 4));
  steps.push_back(offer('b', after_burst, false));
  steps.push_back(offer('b', next, true));
  return {"what a late member delivers right after one that lies in what the output passed over drops", steps, 300};
}

// A run of the sound, `sound_count` packets from counter `sound_cc`, then one of the video, `video_count` packets from
// `video_cc`, each filled with `content`, then null packets.
byte_vector sound_and_video_run(unsigned sound_cc, unsigned sound_count, unsigned video_cc, unsigned video_count,
                                std::uint8_t content) {
  byte_vector datagram = stuffing();
  unsigned written = 0;
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) {
    if (written == sound_count + video_count) break;
    const bool sound = written < sound_count;
    ts_write_header(packet, sound ? sound_cc + written : video_cc + written - sound_count,
                    sound ? sound_pid : video_pid, written == 0 || written == sound_count);
    std::fill(packet + ts_header_size, packet + ts_packet_size, content);
    ++written;
  }
  return datagram;
}

// The member that sends went on from the other's exact known place, then, after a loss of its own, with a datagram that
// no mark places and that breaks the sound's counters: the output passed over what lay there. After a second loss of
// its own it went on with one that breaks the video's, passing over a second stretch, and then with more of the video
// than the output holds the bytes of, so that what went out last of the sound is no longer at hand. The other member,
// whose thread starved, delivered right after its known place, past a loss of its own, only the sound that the first
// stretch lacked, about when the sender had the datagram after it: it goes on from the one before that stretch. Nothing
// of its member lies between its known place and it, so it lies after the last sent only where its member lost all
// that went out since; a datagram lost costs less than one sent after a later one, and it drops.
guard_case a_starved_member_brings_what_the_output_passed_over_before_the_latest_stretch() {
  const byte_vector at_place = video_run(0, 1, 1);
  const byte_vector went_on = sound_and_video_run(0, 1, 1, 1, 2);
  const byte_vector passed_over = sound_and_video_run(1, 7, 0, 0, 3);
  const byte_vector after_sound_loss = sound_and_video_run(8, 1, 2, 1, 4);
  const byte_vector after_video_loss = video_run(4, 1, 5);
  std::vector<step> steps{{.kind = step_kind::arrive, .member = 'b', .datagram = at_place, .mark = mark_at(1)},
                          {.kind = step_kind::arrive, .member = 'a', .datagram = went_on, .mark = mark_at(2)},
                          arrive_after_loss('b', passed_over),
                          arrive_after_loss('a', after_sound_loss),
                          arrive_after_loss('a', after_video_loss),
                          offer('b', at_place, true),
                          offer('a', went_on, true),
                          offer('a', after_sound_loss, true),
                          offer('a', after_video_loss, true)};
  for (unsigned each = 0; each < 20; ++each) {
    const byte_vector more = video_run(5 + each, 1, static_cast<std::uint8_t>(6 + each));
    steps.push_back(arrive('a', more, 1));
    steps.push_back(offer('a', more, true));
  }
  steps.push_back(offer('b', passed_over, false));
  return {"what a starved member had of a stretch passed over before the latest one drops", steps, 300};
}

constexpr std::uint16_t program_table_pid = 0x1000;

// Sections of the tables on `pids`, one packet each with counter `cc`, then null packets.
byte_vector tables_datagram(std::initializer_list<std::uint16_t> pids, unsigned cc) {
  byte_vector datagram = stuffing();
  std::uint8_t* packet = datagram.data();
  for (const std::uint16_t pid : pids) {
    ts_write_header(packet, cc, pid, true);
    std::fill(packet + ts_header_size, packet + ts_packet_size, static_cast<std::uint8_t>(0xA0 + pid % 16));
    packet += ts_packet_size;
  }
  return datagram;
}

// The member that sends gives the stream's two tables their copies together, in one datagram, with the same counter,
// and the video between; then the first table's next copy alone, then, after a loss of its own, `video_after` of the
// video. The other member, whose thread starved, delivers after a loss of its own only the second table's copy that
// goes with it, which no mark places and whose counter goes on from that table's last copy sent. More of the video
// than four datagrams went out after the copy that it goes with: it lies before the last sent, and drops. Where that
// copy has not gone out, the second table's next copy comes after what went out, and passes.
guard_case a_table_copy_placed_by_the_table_that_goes_with_it(const char* name, bool other_copy_sent,
                                                              unsigned video_after, bool passes) {
  std::vector<step> steps;
  unsigned video_cc = 0;
  std::uint8_t content = 1;
  const auto send_video = [&](unsigned count, bool after_loss) {
    for (unsigned each = 0; each < count; ++each) {
      const byte_vector video = video_run(video_cc++, 1, content++);
      steps.push_back(each == 0 && after_loss ? arrive_after_loss('a', video, 1) : arrive('a', video, 1));
      steps.push_back(offer('a', video, true));
    }
  };
  for (unsigned copy = 0; copy < 6; ++copy) {
    const byte_vector tables = tables_datagram({0, program_table_pid}, copy);
    steps.push_back(arrive('a', tables, 1));
    steps.push_back(offer('a', tables, true));
    send_video(3, false);
  }
  if (other_copy_sent) {
    const byte_vector first_alone = tables_datagram({0}, 6);
    steps.push_back(arrive('a', first_alone, 1));
    steps.push_back(offer('a', first_alone, true));
  }
  send_video(video_after, true);
  const byte_vector second_alone = tables_datagram({program_table_pid}, 6);
  steps.push_back(arrive_after_loss('b', second_alone, 1));
  steps.push_back(offer('b', second_alone, passes));
  return {name, steps, 300};
}

// The member that sends lost a datagram and went on with one that no mark places, which carries none of the video's
// packets, so that its counters tell nothing of the loss; its next, losing nothing, breaks the video's counters with
// what went out before the loss: the output passed over what lay there. Another member, which had lost the datagram
// before, delivers that one about when the sender had its datagram after the loss, long enough after its copy of the
// one before that its own clock does not tell: its counters go on from the one before the loss, and not from the last
// sent, so it lies before what went out, and drops. What that member has next passes. Where the sender lost something
// again before its next, that one's counters tell nothing of the first loss, and it passes as before.
guard_case passed_over_where_the_senders_next_carries_other_pids(const char* name, bool sender_lost_again) {
  const byte_vector before = video_run(0, 1, 1);
  const byte_vector before_loss = video_run(1, 1, 2);
  const byte_vector lost = video_run(2, 1, 3);
  const byte_vector after_loss = sound_datagram(5);
  step senders_next{.kind = step_kind::arrive, .member = 'a', .datagram = video_run(3, 1, 4), .mark = mark_at(4)};
  senders_next.after_loss = sender_lost_again;
  const byte_vector then = video_run(4, 1, 5);
  const byte_vector others_next = video_run(5, 1, 6);
  std::vector<step> steps{{.kind = step_kind::arrive, .member = 'a', .datagram = before, .mark = mark_at(1)},
                          {.kind = step_kind::arrive, .member = 'c', .datagram = before, .mark = mark_at(1)},
                          {.kind = step_kind::arrive, .member = 'a', .datagram = before_loss, .mark = mark_at(2)},
                          arrive_unmarked('a', after_loss, 4, 200),
                          arrive_unmarked('c', lost, 6),
                          senders_next,
                          {.kind = step_kind::arrive, .member = 'a', .datagram = then, .mark = mark_at(5)},
                          {.kind = step_kind::arrive, .member = 'c', .datagram = others_next, .mark = mark_at(6)},
                          offer('a', before, true),
                          offer('a', before_loss, true),
                          offer('a', after_loss, true),
                          offer('a', senders_next.datagram, true),
                          offer('a', then, true),
                          offer('c', lost, sender_lost_again),
                          offer('c', others_next, true)};
  return {.name = name, .steps = steps, .latency_ms = 300};
}

// The member that sends went on from the video to a table, and then, after a loss of its own, to a datagram that
// stitching placed, whose video counters break with the last video sent: the table's tell nothing, but the output
// passed over what lay there. Another member, which lost the table, delivers a datagram that stitching placed too,
// whose counters go on from the last video sent; so would they from the datagram after the loss, which ends on the
// same counter by chance. Where it reached the fastest member before that one, it lies in what was passed over and
// drops; where after it, it may be the next after it, and passes.
guard_case passed_over_after_a_table(const char* name, bool came_first) {
  const byte_vector before = video_run(0, 1, 1);
  const byte_vector table = table_datagram();
  const byte_vector after_loss = video_run(11, 6, 5);  // 11 to 15, then 0.
  const byte_vector others = video_run(1, 2, 3);
  std::vector<step> steps{
      {.kind = step_kind::arrive, .member = 'a', .datagram = before, .mark = mark_at(1)},
      {.kind = step_kind::arrive, .member = 'b', .datagram = before, .after_ms = 1, .mark = mark_at(1)},
      {.kind = step_kind::arrive, .member = 'b', .datagram = table, .mark = mark_at(2)}};
  const step others_arrival = arrive_after_loss('a', others);
  const step after_loss_arrival = arrive_after_loss('b', after_loss);
  steps.push_back(came_first ? others_arrival : after_loss_arrival);
  steps.push_back(came_first ? after_loss_arrival : others_arrival);
  for (const step& one : {offer('a', before, true), offer('b', table, true), offer('b', after_loss, true),
                          offer('a', others, !came_first)})
    steps.push_back(one);
  return {.name = name, .steps = steps, .latency_ms = 300};
}

// The same, but the other member delivered its copy of the last sent, and then, after a loss of its own, a datagram
// whose counters came round to go on from the one before the sender's loss too: its own order puts it after what went
// out, and it passes.
guard_case after_its_place_past_what_the_output_passed_over() {
  const byte_vector before = video_run(0, 1, 1);
  const byte_vector before_loss = video_run(1, 1, 2);
  const byte_vector after_loss = sound_datagram(5);
  const byte_vector senders_next = video_run(3, 1, 4);
  const byte_vector then = video_run(4, 1, 5);
  const byte_vector came_round = video_run(2, 1, 9);
  std::vector<step> steps{{.kind = step_kind::arrive, .member = 'a', .datagram = before, .mark = mark_at(1)},
                          {.kind = step_kind::arrive, .member = 'c', .datagram = before, .mark = mark_at(1)},
                          {.kind = step_kind::arrive, .member = 'a', .datagram = before_loss, .mark = mark_at(2)},
                          arrive_unmarked('a', after_loss, 4, 200),
                          {.kind = step_kind::arrive, .member = 'a', .datagram = senders_next, .mark = mark_at(4)},
                          {.kind = step_kind::arrive, .member = 'a', .datagram = then, .mark = mark_at(5)},
                          {.kind = step_kind::arrive, .member = 'c', .datagram = then, .mark = mark_at(5)},
                          arrive_unmarked('c', came_round, 9),
                          offer('a', before, true),
                          offer('a', before_loss, true),
                          offer('a', after_loss, true),
                          offer('a', senders_next, true),
                          offer('a', then, true),
                          offer('c', came_round, true)};
  return {.name =
              "what a member had after its copy of the last sent passes, though its counters fit what was passed "
              "over",
          .steps = steps,
          .latency_ms = 300};
}

// The member that sends had a placed datagram, lost what came after it, and its thread starved: its next, which no mark
// places, came held by its pace and breaks the video's counters with the placed one, so the output passed over what
// lay there. Another member had its copy of the placed one, lost the datagram after it and then delivered one that
// no mark places either, about when the sender's pace says it had its next: it lies in what was passed over, or,
// where it lost all that went out since too, after the last sent. Its counters go on from neither neighbour, and only
// its next would tell which: it drops, and so does its next, which goes on from it. Where its counters go on from the
// last sent, it plainly comes next; where the sender, losing something again, delivered those bytes after the last
// sent, its order puts them after it; and where the sender so delivered the other member's next, which that member
// had right after it, losing nothing, the last sent cannot lie between the two: each passes.
enum class after_the_last { unknown, goes_on_by_counters, in_senders_order, next_in_senders_order };

guard_case first_past_a_loss_right_after_an_exact_place_that_the_output_passed_over(const char* name,
                                                                                    after_the_last told) {
  const byte_vector placed = video_run(0, 7, 1);         // 0 to 6.
  const byte_vector senders_next = video_run(12, 7, 4);  // 12 to 2; 7 to 11 passed over.
  const byte_vector senders_then = video_run(3, 7, 5);   // 3 to 9.
  const bool by_counters = told == after_the_last::goes_on_by_counters;
  // After a loss of 7 to 13: 14 to 4, then 5 to 11. Or 10 to 0, right after the last sent.
  const byte_vector others = by_counters ? video_run(10, 7, 6) : video_run(14, 7, 2);
  const byte_vector others_next = by_counters ? video_run(1, 7, 7) : video_run(5, 7, 3);
  const step held{.kind = step_kind::arrive,
                  .member = 'a',
                  .datagram = senders_next,
                  .after_ms = 800,
                  .after_loss = true,
                  .waited_ms = 790,
                  .ended_by = mark_at(9)};
  step held_then = held;
  held_then.datagram = senders_then;
  held_then.after_ms = 0;
  held_then.after_loss = false;
  std::vector<step> steps{
      {.kind = step_kind::arrive, .member = 'a', .datagram = placed, .mark = mark_at(1)},
      {.kind = step_kind::arrive, .member = 'c', .datagram = placed, .after_ms = 1, .mark = mark_at(1)},
      arrive_after_loss('c', others, 8),
      arrive('c', others_next, 3),
      held,
      held_then};
  if (told == after_the_last::in_senders_order || told == after_the_last::next_in_senders_order) {
    step senders_copy = held;
    senders_copy.datagram = told == after_the_last::in_senders_order ? others : others_next;
    senders_copy.after_ms = 0;
    steps.push_back(senders_copy);
  }
  const bool passes = told != after_the_last::unknown;
  for (const step& one : {offer('a', placed, true), offer('a', senders_next, true), offer('a', senders_then, true),
                          offer('c', others, passes), offer('c', others_next, passes)})
    steps.push_back(one);
  return {.name = name, .steps = steps, .latency_ms = 300};
}

// The same where the member behind is not known to be late, as one whose path slowed down: its copy of the last placed
// one came after that went out. Its first of the burst drops as counted at or before what went out, for the output
// went on by one since; its counters go on from the datagram after the burst too, for the burst's packets of the
// video bring them round by sixteen, so they do not place it in what was passed over, nor the next, which goes on
// from it. That one follows it, losing nothing, and lies behind too, whatever its count, as does what comes after it
// up to its copy of the datagram after the burst. What comes after that is new.
guard_case a_slowed_member_brings_what_the_output_passed_over() {
  const byte_vector placed = video_run(0, 1, 1);
  const std::vector<byte_vector> burst{video_run(1, 1, 2), video_run(2, 1, 3), video_run(3, 7, 4)};
  const byte_vector after_burst = video_run(10, 7, 5);
  const byte_vector next = video_run(1, 1, 6);
  const auto slowed = [](const byte_vector& datagram, std::uint8_t mark, std::int64_t after_ms) {
    return arrive_behind(datagram, mark, after_ms, 0);
  };
  std::vector<step> steps = ahead_loses_a_burst(placed, after_burst, 6, 7);
  steps.push_back(slowed(placed, 1, 24));
  std::uint8_t mark = 2;
  for (const byte_vector& each : burst) steps.push_back(slowed(each, mark++, 2));
  steps.push_back(slowed(after_burst, mark++, 2));
  steps.push_back(slowed(next, mark, 2));
  for (const byte_vector& each : burst) steps.push_back(offer('b', each, false));
  steps.push_back(offer('b', after_burst, false));
  steps.push_back(offer('b', next, true));
  return {"what a slowed member delivers right after one counted behind what was passed over drops", steps, 300};
}

// The same, where the level let go of one of the slowed member's datagrams of the burst, or of its copy of the datagram
// after the burst, as lying at or before what it had sent: the chain goes on over it as over one that dropped, and
// what comes after that copy is new.
enum class let_go { burst, after_burst };

guard_case a_slowed_member_of_which_the_level_let_go(const char* name, let_go which) {
  const byte_vector placed = video_run(0, 1, 1);
  const std::vector<byte_vector> burst{video_run(1, 1, 2), video_run(2, 1, 3), video_run(3, 7, 4)};
  const byte_vector after_burst = video_run(10, 7, 5);
  const byte_vector next = video_run(1, 1, 6);
  std::vector<step> steps = ahead_loses_a_burst(placed, after_burst, 6, 7);
  steps.push_back(arrive_behind(placed, 1, 24, 0));
  std::uint8_t mark = 2;
  for (const byte_vector& each : burst) steps.push_back(arrive_behind(each, mark++, 2, 0));
  steps.push_back(arrive_behind(after_burst, mark++, 2, 0));
  steps.push_back(arrive_behind(next, mark, 2, 0));
  steps.push_back(offer('b', burst[0], false));
  if (which == let_go::burst) {
    steps.push_back(release('b', burst[1]));
    steps.push_back(offer('b', burst[2], false));
    steps.push_back(offer('b', after_burst, false));
  } else {
    steps.push_back(offer('b', burst[1], false));
    steps.push_back(release('b', burst[2]));
    steps.push_back(release('b', after_burst));
  }
  steps.push_back(offer('b', next, true));
  return {name, steps, 300};
}

// A loop of sixteen datagrams, two seconds long, each one packet of the video, whose counters go round with it. Three
// rounds went out, so the round is known. Then the member ahead lost the beginning of a round, where the clock goes
// back, and went on with a datagram that no mark places: its counters break with the last sent, and its bytes went
// out a round before, after the output's clock last went back, for this round's jump back was in what it lost. The
// output passed over the burst all the same. The other member, whose path slowed down past the latency while its level
// knows it as barely late, brings the burst after that went out, marked in the new round and going on by its counters
// from the last sent: it lies in what was passed over, and drops, as does its next. The next of the member ahead is
// new.
guard_case a_slowed_member_brings_the_beginning_of_a_round_that_the_output_passed_over() {
  constexpr std::uint8_t round = 16;
  constexpr std::int64_t apart_ms = 125;
  const auto looped = [](std::uint8_t content) { return video_run(content - 1, 1, content); };
  const auto mark_of = [](std::uint8_t content) { return packet_mark{content} * apart_ms * marks_per_ms; };
  const auto in_loop = [&](char member, std::uint8_t content, std::int64_t after_ms) {
    step one = arrive(member, looped(content), after_ms);
    one.mark = mark_of(content);
    return one;
  };
  std::vector<step> steps;
  for (int each_round = 0; each_round < 3; ++each_round) {
    for (std::uint8_t content = 1; content <= round; ++content) {
      for (const step& one :
           {in_loop('a', content, apart_ms), in_loop('b', content, 0), offer('a', looped(content), true)})
        steps.push_back(one);
    }
  }
  step after_burst = arrive_after_loss('a', looped(5), 5 * apart_ms);
  after_burst.ended_by = mark_of(6);
  for (const step& one : {after_burst, offer('a', looped(5), true), in_loop('a', 6, apart_ms)}) steps.push_back(one);
  // It came 435 ms after the member ahead had the last datagram sent, by its pace 400 ms before it delivered it.
  for (const std::uint8_t content : {1, 2}) {
    step slowed = in_loop('b', content, content == 1 ? 185 : 3);
    slowed.waited_ms = 400;
    slowed.lateness_ms = 18;
    steps.push_back(slowed);
  }
  for (const step& one : {offer('b', looped(1), false), offer('b', looped(2), false), offer('a', looped(6), true)})
    steps.push_back(one);
  return {"what a slowed member brings of the beginning of a round that the output passed over drops", steps, 300};
}

// The member ahead lost a burst and went on with a datagram that no mark places, whose counters go on from the one
// before the burst, for the burst's packets of the video brought them round by sixteen, and it has had no PCR since
// to end its streak. Its pace held that datagram: it may have had it 30 ms before it delivered it, 40 ms after the
// datagram before the burst reached it. The other member, later than the latency, delivered that one, which went
// out, the held one after it, as after the group's thread starved. Then it brings the burst's first datagram, which
// reached the fastest member `reached_ms` after the one before the burst: where that was before the held one came,
// though after the earliest that its member may have had it, the burst's datagram lies before what went out and
// drops; where it was after, nobody sent it, and it passes.
guard_case a_late_member_brings_what_came_before_a_held_datagram(const char* name, std::int64_t reached_ms,
                                                                 bool passes) {
  const byte_vector before_burst = video_run(0, 1, 1);
  const byte_vector of_burst = video_run(1, 1, 2);
  const byte_vector after_burst = video_run(1, 1, 3);
  step held_after_burst = arrive_unmarked('a', after_burst, 0, 40);
  held_after_burst.ended_by = unclassified_mark;
  held_after_burst.waited_ms = 30;
  const std::vector<step> steps{
      held_after_burst,
      arrive_behind(before_burst, 1, 360, 400),
      {.kind = step_kind::offer, .member = 'b', .datagram = before_burst, .after_ms = 0},
      {.kind = step_kind::offer, .member = 'a', .datagram = after_burst, .after_ms = 0},
      arrive_behind(of_burst, 2, reached_ms, 400),
      {.kind = step_kind::offer, .member = 'b', .datagram = of_burst, .after_ms = 0, .passes = passes}};
  return {name, steps, 300};
}

// The group's thread starved, and the output went on from a member's known place to its datagram far ahead, passing
// over a stretch; another member, whose own thread starved too, lost what came before the stretch and hands over late
// a datagram of it, which no mark places and its lateness makes look new. The member that sent had those bytes,
// though further back before its copy of the last sent than the few that count where bytes may come round: it drops.
// What that member has after a loss of its own is new.
guard_case starved_with_another_over_what_was_passed_over() {
  const auto v = video_datagram;
  std::vector<step> steps{arrive('a', v(1)), arrive('b', v(1)), arrive('c', v(1)), offer('b', v(1), true)};
  for (std::uint8_t content = 2; content <= 40; ++content) steps.push_back(arrive('b', v(content)));
  for (const step& each : {offer('b', v(40), true), arrive_after_loss('c', v(20), 1500), offer('c', v(20), false),
                           arrive_after_loss('c', v(41), 0), offer('c', v(41), true)}) {
    steps.push_back(each);
  }
  return {"what a starved member hands over of a stretch that the output passed over drops", steps};
}

// The group's thread starved, and the output passed over a stretch: it sent the end of the stretch from one member,
// then went on with a datagram of another, far ahead. A member whose own thread starved too, which lost what came
// before the stretch, hands over late what it still holds of it, which no mark places and its pace makes look new. Its
// next datagram, once in its window, the member that sent had before the last sent: it drops, and so does what it
// delivers after it, up to its loss. What that member has after the loss is new.
guard_case starved_member_behind_what_another_had_before_the_last_sent() {
  const auto v = video_datagram;
  std::vector<step> steps{arrive_marked('a', 1), arrive_marked('b', 1, 0), arrive_marked('c', 1, 0),
                          offer('a', v(1), true)};
  for (const step& each :
       {arrive_unmarked('b', v(10), 14, 500), arrive('b', v(11), 0), arrive('b', v(12), 0), arrive('c', v(11), 0),
        arrive('c', v(12), 0), arrive_marked('c', 13, 0), offer('c', v(13), true), offer('b', v(10), false),
        offer('b', v(11), false), offer('b', v(12), false), arrive_after_loss('b', v(14)), offer('b', v(14), true)}) {
    steps.push_back(each);
  }
  return {"what a starved member holds before what the member that sent had before the last sent drops", steps};
}

// The same, where the member that sent lost the end of what the starved member holds, and that stretch runs on over
// stuffing to a datagram that no other member had: that one drops too where it goes on by its counters from the one
// before the stuffing, as the stream's next after it, and passes where they break, for the member may have lost some
// unseen between.
guard_case starved_member_behind_what_another_had_over_stuffing(const char* name, std::uint8_t after_stuffing,
                                                                bool passes) {
  const auto v = video_datagram;
  step senders_next = arrive_marked('c', 13, 0);
  senders_next.after_loss = true;
  std::vector<step> steps{arrive_marked('a', 1), arrive_marked('b', 1, 0), arrive_marked('c', 1, 0),
                          offer('a', v(1), true)};
  for (const step& each :
       {arrive_unmarked('b', v(10), 14, 500), arrive('b', v(11), 0), arrive('b', v(12), 0), arrive('b', stuffing(), 0),
        arrive('b', v(after_stuffing), 0), arrive('c', v(11), 0), senders_next, offer('c', v(13), true),
        offer('b', v(10), false), offer('b', v(11), false), offer('b', v(12), false), offer('b', stuffing(), true),
        offer('b', v(after_stuffing), passes), arrive_after_loss('b', v(14)), offer('b', v(14), true)}) {
    steps.push_back(each);
  }
  return {name, steps};
}

// The output passed over a datagram that two members had, and sent the one after the next from the member that lost
// that next, right after its loss, where no mark places it. The other member, whose thread starved, delivered the next,
// with a mark of its own that its pace makes look new, right after the one passed over and losing nothing: it is the
// stream's next after that one, so it lies at or before the last sent, and drops; also where the member that sent held
// the one passed over, so that its pace put its copy `held_ms` early. Not where the other came `pause_ms` after that
// one, longer than the stream took: it may have lost some unseen. What it has after its next loss is new.
guard_case next_after_what_the_member_that_sent_had_before_its_loss(const char* name, std::int64_t pause_ms,
                                                                    std::int64_t held_ms, bool passes) {
  const auto v = video_datagram;
  std::vector<step> steps{arrive_marked('b', 1),    arrive_marked('c', 1, 0), arrive_marked('b', 2),
                          arrive_marked('c', 2, 0), offer('b', v(1), true),   offer('b', v(2), true)};
  step passed_over = arrive('b', v(3));
  passed_over.waited_ms = held_ms;
  for (const step& each :
       {passed_over, arrive_unmarked('b', v(5), 9, 0), arrive('c', v(3), 5), arrive_marked('c', 4, pause_ms),
        offer('b', v(5), true), offer('c', v(4), passes), arrive_after_loss('c', v(6)), offer('c', v(6), true)}) {
    steps.push_back(each);
  }
  return {name, steps};
}

// The group's thread starved; the member that sent lost a datagram and went on past it with one that no mark places.
// A member that starved too brings the lost one late, and its own order puts it behind the output: it drops. So does
// the copy of the last member, which lost the datagram before it, so that its own count tells nothing: nothing went
// out between the two. What that member has after its next loss passes.
guard_case copy_of_one_behind_the_output() {
  const auto v = video_datagram;
  std::vector<step> steps{arrive_marked('a', 1), arrive_marked('b', 1, 0), arrive_marked('c', 1, 0),
                          offer('a', v(1), true)};
  for (const step& each :
       {arrive_marked('a', 2), offer('a', v(2), true), arrive_unmarked('a', v(4), 6), offer('a', v(4), true),
        arrive_marked('b', 2, 500), arrive_marked('b', 3, 0), arrive_after_loss('c', v(3), 100),
        arrive_after_loss('c', v(5), 0), offer('b', v(3), false), offer('c', v(3), false), offer('c', v(5), true)}) {
    steps.push_back(each);
  }
  return {"a copy of what drops behind the output drops too, where its member lost what came before it", steps};
}

// Both members had datagrams 1 and 2, and a's copies went out.
std::vector<step> both_had_first_two_sent_from_a() {
  const auto v = video_datagram;
  return {arrive_marked('a', 1, 0),  arrive_marked('b', 1, 0), offer('a', v(1), true),
          arrive_marked('a', 2, 10), arrive_marked('b', 2, 0), offer('a', v(2), true)};
}

// The member that sent lost a burst and went on past it with a datagram that no mark places, then fell silent before
// its next PCR. The other member, whose thread starved, hands over late its copies of the burst, placed by marks of
// their own, and of that datagram: its order puts all of them at or before what went out, though the last of the
// burst reached it within the spread of copies before that datagram, so that their time cannot. What it has after
// that datagram passes.
// The member that sent lost a burst and went on past it with filler, which no mark places, taken before the end of its
// streak; the other member, whose thread starved, hands over late the burst, placed by marks of its own, and then its
// copy of that filler, the burst's last datagrams within the spread of copies of the filler's time. Where the member
// that sent lost nothing from the filler to the end of its streak, it holds all that lies between the last placed
// datagram and that end: a datagram before that end by its marks, whose bytes it never had, lies before the filler, and
// drops with what its member delivers after it up to its copy of the filler. Where that member lost something there, or
// had those bytes in its streak, still to go out, the datagram may lie between the two, and passes.
enum class streak_sent { held_to_end, lost_in_streak, holds_the_bytes };
guard_case burst_before_unmarked_filler_from_a_streak_held_to_its_end(const char* name, streak_sent sent) {
  const auto v = video_datagram;
  const byte_vector filler = filler_datagram(0);
  step went_on = arrive_unmarked('a', filler, 6, 20);
  went_on.held_to_end = sent == streak_sent::held_to_end;
  std::vector<step> steps = both_had_first_two_sent_from_a();
  steps.push_back(went_on);
  if (sent == streak_sent::holds_the_bytes) {
    step own = arrive('a', v(5), 3);
    own.ended_by = mark_at(6);
    steps.push_back(own);
  } else {
    steps.push_back(arrive('a', stuffing(), 3));
  }
  steps.push_back(sent == streak_sent::lost_in_streak ? arrive_after_loss('a', v(6), 3) : arrive_marked('a', 6, 3));
  steps.back().mark = mark_at(6);
  for (const step& each : {offer('a', filler, true), arrive_marked('b', 5, 30)}) steps.push_back(each);
  const bool drops = sent == streak_sent::held_to_end;
  steps.push_back(offer('b', v(5), !drops));
  // Where the member that sent holds those bytes, the member's own copy of the filler comes after that one.
  if (sent != streak_sent::holds_the_bytes) {
    for (const step& each : {arrive('b', filler, 0), offer('b', filler, !drops)}) steps.push_back(each);
  }
  return {name, steps};
}

// As above, where the first that the starved member hands over of its burst is filler data placed by its own marks,
// whose bytes no sighting keeps, and it handed over its copy of the streak's end with it. Where the last filler data
// of the streak, taken with its start, went out, all of it did; and where the starved member lost nothing from its
// known place to its first copy of that end since, the datagram lies before that end: it is a copy of one that went
// out or lies before them, and drops with what its member delivers after it. Where the member that sent still holds
// filler data of the streak, the datagram may be a copy of that; where the starved member lost something there, or
// had a copy of that end before the datagram too, as a round of a loop before, whose clock went back after it, the
// datagram may lie after that end: it passes.
enum class filler_burst { before_end, sender_holds_filler, lost_before_end, end_before_it_too };
guard_case filler_burst_before_unmarked_filler_from_a_streak_held_to_its_end(const char* name, filler_burst shape) {
  const auto v = video_datagram;
  const byte_vector filler = filler_datagram(0);
  const byte_vector burst = filler_datagram(1);
  step went_on = arrive_unmarked('a', filler, 6, 20);
  went_on.held_to_end = true;
  // The streak's end comes two after it: a null datagram lies between.
  if (shape != filler_burst::sender_holds_filler) went_on.end_after = 2;
  step burst_came = arrive('b', burst, 0);
  burst_came.mark = mark_at(5);
  std::vector<step> steps = both_had_first_two_sent_from_a();
  for (const step& each : {went_on, arrive('a', stuffing(), 3), arrive_marked('a', 6, 3), offer('a', filler, true),
                           arrive_marked('b', 3, 30)})
    steps.push_back(each);
  steps.push_back(shape == filler_burst::lost_before_end ? arrive_after_loss('b', v(4), 0) : arrive_marked('b', 4, 0));
  steps.back().mark = mark_at(4);
  if (shape == filler_burst::end_before_it_too) steps.push_back(arrive_marked('b', 6, 0));
  const bool drops = shape == filler_burst::before_end;
  for (const step& each : {burst_came, arrive('b', filler, 0), arrive('b', stuffing(), 0), arrive_marked('b', 6, 0),
                           offer('b', burst, !drops), offer('b', filler, !drops)})
    steps.push_back(each);
  return {name, steps};
}

guard_case burst_before_what_went_out_unmarked_from_a_member_gone_silent() {
  const auto v = video_datagram;
  // Every other content, one each 20 ms of the stream.
  constexpr std::uint8_t apart = 2;
  constexpr std::int64_t apart_ms = 20;
  constexpr std::uint8_t lost_from = 22;
  constexpr std::uint8_t went_on_with = 62;
  // Stuffing among the burst, after which the video's counters do not go on.
  constexpr std::uint8_t stuffing_after = 30;
  constexpr std::int64_t held_ms = 600;
  std::vector<step> steps;
  for (std::uint8_t each = apart; each < lost_from; each += apart) {
    for (const step& one : {arrive_marked('a', each, apart_ms), arrive_marked('b', each, 0), offer('a', v(each), true)})
      steps.push_back(one);
  }
  for (const step& one : {arrive_after_loss('a', v(went_on_with), apart_ms * ((went_on_with - lost_from) / apart + 1)),
                          offer('a', v(went_on_with), true)})
    steps.push_back(one);
  for (std::uint8_t each = lost_from; each <= went_on_with + apart; each += apart) {
    step held = arrive_marked('b', each, each == lost_from ? held_ms : 0);
    held.waited_ms = held_ms + apart_ms * (went_on_with - each) / apart;
    steps.push_back(held);
    if (each == stuffing_after) steps.push_back(arrive('b', stuffing(), 0));
  }
  for (std::uint8_t each = lost_from; each <= went_on_with; each += apart) {
    steps.push_back(offer('b', v(each), false));
    if (each == stuffing_after) steps.push_back(offer('b', stuffing(), true));
  }
  steps.push_back(offer('b', v(went_on_with + apart), true));
  return {"a starved member's burst before what went out unmarked from a member gone silent drops", steps, 500};
}

// Filler that comes round to the bytes of one sent a few before, which two members delivered after their copies of
// what a third sent, which the level let go of: b lost the filler before the first round, and a datagram amid what a
// sent, a lost the second round. Filler tells no place by its bytes, so b's known place stays where the last datagram
// that told one went out; but by the copies that the level let go of, b delivered more since its copy of the last
// that c sent than a did from its copy of that one to the last sent: the second round lies past the last sent, and is
// new. Without those copies, as without their word, its count proves nothing, and it drops as a copy of the first.
guard_case filler_after_released_copies(const char* name, bool released) {
  const auto v = video_datagram;
  const auto f = [](unsigned cc) { return filler_datagram(cc); };
  const auto offer_now = [](char member, const byte_vector& datagram, bool passes) {
    step each = offer(member, datagram, passes);
    each.after_ms = 0;
    return each;
  };
  // Their continuity counters go on from one to the next, but for the video's datagram.
  const byte_vector first_round = f(0);
  std::vector<step> steps{arrive('a', v(1)), arrive('b', v(1), 0), arrive('c', v(1), 0), offer('c', v(1), true)};
  for (const byte_vector& datagram : {f(9), first_round, f(7), f(14)}) {
    steps.push_back(arrive('c', datagram, 1));
    steps.push_back(arrive('a', datagram, 0));
    if (datagram == first_round) steps.push_back(arrive_after_loss('b', datagram, 0));
    if (datagram != first_round && datagram != f(9)) steps.push_back(arrive('b', datagram, 0));
    steps.push_back(offer_now('c', datagram, true));
  }
  for (const char member : {'a', 'b'}) {
    steps.push_back(released ? released_copy(member, f(14), 'c') : release(member, f(14)));
    steps.back().after_ms = 0;
  }
  const byte_vector before_second = filler_datagram(12, 4);
  for (const step& each : {arrive('a', f(5), 1), arrive('a', before_second, 1), offer_now('a', f(5), true),
                           offer_now('a', before_second, true), arrive_after_loss('b', before_second, 0),
                           arrive('b', first_round, 1), offer_now('b', first_round, released)})
    steps.push_back(each);
  return {name, steps};
}

// Filler that a member delivers first after its exact known place, past a loss of its own, with the bytes of filler
// that went out since that place from another member, which had it in its place there: the counters of the last sent
// let it go on from there as the next round of those bytes, but the two members' lateness, each measured over a path
// of its own, puts their copies of one datagram up to twice as far apart as one member's copies of filler may lie.
// Within that it is the copy, and drops; beyond it, the next round passes.
guard_case filler_first_past_a_loss_after_an_exact_place(const char* name, std::int64_t copies_apart_ms, bool passes) {
  const auto v = video_datagram;
  const byte_vector first_round = filler_datagram(0);
  // Sixteen packets of filler from the first round's first: the next datagram of it has the first round's bytes.
  const std::vector<byte_vector> sent_since{v(2), first_round, filler_datagram(7), filler_datagram(14, 2)};
  std::vector<step> steps{arrive_marked('b', 1), arrive_marked('a', 1), offer('b', v(1), true)};
  for (std::uint8_t content = 2; const byte_vector& each : sent_since) {
    steps.push_back(arrive('a', each));
    steps.back().mark = mark_at(content++);
  }
  for (const byte_vector& each : sent_since) steps.push_back(offer('a', each, true));
  for (step& each : steps) each.after_ms = each.kind == step_kind::arrive ? 1 : 0;
  // The offers took no time, and neither member is late: the copy comes that long after the last that went out.
  steps.push_back(arrive_unmarked('b', first_round, 9, copies_apart_ms));
  steps.push_back(offer('b', first_round, passes));
  return {name, steps};
}

// Filler after a member's exact known place, which went out from another member, with the bytes of filler that went
// out before that place: a member delivers in the stream's order, so it is the next round of those bytes, though the
// member that sent the last lost the one at that place, so that its order tells nothing there.
guard_case filler_after_an_exact_place() {
  const auto v = video_datagram;
  const auto f = [](unsigned cc) { return filler_datagram(cc); };
  const byte_vector first_round = f(0);
  std::vector<step> steps{
      arrive('a', v(1)),        arrive('b', v(1)),        arrive('c', v(1)),        offer('c', v(1), true),
      arrive('c', first_round), arrive('a', first_round), arrive('b', first_round), offer('c', first_round, true),
      arrive('c', v(2)),        arrive('a', v(2))};
  for (const step& each :
       {offer('c', v(2), true), arrive_after_loss('b', f(7)), arrive('a', f(7)), arrive('b', f(14)), arrive('a', f(14)),
        offer('b', f(7), true), offer('b', f(14), true), arrive('a', first_round), offer('a', first_round, true)})
    steps.push_back(each);
  // Within the time that copies of filler may lie apart.
  for (step& each : steps) each.after_ms = each.kind == step_kind::arrive ? 1 : 0;
  return {"filler after its member's exact known place passes, though its bytes went out before that place", steps};
}

// A member lost the datagram after its known place and delivered stuffing, then a table; the other went on from that
// place, lost the table, and its next went out after stuffing. The table's counters tell nothing against the video
// sent, and no mark places it: it reached the fastest member before the last sent did, so it lies between the two, and
// came too late. One that came after the last sent did passes, and so does one where the other lost nothing since that
// place: the table lies elsewhere then. So does one that the other delivered itself right after the last sent, with
// nothing lost between: its loss lay before the last.
enum class senders_copy { none, right_after_last, after_last_past_a_loss };
guard_case table_after_stuffing_past_a_loss(const char* name, std::int64_t table_after_last_ms, bool sender_lost_it,
                                            bool passes, std::int64_t table_held_ms = 0,
                                            senders_copy senders = senders_copy::none) {
  std::vector<step> steps;
  for (std::uint8_t each = 1; each <= 5; ++each) {
    for (const step& one : {arrive_marked('a', each), arrive_marked('b', each), offer('a', video_datagram(each), true)})
      steps.push_back(one);
  }
  step table = arrive('b', table_datagram(), 1);
  table.ended_by = mark_at(9);
  table.waited_ms = table_held_ms;
  step senders_stuffing = arrive('a', stuffing(), 1);
  senders_stuffing.after_loss = sender_lost_it;
  for (const step& each :
       {arrive_marked('a', 6), offer('a', video_datagram(6), true), arrive('a', stuffing()),
        offer('a', stuffing(), true), arrive_after_loss('b', stuffing(), 1), offer('b', stuffing(), true)})
    steps.push_back(each);
  if (table_after_last_ms < 0) steps.push_back(table);
  for (const step& each :
       {senders_stuffing, offer('a', stuffing(), true), arrive_marked('a', 8, 1), offer('a', video_datagram(8), true)})
    steps.push_back(each);
  if (senders != senders_copy::none) {
    steps.push_back(senders == senders_copy::right_after_last ? arrive('a', table_datagram(), 1)
                                                              : arrive_after_loss('a', table_datagram(), 1));
  }
  if (table_after_last_ms >= 0) {
    table.after_ms = table_after_last_ms;
    steps.push_back(table);
  }
  steps.push_back(offer('b', table_datagram(), passes));
  return {name, steps};
}

// A member joins while the output is a latency behind it, and its third datagram is a table whose bytes come round
// byte for byte, as they do in a loop, or every sixteen versions: the same as a table that goes out from the other
// member long before the member's own. It has no known place yet, so nothing tells that this is the same datagram.
// Once the other loses a burst, what the joiner alone holds must go out.
guard_case joiner_with_a_table_that_comes_round() {
  const auto v = video_datagram;
  std::vector<step> steps;
  for (std::uint8_t each = 1; each <= 5; ++each) {
    steps.push_back(arrive('a', v(each)));
    steps.push_back(offer('a', v(each), true));
  }
  for (const step& each : {arrive('c', v(58)), arrive('c', v(59)), arrive('c', table_datagram())})
    steps.push_back(each);
  for (std::uint8_t each = 61; each <= 80; ++each) steps.push_back(arrive('c', v(each)));
  for (std::uint8_t each = 6; each <= 70; ++each) {
    const byte_vector datagram = each == 6 || each == 60 ? table_datagram() : v(each);
    steps.push_back(arrive('a', datagram));
    steps.push_back(offer('a', datagram, true));
  }
  for (std::uint8_t each = 71; each <= 80; ++each) steps.push_back(offer('c', v(each), true));
  return {"what a joiner alone holds passes, where its first datagrams had the bytes of a table sent long before",
          steps};
}

// A member joins a loop a round later than the output, which is a latency behind it: its first datagrams are the
// bytes of a run that went out a round before, longer ago than the shortest loop that the group tells, so they place
// it nowhere. What it alone holds after the other's loss must go out.
guard_case joiner_a_round_of_a_loop_on() {
  const auto v = video_datagram;
  std::vector<step> steps;
  for (std::uint8_t each = 1; each <= 40; ++each) {
    steps.push_back(arrive('a', v(each), 100));
    steps.push_back(offer('a', v(each), true));
  }
  for (std::uint8_t each = 1; each <= 10; ++each) steps.push_back(arrive('c', v(each)));
  for (std::uint8_t each = 1; each <= 5; ++each) {
    steps.push_back(arrive('a', v(each)));
    steps.push_back(offer('a', v(each), true));
  }
  for (std::uint8_t each = 6; each <= 10; ++each) steps.push_back(offer('c', v(each), true));
  return {"what a joiner alone holds passes, where it joined a round of a loop later than the output", steps};
}

// The group's thread starved, and the output goes on late from the first member's backlog. The second lost the
// datagram that goes out next and, more than a latency later, delivered the same bytes again, as filler brings them a
// round of its content on: that copy lies far past its place in its order and came far later after the first's copy
// than its copies of the datagrams around it did, so it is not the one that went out, and what the second has after
// its loss still passes.
guard_case starved_past_a_members_copy_a_round_on() {
  const auto v = video_datagram;
  std::vector<step> steps;
  for (std::uint8_t each = 1; each <= 30; ++each) {
    steps.push_back(arrive('a', v(each), 10));
    if (each != 11) steps.push_back(each == 12 ? arrive_after_loss('b', v(each), 0) : arrive('b', v(each), 0));
  }
  steps.push_back(arrive('b', v(11), 1600));
  steps.push_back(offer('a', v(1), true));
  steps.back().after_ms = 500;
  for (std::uint8_t each = 2; each <= 11; ++each) steps.push_back(offer('a', v(each), true));
  steps.push_back(offer('b', v(12), true));
  return {"while the output is late, a member's lone copy of what goes out, of its bytes a round on, places it not",
          steps};
}

std::vector<guard_case> cases() {
  const auto v = video_datagram;
  std::vector<guard_case> all{
      // The member fell behind by two seconds, and stitching gave its late copies marks of its own.
      {"a lagging member's late copies drop",
       {arrive('a', v(1)), arrive('a', v(2)), arrive('a', v(3)), offer('a', v(1), true), offer('a', v(2), true),
        offer('a', v(3), true), arrive('b', v(1), 2000), arrive('b', v(2)), arrive('b', v(3)), arrive('b', v(4)),
        offer('b', v(2), false), offer('b', v(3), false), offer('b', v(4), true)}},
      // It delivered them all at once after its thread had starved; the first of them is older still.
      {"a stalled member's held datagrams drop, new ones pass",
       {arrive('a', v(1)), arrive('b', v(1)), offer('a', v(1), true), arrive('a', v(2)), arrive('a', v(3)),
        offer('a', v(2), true), offer('a', v(3), true), arrive('b', v(2), 1500), arrive('b', v(3), 0),
        arrive('b', v(4), 0), offer('b', v(2), false), offer('b', v(3), false), offer('b', v(4), true)}},
      // In a loop: the member that went on lost the end of a round, which one far behind still holds.
      {"what a member behind a loop holds of the round before drops",
       {arrive('a', v(1)), arrive('a', v(2)), arrive('a', v(3)), offer('a', v(1), true), offer('a', v(2), true),
        offer('a', v(3), true), arrive('b', v(1), 300), arrive('b', v(2)), arrive('b', v(3)), arrive('a', v(1), 1000),
        arrive('a', v(2)), offer('a', v(1), true), offer('a', v(2), true), arrive('b', v(4)), offer('b', v(4), false)}},
      // Copies that a member had in time, while another's went out.
      {"a copy at or before a member's known place drops",
       {arrive('a', v(1)), arrive('b', v(1)), arrive('a', v(2)), arrive('b', v(2)), offer('a', v(1), true),
        offer('a', v(2), true), offer('b', v(1), false), offer('b', v(2), false)}},
      // Tables come back byte for byte; so does everything in a loop.
      {"a datagram that comes again in the member's own order passes",
       {arrive('a', v(1)), arrive('a', v(2)), offer('a', v(1), true), offer('a', v(2), true), arrive('a', v(1), 1600),
        arrive('a', v(3)), offer('a', v(1), true), offer('a', v(3), true)}},
      // The member lost the first copy of a table and is back with the second, while the other sent the first.
      {"bytes of what went out, new to a member that comes back, pass",
       {arrive('a', v(1)),       arrive('b', v(1)),       offer('a', v(1), true),  arrive('a', v(20)),
        arrive('a', v(21)),      arrive('a', v(22)),      arrive('a', v(23)),      arrive('a', v(7)),
        offer('a', v(20), true), offer('a', v(21), true), offer('a', v(22), true), offer('a', v(23), true),
        offer('a', v(7), true),  arrive('b', v(5), 1600), arrive('b', v(6)),       arrive('b', v(7)),
        arrive('b', v(9)),       offer('b', v(5), true),  offer('b', v(6), true),  offer('b', v(7), true),
        offer('b', v(9), true)}},
      // The same, where little went out while it was away: what it has before its copy is new, so the copy is too.
      {"bytes of what went out next, after much that is new to a member, pass",
       {arrive('a', v(1)), arrive('b', v(1)), offer('a', v(1), true), arrive('a', v(7)), offer('a', v(7), true),
        arrive('b', v(30), 1600), arrive('b', v(31)), arrive('b', v(32)), arrive('b', v(33)), arrive('b', v(7)),
        arrive('b', v(34)), offer('b', v(30), true), offer('b', v(31), true), offer('b', v(32), true),
        offer('b', v(33), true), offer('b', v(7), true), offer('b', v(34), true)}},
      // Filler places nobody, but a member's own order still places its filler.
      {"filler passes after its member's known place and drops at or before it",
       {arrive('a', v(1)), arrive('a', filler_datagram(0)), arrive('a', v(2)), arrive('b', v(1)),
        arrive('b', filler_datagram(0)), arrive('b', v(2)), arrive('b', filler_datagram(7)), offer('a', v(1), true),
        offer('a', filler_datagram(0), true), offer('a', v(2), true), offer('b', filler_datagram(0), false),
        offer('b', filler_datagram(7), true)}},
      // A member that lost nothing since its known place holds, in its order, the filler that went out after it.
      {"filler behind what went out after its member's known place drops",
       {arrive('a', v(1)), arrive('a', filler_datagram(0)), arrive('a', filler_datagram(1)), arrive('b', v(1)),
        offer('a', v(1), true), offer('a', filler_datagram(0), true), offer('a', filler_datagram(1), true),
        arrive('b', filler_datagram(0), 1500), arrive('b', filler_datagram(1), 0), arrive('b', filler_datagram(2), 0),
        offer('b', filler_datagram(0), false), offer('b', filler_datagram(1), false),
        offer('b', filler_datagram(2), true)}},
      // The same while the group's thread starved: the member has received far more since, and lost some of it.
      {"filler behind what went out drops, whatever its member lost after it",
       {arrive('a', v(1)), arrive('a', filler_datagram(0)), arrive('a', filler_datagram(1)), arrive('b', v(1)),
        offer('a', v(1), true), offer('a', filler_datagram(0), true), offer('a', filler_datagram(1), true),
        arrive('b', filler_datagram(0), 1500), arrive('b', filler_datagram(1), 0), arrive('b', filler_datagram(2), 0),
        arrive_after_loss('b', v(9), 0), offer('b', filler_datagram(0), false), offer('b', filler_datagram(1), false),
        offer('b', filler_datagram(2), true)}},
      // Filler came round, and a member far ahead was stitched to it: it cannot follow itself.
      {"filler with the bytes of the datagram sent right before it drops",
       {arrive('a', v(1)), arrive('a', filler_datagram(0)), offer('a', v(1), true),
        offer('a', filler_datagram(0), true), arrive_after_loss('b', filler_datagram(0), 1200),
        arrive('b', filler_datagram(7)), offer('b', filler_datagram(0), false), offer('b', filler_datagram(7), true)}},
      // The member that sent it lost a burst since, over which filler came round: in its order it lies after.
      {"filler with the bytes of the datagram sent right before it passes after a loss of the member that sent that",
       {arrive('a', v(1)), arrive('a', filler_datagram(0)), arrive('b', v(1)), offer('a', v(1), true),
        offer('a', filler_datagram(0), true), arrive_after_loss('a', filler_datagram(0), 40),
        offer('a', filler_datagram(0), true)}},
      // The member whose path slows down sent filler that the other lost, later than its level knew; the other's own
      // order places its filler with the same bytes, which by the time would pass for a copy, after that. The same
      // datagram again from one member is a copy all the same.
      {"filler after what its member sent last passes, though a slower member's like it came at about its time",
       {arrive('a', v(1)), offer('a', v(1), true), arrive('b', filler_datagram(0)), offer('b', filler_datagram(0), true),
        arrive_after_loss('a', v(2), 1), offer('a', v(2), true), arrive('a', filler_datagram(0), 3),
        offer('a', filler_datagram(0), true), arrive('a', filler_datagram(0), 1),
        offer('a', filler_datagram(0), false)}},
      // Filler comes round three datagrams on, and the member that sent the last one lost it: the other, losing
      // nothing since its known place, counts more datagrams from there to it than the sender counted to the last,
      // so it lies after, though its bytes and time are those of a copy. Its first copy of those bytes drops.
      {"filler that its member counts past the last sent passes, its copy of one that went out drops",
       [&] {
         const std::vector<byte_vector> round{filler_datagram(0), filler_datagram(7), filler_datagram(14, 2)};
         std::vector<step> steps{arrive('a', v(1)), arrive('b', v(1)), offer('a', v(1), true)};
         for (const byte_vector& each : round) steps.push_back(arrive('a', each, 1));
         for (const byte_vector& each : round) steps.push_back(arrive('b', each, 1));
         steps.push_back(arrive('b', round.front(), 1));
         for (const byte_vector& each : round) steps.push_back(offer('a', each, true));
         step first_copy = offer('b', round.front(), false);
         first_copy.copies_back = 1;
         steps.push_back(first_copy);
         steps.push_back(offer('b', round.front(), true));
         return steps;
       }()},
      // The same where the other lost one of the round before the bytes came round: a loss of its own only puts them
      // further on in its order. Its copies of what went out drop.
      {"filler that its member counts past the last sent over a loss of its own passes, its copies drop",
       [&] {
         const std::vector<byte_vector> round{filler_datagram(0), filler_datagram(7), filler_datagram(14, 2)};
         std::vector<step> steps{arrive('a', v(1)), arrive('b', v(1)), offer('a', v(1), true)};
         for (const byte_vector& each : round) steps.push_back(arrive('a', each, 1));
         steps.push_back(arrive('b', round[0], 1));
         steps.push_back(arrive_after_loss('b', round[2], 1));
         steps.push_back(arrive('b', round[0], 1));
         for (const byte_vector& each : round) steps.push_back(offer('a', each, true));
         step first_copy = offer('b', round[0], false);
         first_copy.copies_back = 1;
         steps.push_back(first_copy);
         steps.push_back(offer('b', round[2], false));
         steps.push_back(offer('b', round[0], true));
         return steps;
       }()},
      // Filler went out from its member, which then lost the next, which went out from the other after a loss of that
      // one's own, so that no count from the known places tells; its own next round of the filler's bytes, soon after,
      // lies after its own datagram that went out, in its order.
      {"filler after its member's own datagram of those bytes that went out passes over a loss of its own",
       {arrive('a', v(1)), arrive('b', v(1)), offer('a', v(1), true), arrive('a', filler_datagram(0), 1),
        offer('a', filler_datagram(0), true), arrive_after_loss('b', filler_datagram(7), 1),
        offer('b', filler_datagram(7), true), arrive_after_loss('a', filler_datagram(0), 1),
        offer('a', filler_datagram(0), true)}},
      // Each of two members lost one of three neighbours, and the level sent the third's first: a third member that
      // had them all holds the second before it.
      {"what another member delivered before its copy of the last sent drops",
       {arrive('a', v(1)), arrive('a', v(2)), arrive_after_loss('a', v(4)), arrive('b', v(1)), arrive('b', v(2)),
        arrive('b', v(3)), arrive('b', v(4)), arrive('c', v(1)), arrive_after_loss('c', v(3)), arrive('c', v(4)),
        offer('a', v(1), true), offer('c', v(3), true), offer('a', v(2), false), offer('a', v(4), true)}},
      // The group's thread starved, and the level went on with a member's datagram far ahead, which another member
      // lost. That one comes with what lay before it: the first of it another member had too, before its copy of the
      // last sent, so it drops; what only it had follows that one, losing nothing, and lies before the last sent too.
      // Its next after a loss of its own may be new.
      {"what a member delivered right after one that lies before the last sent drops too",
       {arrive('a', v(1)), arrive('b', v(1)), arrive('c', v(1)), offer('a', v(1), true), arrive('c', v(10), 1500),
        arrive_after_loss('c', v(13), 0), arrive_after_loss('b', v(10), 0), arrive('b', v(11), 0),
        arrive('b', v(12), 0), arrive_after_loss('b', v(14), 0), offer('c', v(13), true), offer('b', v(10), false),
        offer('b', v(11), false), offer('b', v(12), false), offer('b', v(14), true)}},
      // Each of two members lost a different one of neighbours, and the level sent the later one first, as where the
      // group's thread starved: the next that the other delivered right after its known place lies behind it, whether
      // that place is its copy of what went out or its own datagram.
      {"a member's next datagram after its copy of what went out drops once a later one went out",
       {arrive('a', v(1)), arrive('b', v(1)), arrive_after_loss('a', v(4)), arrive('b', v(2)), offer('a', v(1), true),
        offer('a', v(4), true), offer('b', v(2), false)}},
      {"a member's next datagram after its own that went out drops once a later one went out",
       {arrive('a', v(1)), arrive('a', v(2)), arrive('b', v(1)), arrive_after_loss('b', v(3)), offer('a', v(1), true),
        offer('b', v(3), true), offer('a', v(2), false)}},
      // A member stalled where it had lost nothing; meanwhile far more went out than it delivered since.
      {"a datagram long behind what went out after its member's known place drops",
       [&] {
         std::vector<step> steps{arrive('a', v(1)), arrive('c', v(1)), arrive('c', v(2))};
         for (std::uint8_t content = 3; content < 40; ++content) steps.push_back(arrive('a', v(content)));
         steps.push_back(offer('a', v(1), true));
         for (std::uint8_t content = 3; content < 40; ++content) steps.push_back(offer('a', v(content), true));
         steps.push_back(offer('c', v(2), false));
         return steps;
       }()},
      // A member lost a burst of its own, and its copies come only after the other's went out, so none places it.
      // The first of them cannot be told from new bytes; it goes out once, and the rest, which follow it in its
      // order, drop.
      {"a late member's copies after a loss of its own drop once one went out",
       [&] {
         std::vector<step> steps{arrive('a', v(1)), arrive('b', v(1)), offer('a', v(1), true)};
         for (std::uint8_t content = 2; content <= 80; ++content) {
           steps.push_back(arrive('a', v(content)));
           steps.push_back(offer('a', v(content), true));
         }
         steps.push_back(arrive_after_loss('b', v(10)));
         steps.push_back(offer('b', v(10), true));
         for (std::uint8_t content = 11; content <= 14; ++content) {
           steps.push_back(arrive('b', v(content)));
           steps.push_back(offer('b', v(content), false));
         }
         steps.push_back(arrive('a', v(81)));
         steps.push_back(offer('a', v(81), true));
         return steps;
       }()},
      // The member ahead lost a burst and went on after it with a datagram that tells no place by its marks; the
      // other, whose path slows down, lost nothing, and brings the burst after that went out. Its datagrams up to as
      // many past its known place as the member ahead counted from there lie before it; beyond that they may be new.
      {"a slowed member's datagrams drop up to as many past its known place as the member that sent last counted",
       [&] {
         std::vector<step> steps{arrive('a', v(1)),         arrive('a', v(2)),       arrive('a', stuffing()),
                                 arrive_after_loss('a', v(8)), offer('a', v(1), true), offer('a', v(2), true),
                                 arrive('b', v(1)),         arrive('b', v(2)),       offer('a', v(8), true),
                                 arrive('b', v(3)),         arrive('b', v(4)),       offer('b', v(3), false),
                                 offer('b', v(4), false)};
         for (std::uint8_t content = 5; content <= 9; ++content) steps.push_back(arrive('b', v(content)));
         steps.push_back(offer('b', v(9), true));
         return steps;
       }()},
      // The same where the member ahead delivered nothing between, and its next PCR after the loss is yet to be taken:
      // it counted one from there to the last sent, but lost some between, so the stream holds two at least. The
      // slowed member's pace holds its copies back to their time, which lies within the spread of copies of the
      // datagram that no mark placed; its second past its known place lies at or before the last sent too.
      {"a slowed member's datagrams drop up to one more than the member that sent last counted across its loss",
       [&] {
         const auto at = [](step each, std::int64_t after_ms, std::int64_t waited_ms = 0) {
           each.after_ms = after_ms;
           each.waited_ms = waited_ms;
           each.lateness_ms = waited_ms == 0 ? 0 : 18;
           return each;
         };
         return std::vector<step>{at(arrive_marked('a', 1), 10),         at(arrive_marked('a', 2), 10),
                                  at(arrive_unmarked('a', v(7), 9), 50), at(offer('a', v(1), true), 240),
                                  at(offer('a', v(2), true), 10),        at(offer('a', v(7), true), 50),
                                  at(arrive_marked('b', 1), 10, 352),    at(arrive_marked('b', 2), 3, 345),
                                  at(arrive_marked('b', 3), 3, 338),     at(arrive_marked('b', 4), 3, 331),
                                  at(release('b', v(3)), 0),             at(offer('b', v(4), false), 0)};
       }(),
       300},
      // The member ahead lost a burst and went on with a datagram that no mark places, which went out a latency
      // later; the other is later than it by more than the latency, and brings the burst after that. What reached
      // the fastest member before the last one sent lies before it, however far past its known place it counts;
      // what reached it later may be new.
      {"a member later than the latency drops what reached the fastest before the unmarked datagrams sent",
       [&] {
         const auto at = [](step each, std::int64_t after_ms) {
           each.after_ms = after_ms;
           return each;
         };
         std::vector<step> steps{at(arrive_marked('a', 1), 10), at(arrive_marked('a', 2), 10),
                                 at(arrive_unmarked('a', v(8), 9), 60), at(offer('a', v(1), true), 930),
                                 at(offer('a', v(2), true), 10), at(offer('a', v(8), true), 60)};
         for (std::uint8_t content = 1; content <= 9; ++content) {
           step late = at(arrive_marked('b', content), content == 1 ? 130 : 10);
           late.lateness_ms = 1200;
           steps.push_back(late);
           if (content >= 3) steps.push_back(at(offer('b', v(content), content == 9), 0));
         }
         return steps;
       }()},
      // Bytes that tell a place come round half a second on, and a member that had lost them the first time
      // delivers them after a long loss of its own, then the next: in its order both lie after its known place, which
      // went out after the first time, so they are new, not its late copy of what went out then.
      {"bytes that come round to a member that lost them the first time leave it placed where its order puts them",
       [&] {
         std::vector<step> steps{arrive('a', v(1)),   arrive('b', v(1)),   offer('a', v(1), true),
                                 arrive('a', v(100)), offer('a', v(100), true), arrive('a', v(2)),
                                 arrive_after_loss('b', v(2), 0), offer('a', v(2), true)};
         for (std::uint8_t content = 3; content <= 45; ++content) {
           steps.push_back(arrive('a', v(content)));
           steps.push_back(offer('a', v(content), true));
         }
         for (const step& each : {arrive_after_loss('b', v(100), 500), arrive('b', v(46)), offer('b', v(100), true),
                                  offer('b', v(46), true)}) {
           steps.push_back(each);
         }
         return steps;
       }()},
      {"stuffing always passes",
       {arrive('a', v(1)), arrive('a', stuffing()), offer('a', v(1), true), offer('a', stuffing(), true),
        offer('a', stuffing(), true)}},
  };
  all.push_back(far_behind_after_a_loss());
  all.push_back(far_behind_where_the_sender_holds_it_after_the_last_sent(
      "a member far behind: what the sender holds once after the last sent passes", true));
  all.push_back(far_behind_where_the_sender_holds_it_after_the_last_sent(
      "a member far behind: what it alone holds past the last sent's loss drops", false));
  all.push_back(far_behind_then_its_place_and_a_loss(
      "a member far behind: its next after its place and a loss of the last sent passes", true, false));
  all.push_back(far_behind_then_its_place_and_a_loss(
      "a member far behind: its next past a loss and its stuffing after its own last sent passes", true, true));
  all.push_back(far_behind_then_its_place_and_a_loss(
      "a member far behind: its next after its place, of the last sent, drops", false, false));
  all.push_back(unmarked_after_a_stall());
  all.push_back(starved_beyond_memory());
  all.push_back(starved_member_after_a_loss());
  all.push_back(starved_backlog_before_the_senders_last());
  all.push_back(before_the_senders_next("what another member delivered before its copy of the sender's next drops",
                                        false, false));
  all.push_back(
      before_the_senders_next("what another member delivered before its copy of the sender's next passes "
                              "where the sender lost something before that next",
                              true, true));
  all.push_back(backlog_after_the_senders_run(
      "a stalled member's backlog after its known place passes where the sender went on from there losing nothing",
      false, true));
  all.push_back(backlog_after_the_senders_run(
      "a stalled member's backlog that it may have had after the last sent passes where the sender lost something",
      true, true));
  all.push_back(backlog_after_the_senders_run(
      "a stalled member's backlog that its time puts before the last sent drops where the sender lost something", true,
      false, 400));
  all.push_back(behind_after_a_loss());
  all.push_back(back_from_a_loss_with_a_table_that_came_before());
  all.push_back(starved_with_another_over_what_was_passed_over());
  all.push_back(starved_member_behind_what_another_had_before_the_last_sent());
  all.push_back(starved_member_behind_what_another_had_over_stuffing(
      "what a starved member holds after that, over stuffing, drops where its counters go on", 29, false));
  all.push_back(starved_member_behind_what_another_had_over_stuffing(
      "what a starved member holds after that, over stuffing, passes where its counters break", 6, true));
  all.push_back(next_after_what_the_member_that_sent_had_before_its_loss(
      "a member's next after what the member that sent had before its loss drops", 3, 0, false));
  all.push_back(next_after_what_the_member_that_sent_had_before_its_loss(
      "a member's next after what the member that sent held before its loss drops", 3, 80, false));
  all.push_back(next_after_what_the_member_that_sent_had_before_its_loss(
      "a member's datagram long after what the member that sent had before its loss passes", 200, 0, true));
  all.push_back(held_after_own_unplaced('a'));
  all.push_back(held_after_own_unplaced('b'));
  all.push_back(starved_over_a_round_of_a_loop());
  all.push_back(starved_with_its_member_over_a_round_of_a_loop());
  all.push_back(starved_over_most_of_a_round_of_a_loop());
  all.push_back(starved_past_a_round_of_a_loop_unseen());
  all.push_back(starved_past_a_round_whose_end_its_member_lost(true));
  all.push_back(starved_past_a_round_whose_end_its_member_lost(false));
  all.push_back(starved_past_a_round_and_a_stretch_of_a_loop_unseen());
  all.push_back(handed_over_with_two_rounds_of_the_last_sent());
  all.push_back(handed_over_at_once_well_after_the_last_sent(
      "what a starved member handed over at once before its copy of the last sent drops, though it came late", 1950));
  all.push_back(handed_over_after_a_loss_before_its_next_round());
  all.push_back(placed_a_round_behind_then_by_its_late_copies());
  all.push_back(held_by_the_sender_before_the_last_sent(
      "what a starved member held of the sender's round before the last sent drops, however long it was held", 0,
      false));
  all.push_back(held_by_the_sender_before_the_last_sent(
      "what a starved member held long of bytes that the sender had before the last sent passes where its own copy "
      "before came apart from the sender's",
      2 * copy_arrival_spread_ms, true));
  all.push_back(a_round_that_a_member_lost_before());
  all.push_back(
      held_across_a_jump_back("what a member held across a jump back drops after what came long after", 1000, false));
  all.push_back(
      held_across_a_jump_back("what came within the latency before the last sent passes by its time", 200, true));
  for (const guard_case& each :
       {held_behind_placed_output("what a starved member held of a stretch passed over drops after a placed datagram",
                                  70, 300, 1200, false),
        held_behind_placed_output("what came about when the last sent did passes", 46, 60, 1200, true),
        held_behind_placed_output("what came before a placed datagram that its member's pace held passes", 38, 300,
                                  1200, true, 150),
        held_behind_placed_output("what a starved member held drops also where stuffing went out between the last two",
                                  70, 300, 1200, false, 0, 2),
        held_behind_placed_output("there what came about when the last sent did passes, whatever its lateness", 46, 60,
                                  1200, true, 0, 2, 200),
        first_watched_again(held_behind_placed_output(
            "what a starved member held drops also where the last sent's member was watched again", 70, 300, 1200,
            false)),
        first_watched_again(held_behind_placed_output("there also where stuffing went out between the last two", 70,
                                                      300, 1200, false, 0, 2))}) {
    all.push_back(each);
  }
  for (const guard_case& each :
       {held_of_the_round_before("what a member held of the round before drops after what came long after", 1000, false,
                                 false),
        held_of_the_round_before("what follows the last sent within the latency before it passes", 200, true, false),
        held_of_the_round_before("what follows a member's first after the other's passes", 1000, true, true),
        held_of_the_round_before("what follows the last sent passes where its member handed that over after a pause",
                                 1000, true, false, true)}) {
    all.push_back(each);
  }
  all.push_back(a_late_member_brings_what_the_output_passed_over());
  all.push_back(a_starved_member_brings_what_the_output_passed_over_before_the_latest_stretch());
  all.push_back(a_table_copy_placed_by_the_table_that_goes_with_it(
      "a table's copy that lies before the last sent by the copy of the table that goes with it drops", true, 9,
      false));
  all.push_back(a_table_copy_placed_by_the_table_that_goes_with_it(
      "a table's next copy passes where the copy that goes with it has not gone out", false, 9, true));
  all.push_back(a_late_member_brings_what_a_placed_datagram_passed_over_after_stuffing(
      "what a late member delivers of what a placed datagram passed over after stuffing drops", 5, false));
  all.push_back(a_late_member_brings_what_a_placed_datagram_passed_over_after_stuffing(
      "what came clearly after that datagram passes", 80, true));
  for (const guard_case& each : {
           a_member_brings_what_the_sender_lost_between_the_last_two(
               "what fills the sender's loss between the last two drops, whatever its time and guessed mark",
               video_run(2, 3, 3), 'a', mark_of_offered::guessed, false),
           a_member_brings_what_the_sender_lost_between_the_last_two(
               "what goes on from the last passes", video_run(7, 3, 3), 'a', mark_of_offered::guessed, true),
           a_member_brings_what_the_sender_lost_between_the_last_two(
               "where a third member sent the one before the last, its time and mark let it pass", video_run(2, 3, 3),
               'c', mark_of_offered::guessed, true),
           a_member_brings_what_the_sender_lost_between_the_last_two(
               "what no mark places drops where its counters fill the gap between the sender's last two",
               video_run(2, 3, 3), 'a', mark_of_offered::none, false),
           a_member_brings_what_the_sender_lost_between_the_last_two(
               "there what goes on from the last passes", video_run(7, 2, 5), 'a', mark_of_offered::none, true),
           a_member_brings_what_the_sender_lost_between_the_last_two(
               "there what fills the gap passes where a third member sent the first, its time after the last",
               video_run(2, 3, 3), 'c', mark_of_offered::none, true),
           a_member_brings_what_the_sender_lost_between_the_last_two(
               "what its own mark places drops where the last has none and its counters fill the sender's gap",
               video_run(2, 3, 3), 'a', mark_of_offered::own, false),
           a_member_brings_what_the_sender_lost_between_the_last_two(
               "there what goes on from the last passes by its own mark", video_run(7, 2, 5), 'a', mark_of_offered::own,
               true),
       }) {
    all.push_back(each);
  }
  all.push_back(passed_over_where_the_senders_next_carries_other_pids(
      "what the output passed over where the sender's next carried other PIDs drops", false));
  all.push_back(after_its_place_past_what_the_output_passed_over());
  for (const guard_case& each :
       {first_past_a_loss_right_after_an_exact_place_that_the_output_passed_over(
            "a member's first past its own loss right after its exact place, where the output passed over a starved "
            "sender's loss, drops",
            after_the_last::unknown),
        first_past_a_loss_right_after_an_exact_place_that_the_output_passed_over(
            "what goes on from the last sent there passes", after_the_last::goes_on_by_counters),
        first_past_a_loss_right_after_an_exact_place_that_the_output_passed_over(
            "what the sender had after the last sent passes", after_the_last::in_senders_order),
        first_past_a_loss_right_after_an_exact_place_that_the_output_passed_over(
            "what its member had right before what the sender had after the last sent passes",
            after_the_last::next_in_senders_order)})
    all.push_back(each);
  all.push_back(
      passed_over_after_a_table("what came before a datagram that passed over the video after a table drops", true));
  all.push_back(passed_over_after_a_table("what came after it passes, its counters tying with both", false));
  all.push_back(passed_over_where_the_senders_next_carries_other_pids(
      "what lay before a sender's second loss passes where its counters tell nothing", true));
  all.push_back(copy_of_one_behind_the_output());
  all.push_back(burst_before_what_went_out_unmarked_from_a_member_gone_silent());
  for (const auto& [name, sent] :
       {std::pair{"a starved member's burst before unmarked filler from a streak held to its end drops",
                  streak_sent::held_to_end},
        std::pair{"it passes where the member that sent lost something in that streak", streak_sent::lost_in_streak},
        std::pair{"and where that member had its bytes in the streak", streak_sent::holds_the_bytes}})
    all.push_back(burst_before_unmarked_filler_from_a_streak_held_to_its_end(name, sent));
  for (const auto& [name, shape] :
       {std::pair{"filler data that the starved member brings first of its burst, before its copy of the streak's end, "
                  "drops where all the streak's went out",
                  filler_burst::before_end},
        std::pair{"it passes where the member that sent still holds filler data of the streak",
                  filler_burst::sender_holds_filler},
        std::pair{"and where the starved member lost something before its copy of the end",
                  filler_burst::lost_before_end},
        std::pair{"and where it had a copy of the end before it too", filler_burst::end_before_it_too}})
    all.push_back(filler_burst_before_unmarked_filler_from_a_streak_held_to_its_end(name, shape));
  all.push_back(a_slowed_member_brings_what_the_output_passed_over());
  all.push_back(a_slowed_member_brings_the_beginning_of_a_round_that_the_output_passed_over());
  for (const auto& [name, which] :
       {std::pair{"what a slowed member delivers after one that the level let go of in its chain drops", let_go::burst},
        std::pair{"what a slowed member delivers after its copy of the last sent that the level let go of passes",
                  let_go::after_burst}}) {
    all.push_back(a_slowed_member_of_which_the_level_let_go(name, which));
  }
  all.push_back(a_late_member_brings_what_came_before_a_held_datagram(
      "what a late member brought of a burst drops where it came before the held datagram after it", 20, false));
  all.push_back(a_late_member_brings_what_came_before_a_held_datagram(
      "what a late member brought of a burst passes where it came after the held datagram after it", 60, true));
  // Their level knows the slowed member as 30 ms late, far less than it is, or as no later than the other.
  for (const guard_case& each :
       {filler_after_a_slowed_members("filler of a member ahead passes after its loss, the round after", 60, 30, true),
        filler_after_a_slowed_members("filler of a member ahead drops after its loss, as a copy", 20, 30, false),
        filler_after_a_slowed_members(
            "filler of a member ahead drops after its loss, as a copy that its path's jitter put past the window", 35,
            30, false),
        filler_after_a_slowed_members("filler of a member ahead drops after its loss, as from a stall", 300, 30, false),
        filler_after_a_slowed_members("filler after a loss drops where neither member is known later", 60, 0, false),
        filler_after_a_slowed_members_past_their_pcrs(
            "filler of a member ahead passes after its loss, the round after by the bytes past the PCRs at its rate",
            65, true, true),
        filler_after_a_slowed_members_past_their_pcrs(
            "filler of a member ahead drops after its loss, a copy within the round by the bytes past the PCRs", 55,
            true, false),
        filler_after_a_slowed_members_past_their_pcrs(
            "filler of a member ahead drops after its loss, within the round by the PCRs where it told no rate", 65,
            false, false),
        filler_after_a_slowed_members(
            "filler of a member ahead passes after its loss, the round after, where the slowed member's pace held it",
            60, 0, true, 700, 600),
        filler_after_a_slowed_members(
            "filler after a loss drops where the slowed member's pace held it, but it came soon after", 60, 0, false,
            300, 100),
        filler_after_a_slowed_members(
            "filler of a member ahead passes after its loss, the round after, where stuffing went out before the loss",
            60, 30, true, 500, 0, stuffing_before_loss::went_out),
        filler_after_a_slowed_members(
            "filler of a member ahead drops after its loss, as a copy, where stuffing went out before the loss", 20, 30,
            false, 500, 0, stuffing_before_loss::went_out),
        filler_after_a_slowed_members(
            "filler of a member ahead passes after its loss, the round after, where the level "
            "let go of its stuffing before the loss",
            60, 30, true, 500, 0, stuffing_before_loss::let_go_as_copy),
        filler_after_a_slowed_members(
            "filler of a member ahead drops after its loss, as a copy, where the level let go of its stuffing", 20, 30,
            false, 500, 0, stuffing_before_loss::let_go_as_copy),
        filler_after_a_slowed_members("filler of a member ahead drops after its loss, as from a stall, where the level "
                                      "let go of its stuffing",
                                      300, 30, false, 500, 0, stuffing_before_loss::let_go_as_copy),
        filler_before_last_after_a_loss(
            "filler of a member ahead passes after its loss, the round after one sent before the last", 45, true),
        filler_before_last_after_a_loss(
            "filler of a member ahead drops after its loss, as a copy of one sent before the last", 41, false),
        filler_before_last_after_filler_and_a_loss(
            "filler after filler and a loss passes as much after the last sent as copies may lie apart", 10, true),
        filler_before_last_after_filler_and_a_loss(
            "filler after filler and a loss drops just within what copies of the last sent may lie apart", 9, false),
        filler_after_its_copy_and_a_loss(
            "filler of a member ahead passes after its own copy of the one sent and a loss, the round after", 60, true),
        filler_after_its_copy_and_a_loss(
            "filler of a member ahead drops after its own copy of the one sent and a loss, as that copy again", 30,
            false),
        filler_after_its_copy_and_a_loss(
            "filler of a member ahead drops after a loss where it had fewer since its place than went out", 60, false,
            true),
        filler_after_its_copy_and_a_loss("filler of a member ahead passes after a loss where it had fewer since its "
                                         "place than went out, the loss's length after its copy would have come",
                                         120, true, true),
        filler_after_its_released_copy_and_a_loss(
            "filler after a loss counted from the member's copy that the level let go of by its marks passes", true),
        filler_after_its_released_copy_and_a_loss(
            "filler after a loss drops where what went out since its known place told one and nothing placed its copy",
            false),
        filler_right_after_its_marked_copy_and_a_loss(
            "filler right after a loss past the member's copy let go of by its marks drops within a round of that copy",
            3, false),
        filler_right_after_its_marked_copy_and_a_loss(
            "filler right after a loss past the member's copy let go of by its marks passes a round after that copy",
            30, true),
        filler_after_released_copies("filler counted from a member's copies that the level let go of passes", true),
        filler_after_released_copies("filler counted from a member's known place alone drops", false),
        filler_after_an_exact_place(),
        filler_first_past_a_loss_after_an_exact_place(
            "filler first past a loss after its member's exact place drops as the copy of one sent since", 15, false),
        filler_first_past_a_loss_after_an_exact_place(
            "filler first past a loss after its member's exact place passes as the next round of one sent since", 25,
            true),
        table_after_stuffing_past_a_loss(
            "a table after stuffing past a loss of its member's own, which came before the last sent, drops", -1, true,
            false),
        table_after_stuffing_past_a_loss("there a table that came after the last sent passes", 5, true, true),
        table_after_stuffing_past_a_loss("there a table passes where the member that sent the last lost nothing", -1,
                                         false, true),
        // Its member's pace held it: the time it gives is the earliest it may have come, not when it came.
        table_after_stuffing_past_a_loss("there a table that its member's pace held passes", -1, true, true, 20),
        table_after_stuffing_past_a_loss("there a table passes that the member that sent the last had right after it",
                                         -1, true, true, 0, senders_copy::right_after_last),
        table_after_stuffing_past_a_loss("but one that it had after it past a loss of its own drops", -1, true, false,
                                         0, senders_copy::after_last_past_a_loss),
        joiner_with_a_table_that_comes_round(), joiner_a_round_of_a_loop_on(),
        starved_past_a_members_copy_a_round_on()}) {
    all.push_back(each);
  }
  return all;
}

TEST(OutputGuard, DropsCopiesByTheirPlaceInTheirMembersOrder) {
  for (const guard_case& each : cases()) {
    SCOPED_TRACE(each.name);
    play played(ts_null_pid, ts_null_pid, each.latency_ms);
    EXPECT_EQ(played.run(each.steps), expected_of(each.steps));
  }
}

// A datagram that no member places and no mark either, as where stitching guessed its place, is dropped by its bytes
// when it went out a moment before: among the latest datagrams sent, however many of them went out since, up to the
// most that the check remembers.
TEST(OutputGuard, DropsACopyOfARecentDatagramByItsBytes) {
  struct row {
    std::uint8_t sent_since;
    bool passes;
  };
  for (const row& each : {row{4, false}, row{40, false}, row{70, true}}) {
    SCOPED_TRACE(static_cast<int>(each.sent_since));
    manual_clock clock;
    output_guard guard(8'000'000, 1000);
    const auto unplaced = [](const byte_vector& datagram) {
      saved_buffer record(member_packet{.raw_data = copy_to_buffer(datagram)});
      record.mark_guessed = true;
      return record;
    };
    ASSERT_TRUE(guard.admit(unplaced(video_datagram(1))));
    for (std::uint8_t content = 2; content < 2 + each.sent_since; ++content)
      ASSERT_TRUE(guard.admit(unplaced(video_datagram(content))));
    EXPECT_EQ(guard.admit(unplaced(video_datagram(1))), each.passes);
  }
}

// A member hands over again, after later ones of its own, a datagram that went out long enough before that its bytes
// no longer count as a copy by the time: it drops where its counters show it out of its place, or where the other
// member went on from the datagram before it with another, also where the bytes of that one came round before, or
// where its counters went on from before the one before it, which its member delivered once, while the other lost
// that one; also where the same bytes came round to both members in their place after it, before it was offered. A
// table that comes round to the same bytes, in its place at both members, passes, also right after a replay of bytes
// that its member had before.
TEST(OutputGuard, DropsWhatAMemberHandsOverAgain) {
  const auto v = video_datagram;
  struct row {
    const char* name;
    bool out_of_place;
    bool other_has_it_next;
    bool passes;
    bool takes_previous_out_of_place = false;
    bool other_lost_the_one_before = false;
    bool one_before_came_round = false;  // Its bytes came before, in their place at both members.
    bool after_a_replay = false;         // The datagram before it in its member's order was handed over again.
    bool came_round_after = false;       // Its bytes came round to both members in their place after it.
  };
  for (const row& each :
       {row{"its counters show it out of its place", true, false, false},
        row{"its counters follow on by chance, the other went on otherwise", false, false, false},
        row{"bytes that come round in their place", false, true, true},
        row{"its counters went on from before the one before by chance, which the other lost", false, false, false,
            true, true},
        row{"its counters follow on by chance after bytes that came round, the other went on otherwise", false, false,
            false, false, false, true},
        row{"bytes that come round in their place right after a replay", false, true, true, false, false, false, true},
        row{"its counters show it out of its place, and its bytes came round since", true, false, false, false, false,
            false, false, true}}) {
    SCOPED_TRACE(each.name);
    std::vector<step> steps;
    for (std::uint8_t content = 1; content <= 40; ++content) {
      const byte_vector datagram = v(content == 20 && each.one_before_came_round ? 40 : content);
      steps.push_back(arrive('a', datagram));
      if (content < 40 || !each.other_lost_the_one_before) steps.push_back(arrive('b', datagram, 0));
      steps.push_back(offer('a', datagram, true));
    }
    // Its counters follow on by chance, and the other went on otherwise.
    if (each.after_a_replay) {
      for (const step& replay : {arrive('a', v(38)), arrive('b', v(41), 0), offer('a', v(38), false)})
        steps.push_back(replay);
    }
    step again = arrive('a', v(5));
    again.out_of_place = each.out_of_place;
    again.takes_previous_out_of_place = each.takes_previous_out_of_place;
    steps.push_back(again);
    if (each.other_has_it_next) steps.push_back(arrive('b', v(5), 0));
    const byte_vector next = v(each.after_a_replay ? 42 : 41);
    steps.push_back(each.other_lost_the_one_before ? arrive_after_loss('b', next, 0) : arrive('b', next, 0));
    step offered = offer('a', v(5), each.passes);
    if (each.came_round_after) {
      for (const step& round : {arrive('a', next, 0), arrive('a', v(5)), arrive('b', v(5), 0)}) steps.push_back(round);
      offered.copies_back = 1;
    }
    steps.push_back(offered);
    play played;
    EXPECT_EQ(played.run(steps), expected_of(steps));
  }
}

// The output passed over a datagram that both members delivered, and went on with later ones; then a member hands it
// over again, out of its place by its counters. It went out nowhere, but its member had it before, at or before its
// known place: it lies behind the output and drops, also where the same bytes came round to both members in their
// place after it, before it was offered, so that only its member's notes still hold the first copy. In its place by
// its counters, as bytes that come round, it passes.
TEST(OutputGuard, DropsWhatAMemberHandsOverAgainOfWhatTheOutputPassedOver) {
  const auto v = video_datagram;
  const struct {
    const char* name;
    bool out_of_place;
    bool came_round_after;
  } rows[] = {{"out of its place", true, false},
              {"out of its place, and its bytes came round since", true, true},
              {"in its place by its counters", false, false}};
  for (const auto& [name, out_of_place, came_round_after] : rows) {
    SCOPED_TRACE(name);
    std::vector<step> steps;
    for (std::uint8_t content = 1; content <= 40; ++content) {
      steps.push_back(arrive('a', v(content)));
      steps.push_back(arrive('b', v(content), 0));
      if (content != 20) steps.push_back(offer('a', v(content), true));
    }
    step again = arrive('a', v(20));
    again.out_of_place = out_of_place;
    steps.push_back(again);
    steps.push_back(arrive('b', v(41), 0));
    step offered = offer('a', v(20), !out_of_place);
    if (came_round_after) {
      for (const step& round : {arrive('a', v(41), 0), arrive('a', v(20)), arrive('b', v(20), 0)})
        steps.push_back(round);
      offered.copies_back = 1;
    }
    steps.push_back(offered);
    play played;
    EXPECT_EQ(played.run(steps), expected_of(steps));
  }
}

// A member hands over again a datagram of the program's video or sound, and its counters happen to follow on, while
// the other member lost the stretch about it and tells nothing. Where the member read in the tables that the video's
// PID carries the program's clock, or which PID carries its sound, it drops: that content comes again only where the
// stream loops, and then after what came before it then. A table, or the end of a unit of filler data in the video,
// that comes round to the same bytes in its place passes, and so does the video after what came before it, as in a
// loop, or where the tables were not read.
TEST(OutputGuard, DropsTheProgramsOwnContentThatAMemberHandsOverAgainWhileTheOtherLostThatStretch) {
  const auto v = video_datagram;
  const byte_vector table = table_datagram();
  const byte_vector filler_end = filler_unit_end_datagram();
  const byte_vector sound = sound_datagram(6);
  struct row {
    const char* name;
    std::uint16_t clock_pid;
    const byte_vector* again;  // Video where null.
    bool passes;
    bool as_in_a_loop = false;  // The datagram that came before it the first time comes before it again.
    std::uint16_t sound_pid = ts_null_pid;
  };
  for (const row& each :
       {row{"video, its PID carrying the clock", video_pid, nullptr, false},
        row{"sound, its PID named in the tables", video_pid, &sound, false, false, sound_pid},
        row{"a table that comes round", video_pid, &table, true, false, sound_pid},
        row{"the end of filler data in the video that comes round", video_pid, &filler_end, true},
        row{"video after what came before it, as in a loop", video_pid, nullptr, true, true},
        row{"sound after what came before it, as in a loop", video_pid, &sound, true, true, sound_pid},
        row{"video, where the tables were not read", ts_null_pid, nullptr, true},
        row{"sound, where the tables named none", video_pid, &sound, true}}) {
    SCOPED_TRACE(each.name);
    std::vector<step> steps;
    for (std::uint8_t content = 1; content <= 40; ++content) {
      // Sound, where the row hands that over again, in the video's place.
      const byte_vector datagram = content == 5                           ? table
                                   : content == 7                         ? filler_end
                                   : content == 6 && each.again == &sound ? sound
                                                                          : v(content);
      steps.push_back(arrive('a', datagram));
      if (content < 38) steps.push_back(arrive('b', datagram, 0));
      steps.push_back(offer('a', datagram, true));
    }
    const byte_vector again = each.again != nullptr ? *each.again : v(6);
    if (each.as_in_a_loop) {
      for (const step& before : {arrive('a', table), offer('a', table, true)}) steps.push_back(before);
    }
    for (const step& replay : {arrive('a', again), arrive_after_loss('b', v(41), 0), offer('a', again, each.passes)})
      steps.push_back(replay);
    play played(each.clock_pid, each.sound_pid);
    EXPECT_EQ(played.run(steps), expected_of(steps));
  }
}

// A member lost a stretch, so that its counters start afresh, then hands over again a table alone beside stuffing that
// went out long before, further back than the output holds the bytes of what it sent, with no copy of that table
// sent since: counter and all, these are the bytes of the table's last copy sent, and it drops. The table's next copy,
// with the next counter, passes, and so does stuffing, which comes round byte for byte.
TEST(OutputGuard, DropsTheLastCopyOfATableThatAMemberHandsOverAgainAfterItsLoss) {
  const auto v = video_datagram;
  const auto table = [](unsigned cc) {
    byte_vector datagram = stuffing();
    ts_write_header(datagram.data(), cc, 0x11, true);
    std::fill(datagram.begin() + ts_header_size, datagram.begin() + ts_packet_size, std::uint8_t{0x42});
    return datagram;
  };
  const struct {
    const char* name;
    byte_vector datagram;
    bool both_deliver;  // As a datagram in its place does.
    bool passes;
  } rows[] = {{"the table's last copy sent, handed over again", table(11), false, false},
              {"the table's next copy", table(12), true, true},
              {"stuffing", stuffing(), true, true}};
  for (const auto& each : rows) {
    SCOPED_TRACE(each.name);
    std::vector<step> steps;
    for (std::uint8_t content = 1; content <= 60; ++content) {
      if (content == 10) {
        for (const step& sent : {arrive('a', table(11)), arrive('b', table(11), 0), offer('a', table(11), true)})
          steps.push_back(sent);
      }
      // Member a loses 41 to 44 and goes on with counters taken afresh.
      if (content >= 41 && content <= 44) {
        for (const step& sent : {arrive('b', v(content)), offer('b', v(content), true)}) steps.push_back(sent);
        continue;
      }
      for (const step& sent : {content == 45 ? arrive_after_loss('a', v(content)) : arrive('a', v(content)),
                               arrive('b', v(content), 0), offer('a', v(content), true)})
        steps.push_back(sent);
    }
    steps.push_back(arrive('a', each.datagram));
    if (each.both_deliver) steps.push_back(arrive('b', each.datagram, 0));
    steps.push_back(offer('a', each.datagram, each.passes));
    play played;
    EXPECT_EQ(played.run(steps), expected_of(steps));
  }
}

// A table comes after every third datagram of video, its counter going round every sixteen copies, so that each copy
// has the very bytes of the one sixteen before. Member a loses two datagrams after the table's twelfth copy and hands
// over again its second, which ten copies went out after: further back than the output keeps the table's copies, but
// its counter lies six on from the last copy sent, which the table's pace would take six copies' time to reach. It
// drops, also where the group offers it only after its member delivered the copy sixteen on, whose bytes it has, so
// that only its member's notes tell of its copy before. Every copy in its time passes, that one too.
TEST(OutputGuard, DropsAnEarlierCopyOfATableFurtherBackThanTheCopiesKept) {
  const auto table = [](unsigned cc) {
    byte_vector datagram = stuffing();
    ts_write_header(datagram.data(), cc & ts_cc_mask, 0x11, true);
    std::fill(datagram.begin() + ts_header_size, datagram.begin() + ts_packet_size, std::uint8_t{0x42});
    return datagram;
  };
  constexpr unsigned replayed = 1;
  constexpr unsigned lost_in_block = 12;
  struct item {
    byte_vector datagram;
    bool a_has = true;
    bool b_has = true;
    bool a_after_loss = false;
    bool b_after_loss = false;
    bool passes = true;
  };
  std::vector<item> stream;
  std::uint8_t content = 0;
  for (unsigned block = 0; block <= lost_in_block + 8; ++block) {
    for (int video = 0; video < 3; ++video) {
      const bool a_lost = block == lost_in_block && video < 2;
      const bool b_lost = (block == lost_in_block && video == 2) || (block == lost_in_block + 1 && video == 0);
      stream.push_back({.datagram = video_datagram(++content),
                        .a_has = !a_lost,
                        .b_has = !b_lost,
                        .a_after_loss = block == lost_in_block && video == 2,
                        .b_after_loss = block == lost_in_block + 1 && video == 1});
    }
    if (block == lost_in_block) stream.push_back({.datagram = table(replayed), .b_has = false, .passes = false});
    stream.push_back({.datagram = table(block), .b_has = block != lost_in_block});
  }
  // Twelve blocks of four, then the lost block's three datagrams of video and the replay.
  const std::size_t replay_at = 4 * lost_in_block + 3;
  const std::size_t sixteen_on_at = replay_at + 2 + 4 * (replayed + 16 - lost_in_block - 1) + 3;
  for (const std::size_t lead : {std::size_t{1}, std::size_t{24}}) {
    SCOPED_TRACE(lead == 1 ? "offered before the copy sixteen on reached its member"
                           : "offered after the copy sixteen on reached its member");
    std::vector<step> steps;
    for (std::size_t at = 0; at < stream.size() + lead; ++at) {
      if (at < stream.size()) {
        const item& each = stream[at];
        if (each.a_has)
          steps.push_back(each.a_after_loss ? arrive_after_loss('a', each.datagram) : arrive('a', each.datagram));
        if (each.b_has)
          steps.push_back(each.b_after_loss ? arrive_after_loss('b', each.datagram, 0) : arrive('b', each.datagram, 0));
      }
      if (at < lead) continue;
      const item& each = stream[at - lead];
      step sent = offer(each.a_has ? 'a' : 'b', each.datagram, each.passes);
      if (at - lead == replay_at && at >= sixteen_on_at) sent.copies_back = 1;
      steps.push_back(sent);
    }
    play played;
    EXPECT_EQ(played.run(steps), expected_of(steps));
  }
}

// A member hands over again a datagram of filler that went out long before, and its counters happen to follow on from
// the datagram before it, so nothing of its own shows it out of its place. The other member tells: it went on from
// that same datagram, losing nothing, with one that tells a place, also where it handed that one over again since, and
// where it delivered stuffing alone before that one, also where the member did before the filler: the stream holds no
// filler there. Where the other's next is filler too, or came after a loss, or lies further on beyond filler, nothing
// tells, and the filler passes, as filler that recurs in its place must; so it does where the member delivered stuffing
// before it, which may be stuffing handed over again, and the other's next lies where the member's count puts it.
TEST(OutputGuard, DropsFillerThatAMemberHandsOverAgainWhereAnotherWentOnOtherwise) {
  const auto v = video_datagram;
  const byte_vector filler = filler_datagram(0);
  struct row {
    const char* name;
    std::vector<step> other_goes_on;  // What the other member delivers after the last that went out.
    bool passes;
    bool stuffing_first = false;  // The member delivers stuffing before the filler.
  };
  const std::vector<step> other_stuffs = {arrive('b', stuffing(), 0), arrive('b', stuffing(), 0),
                                          arrive('b', stuffing(), 0), arrive('b', v(41), 0)};
  for (const row& each : {
           row{"the other went on with a datagram that tells a place", {arrive('b', v(41), 0)}, false},
           row{"the other went on with a datagram that tells a place, and handed the one before over again since",
               {arrive('b', v(41), 0),
                [&] {
                  step again = arrive('b', v(40), 0);
                  again.out_of_place = true;
                  return again;
                }()},
               false},
           row{"the other went on with the same filler", {arrive('b', filler, 0), arrive('b', v(41), 0)}, true},
           row{"the other lost what came before its next", {arrive_after_loss('b', v(41), 0)}, true},
           row{"the other went on with other filler first",
               {arrive('b', filler_datagram(7), 0), arrive('b', v(41), 0)},
               true},
           row{"the other went on with stuffing alone first", other_stuffs, false},
           row{"the other went on with stuffing alone first, as the member did before the filler", other_stuffs, false,
               true},
           row{"the other went on with the same filler, where the member delivered stuffing before it",
               {arrive('b', filler, 0), arrive('b', v(41), 0)},
               true,
               true},
       }) {
    SCOPED_TRACE(each.name);
    std::vector<step> steps;
    for (std::uint8_t content = 1; content <= 40; ++content) {
      const byte_vector datagram = content == 5 ? filler : v(content);
      steps.push_back(arrive('a', datagram));
      steps.push_back(arrive('b', datagram, 0));
      steps.push_back(offer('a', datagram, true));
    }
    if (each.stuffing_first) {
      for (const step& stuffed : {arrive('a', stuffing()), offer('a', stuffing(), true)}) steps.push_back(stuffed);
    }
    steps.push_back(arrive('a', filler));
    steps.insert(steps.end(), each.other_goes_on.begin(), each.other_goes_on.end());
    steps.push_back(offer('a', filler, each.passes));
    play played;
    EXPECT_EQ(played.run(steps), expected_of(steps));
  }
}

// Filler cut short comes round to the same bytes within a few datagrams. A member that lost what came before and after
// its copy of one that went out delivered that copy so much sooner than the other's that their times do not tell it
// for a copy, and nothing of its own places it; but its counters do not go on from the last filler sent, so it cannot
// come right after what went out. Where they do, the filler recurs in its place and passes; so does filler that its
// member delivered after its own copy of those bytes went out: in its member's order it lies after that one. So does
// filler that a member delivers well after the last sent, the first since it lost what went out: it came round again
// after what every member lost, and is new. `last_count` is the packets in the last datagram of filler sent; with two,
// the next begins where the earlier one does. Where `table_after` a table went out after it, which carries none of the
// filler's PID: the filler's counters meet those of the last filler sent all the same.
enum class filler_again { copy_first, own_copy_first, long_after };
guard_case filler_again_before_last(const char* name, unsigned last_count, filler_again how, bool passes,
                                    bool table_after = false) {
  const bool own_copy_went_out = how == filler_again::own_copy_first;
  const auto v = video_datagram;
  const byte_vector earlier = filler_datagram(0, 7);
  const byte_vector last = filler_datagram(14, last_count);
  std::vector<step> steps{arrive('a', v(1)), arrive('b', v(1), 0), offer('a', v(1), true)};
  if (own_copy_went_out) {
    for (const step& own : {arrive('b', earlier, 1), offer('b', earlier, true), arrive('a', earlier, 12)})
      steps.push_back(own);
  } else if (how == filler_again::copy_first) {
    for (const step& copies : {arrive_after_loss('b', earlier, 1), arrive('a', earlier, 12), offer('a', earlier, true)})
      steps.push_back(copies);
  } else {
    for (const step& sent : {arrive('a', earlier, 13), offer('a', earlier, true)}) steps.push_back(sent);
  }
  for (const step& after : {arrive('a', filler_datagram(7, 7), 1), arrive('a', last, 1),
                            offer('a', filler_datagram(7, 7), true), offer('a', last, true)})
    steps.push_back(after);
  if (table_after) {
    for (const step& table : {arrive('a', table_datagram(), 1), offer('a', table_datagram(), true)})
      steps.push_back(table);
  }
  if (own_copy_went_out) steps.push_back(arrive_after_loss('b', earlier, 1));
  if (how == filler_again::long_after) steps.push_back(arrive_after_loss('b', earlier, 40));
  steps.push_back(offer('b', earlier, passes));
  return {name, steps};
}

// A member that lost a datagram of filler goes on with the next, which goes out, though its counters break with what
// went out before it; another member's copy of the one lost, offered after it, fits the gap by its counters: it lies
// before the last sent, and drops, though nothing of its own places that member. Filler that goes on from the last
// sent passes, as does filler that fits no gap. `after_loss`: the offered one's member lost what came before it.
guard_case filler_in_gap_before_last(const char* name, const byte_vector& offered, bool after_loss, bool passes) {
  const auto v = video_datagram;
  const byte_vector before = filler_datagram(0, 3);
  const byte_vector last = filler_datagram(5, 7);
  return {name,
          {arrive('a', v(1)), arrive('b', v(1), 0), offer('a', v(1), true), arrive_after_loss('a', before),
           arrive('b', before, 0), offer('b', before, true), arrive_after_loss('b', last), offer('b', last, true),
           after_loss ? arrive_after_loss('a', offered) : arrive('a', offered), offer('a', offered, passes)}};
}

TEST(OutputGuard, DropsFillerThatLiesBeforeTheLastSentByItsCounters) {
  for (const guard_case& each : {
           filler_again_before_last("a copy from a member that lost what came around it", 3, filler_again::copy_first,
                                    false),
           filler_again_before_last("the same bytes going on from the last sent", 2, filler_again::copy_first, true),
           filler_again_before_last("a copy from a member that lost what came around it, a table sent last", 3,
                                    filler_again::copy_first, false, true),
           filler_again_before_last("the same bytes going on from the last filler sent, a table sent after it", 2,
                                    filler_again::copy_first, true, true),
           filler_again_before_last("the same bytes after its member's own copy of them went out", 3,
                                    filler_again::own_copy_first, true),
           filler_again_before_last("the same bytes long after the last sent, after a loss", 3,
                                    filler_again::long_after, true),
           filler_in_gap_before_last("filler that fits between the two", filler_datagram(3, 2), false, false),
           filler_in_gap_before_last("filler that goes on from the last sent", filler_datagram(12, 7), true, true),
           filler_in_gap_before_last("filler that fits no gap", filler_datagram(3, 1), false, true),
       }) {
    SCOPED_TRACE(each.name);
    play played(ts_null_pid, ts_null_pid, each.latency_ms);
    EXPECT_EQ(played.run(each.steps), expected_of(each.steps));
  }
}

// A member hands over again filler whose continuity counters begin as those of the one that went out last, its own
// datagram before it: it goes on from the one sent before that, as the last did, and lies where the last does, so it
// drops, though nothing else tells that it went out before. Filler that goes on from the last passes, and so does
// filler after a loss of its member, whose counters may go on from anywhere.
TEST(OutputGuard, DropsFillerThatLiesWhereTheLastSentDoes) {
  const byte_vector before = filler_datagram(0, 2);
  const byte_vector last = filler_datagram(2, 7);
  struct row {
    const char* name;
    byte_vector offered;
    bool after_loss;
    bool passes;
  };
  for (const row& each :
       {row{"filler with the counters of the last sent", filler_datagram(2, 3), false, false},
        row{"filler that goes on from the last sent", filler_datagram(9, 3), false, true},
        row{"filler with the counters of the last sent after a loss", filler_datagram(2, 3), true, true}}) {
    SCOPED_TRACE(each.name);
    const std::vector<step> steps{arrive('b', video_datagram(1)),
                                  offer('b', video_datagram(1), true),
                                  arrive('b', before),
                                  offer('b', before, true),
                                  arrive('b', last),
                                  offer('b', last, true),
                                  each.after_loss ? arrive_after_loss('b', each.offered) : arrive('b', each.offered),
                                  offer('b', each.offered, each.passes)};
    play played;
    EXPECT_EQ(played.run(steps), expected_of(steps));
  }
}

// Both members deliver the video of contents 1 to `through`, with that of `at_20` in place of 20, and the copies of
// `sender` go out.
std::vector<step> both_deliver(std::uint8_t through, char sender = 'a', std::uint8_t at_20 = 20) {
  std::vector<step> steps;
  for (std::uint8_t content = 1; content <= through; ++content) {
    const byte_vector datagram = video_datagram(content == 20 ? at_20 : content);
    for (const step& each : {arrive('a', datagram), arrive('b', datagram, 0), offer(sender, datagram, true)})
      steps.push_back(each);
  }
  return steps;
}

// Its counters went on from before the one before it, across a table, which was taken for out of its place.
guard_case takes_earlier_out_of_place(const char* name, std::uint8_t taken, bool passes) {
  const auto v = video_datagram;
  std::vector<step> steps = both_deliver(40);
  step replay = arrive('a', v(5));
  replay.takes_previous_out_of_place = true;
  replay.taken_back = 2;
  for (const step& each :
       {arrive('a', v(taken)), arrive('b', v(taken), 0), offer('a', v(taken), true), arrive('a', table_datagram()),
        arrive('b', table_datagram(), 0), offer('a', table_datagram(), true), replay, offer('a', v(5), passes)})
    steps.push_back(each);
  return {name, steps};
}

// The datagram taken for out of its place has bytes that came round: its content and counter are 41 and 9, and the
// one handed over again has the counter 9 too.
guard_case takes_last_sent_out_of_place(const char* name, char last_from, bool passes) {
  std::vector<step> steps = both_deliver(41, last_from, 41);
  step replay = arrive('b', video_datagram(25));
  replay.takes_previous_out_of_place = true;
  for (const step& each : {replay, offer('b', video_datagram(25), passes)}) steps.push_back(each);
  return {name, steps};
}

// Its counters go on by chance, and the same bytes come round to its member again after it. Its member's next, with
// the bytes of `own_next`, breaks with it and goes on from before it where `next_breaks_with_it`.
guard_case came_round_after_replay(const char* name, std::uint8_t others_next, bool passes, std::uint8_t own_next = 42,
                                   bool next_breaks_with_it = false) {
  const auto v = video_datagram;
  std::vector<step> steps = both_deliver(40);
  step replay = offer('a', v(5), passes);
  replay.copies_back = 1;
  step next = arrive('a', v(own_next));
  next.breaks_afresh_back = next_breaks_with_it ? 1 : 0;
  for (const step& each : {arrive('a', v(5)), arrive('b', v(others_next), 0), next, arrive('a', v(5)), replay})
    steps.push_back(each);
  return {name, steps};
}

// After a loss of its own, while the other member lost the datagram before, a member hands over again a datagram that
// went out lately, whose counter is the first of its PID since the loss; its next of that PID breaks with it. Where
// that next one is new to the member, the datagram before it is the replay and drops; where the member's datagram
// counted afresh is the new one and the next one is the replay, the new one passes.
guard_case broken_with_after_a_loss(const char* name, bool replay_first) {
  const auto v = video_datagram;
  std::vector<step> steps = both_deliver(40);
  const byte_vector first = replay_first ? v(5) : v(41);
  const byte_vector next = replay_first ? v(41) : v(5);
  step breaking = arrive('a', next);
  breaking.breaks_afresh_back = 1;
  for (const step& each :
       {arrive_after_loss('a', first), breaking, arrive_after_loss('b', v(42), 0), offer('a', first, !replay_first)})
    steps.push_back(each);
  return {name, steps};
}

// Its counters went on from before the one before it, which was taken for out of its place and whose bytes came to its
// member long before, more than a round of the shortest loop, as bytes that come round in the stream do, and not
// since: that one is new in the stream, and this one, of what went out lately, is the replay.
guard_case takes_out_of_place_what_came_long_before() {
  const auto v = video_datagram;
  std::vector<step> steps;
  for (const std::uint8_t content : {30, 31}) {
    for (const step& each : {arrive('a', v(content)), arrive('b', v(content), 0), offer('a', v(content), true)})
      steps.push_back(each);
  }
  steps.back().after_ms = 4000;
  for (std::uint8_t content = 40; content <= 45; ++content) {
    for (const step& each : {arrive('a', v(content)), arrive('b', v(content), 0), offer('a', v(content), true)})
      steps.push_back(each);
  }
  step replay = arrive('a', v(42));
  replay.takes_previous_out_of_place = true;
  for (const step& each : {arrive('a', v(30)), offer('a', v(30), true), replay, offer('a', v(42), false)})
    steps.push_back(each);
  return {"the one taken came more than a round of the shortest loop before", steps};
}

// Its counters went on from before the one before it, which came once and was taken for out of its place, and its
// bytes came round to its member since, while the other member, which lost the one before, tells nothing.
guard_case came_round_after_taking_the_one_before() {
  const auto v = video_datagram;
  std::vector<step> steps = both_deliver(40);
  step replay = arrive('a', v(5));
  replay.takes_previous_out_of_place = true;
  step offered = offer('a', v(5), false);
  offered.copies_back = 1;
  for (const step& each : {arrive('a', v(41)), offer('a', v(41), true), replay, arrive('a', v(42)), arrive('a', v(5)),
                           arrive_after_loss('b', v(43), 0), offered})
    steps.push_back(each);
  return {"its bytes came round since, the one taken came once", steps};
}

// A member hands over again a datagram that went out before, whose counters go on from before one of its datagrams
// before it, and are those of that one: that one is taken for out of its place, though either may be. Where that one
// came once, the datagram that came before is the replay, also where a datagram of other PIDs lies between; so it is
// where that one's bytes came round, but went out last from another member, which had them in their place. Where both
// came before, or only its own member had the bytes taken for out of their place, either may be, and it passes.
// Where its counters go on by chance and its bytes came round to its member since, so that only its note tells that
// it had them before, the other member tells by going on from the one before with another, which came to it once;
// not by one that it had before too, as one that it handed over again itself. So does its member's next, where that
// breaks with it and goes on from before it, and came to it once.
TEST(OutputGuard, DropsWhatAMemberHandsOverAgainWhereItTookAnotherForOutOfItsPlace) {
  for (const guard_case& each : {
           takes_earlier_out_of_place("the one taken came once, a table between", 41, false),
           takes_earlier_out_of_place("the one taken came before too, a table between", 30, true),
           takes_last_sent_out_of_place("the other's copy of the one taken went out last", 'a', false),
           takes_last_sent_out_of_place("its own copy of the one taken went out last", 'b', true),
           came_round_after_replay("its bytes came round since, the other went on with one new to it", 41, false),
           came_round_after_replay("its bytes came round since, the other went on with one it had before", 30, true),
           came_round_after_replay("its bytes came round since, its next, new, breaks with it", 30, false, 42, true),
           came_round_after_replay("its bytes came round since, its next, not new, breaks with it", 30, true, 31, true),
           takes_out_of_place_what_came_long_before(),
           came_round_after_taking_the_one_before(),
           broken_with_after_a_loss("the next of its PID breaks with the replay", true),
           broken_with_after_a_loss("the replay breaks with the one counted afresh", false),
       }) {
    SCOPED_TRACE(each.name);
    play played(ts_null_pid, ts_null_pid, each.latency_ms);
    EXPECT_EQ(played.run(each.steps), expected_of(each.steps));
  }
}

}  // namespace
}  // namespace ulvo::testing
