// Hitless merging swept over many seeded runs of each kind of trouble that the paths of a group may have. Each run
// is compared with what was sent, datagram by datagram: nothing that some member received in time may be missing,
// and nothing may come twice or after a later datagram.
//
// ULVO_MERGING_SWEEP_RUNS sets the number of runs of each family, and ULVO_MERGING_SWEEP_SEED the first seed (1 by
// default), so that one seed can be run again alone; scripts/merging-sweep makes a long sweep with them. For one seed,
// ULVO_MERGING_SWEEP_DETAIL lists each path's delay, its growth and the datagrams it lost, then every datagram missing
// (with a bit for each member that had it) or out of order, and
// ULVO_MERGING_SWEEP_TRACE names a file for the group's debug log, with each datagram's fingerprint, each arrival and
// each datagram put out, in the rig's milliseconds.
// ULVO_MERGING_SWEEP_ROUNDS_DIFFER makes the rounds of every loop differ in their bytes, as a source that loops its
// input through a multiplexer of its own gives, where the sweep's check would otherwise take a datagram of a round
// before for the one with its bytes in the round to come; its value moves the clock on by so many milliseconds a
// round, and 0 brings it round to the very same PCRs.
// Each family prints its counts: runs, and runs with a datagram missing, doubled or out of order.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "failover/packets/datagram_hash.h"
#include "foundation/log/log_config.h"
#include "foundation/time/clock.h"
#include "group_rig.h"
#include "ts/packet/pcr.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

enum class losses {
  none,
  bursts_in_turn,
  bursts_one_path_at_a_time,
  random_on_every_path,
  bursts_on_the_fastest,
  // The first path falls silent for 0.3 to 2 s; once it is back, the second loses bursts.
  silence_then_bursts_on_another,
  // One path at a time loses bursts, but never the one that falls behind.
  bursts_beside_the_lagging,
};

// How one member falls behind by more than the group's latency, while the others lose bursts.
enum class lag {
  none,
  // Its thread starves for longer than the latency, then delivers all that it held at once.
  stall,
  // Its path's delay grows over seconds, to well past the latency.
  growing,
  // As on a machine with far more work than cores: the group's own thread starves for 1.5 to 4.5 s at a time while
  // the members go on receiving, each member's thread starves for 0.2 to 2.5 s now and then, and the clock moves by
  // 16 ms at a time.
  starving,
  // The source falls behind: every path's delay grows alike, over seconds, to well past twice the latency, and stays
  // there. No member is late against another, and what they hand over must go on coming out.
  source,
  // Its thread starves for 3 s or more, far past the latency but within what the group remembers, then it hands over
  // its whole backlog at once; with three members, the next one starves too while the first is still held.
  long_stall,
  // It starts late by half a latency to one and a half, and its path's delay shrinks over seconds to the others'.
  catches_up,
};

// What else befalls one member while the others lose bursts.
enum class member_event {
  none,
  // It joins the group seconds after the others, its first datagram coming in the middle of the stream.
  joins_late,
  // It falls silent for good.
  leaves,
  // It falls silent for longer than the group remembers what each member delivered, then comes back...
  long_silence,
  // ...or connects again then, a new candidate taking its former one's place.
  reconnects_after_long_silence,
};

// What a family is held to. Outside what docs/api.md promises, a datagram may go missing, but none comes twice or
// after a later one.
enum class held_to { everything, nothing_doubled_or_out_of_order };

struct sweep_family {
  const char* name;
  const char* clip = "dense.ts";
  std::int64_t bitrate = clip_bitrate;
  failover_mode mode = failover_mode::merge_all;
  bool in_rtp = false;
  std::int64_t latency_ms = 1000;
  std::vector<std::int64_t> delays_ms{0, 0};
  std::int64_t jitter_ms = 0;
  losses loss = losses::bursts_in_turn;
  std::size_t longest_burst = 60;
  std::size_t shortest_gap = 20;
  std::size_t longest_gap = 220;
  double loss_rate = 0;
  // The clip starts again after this long, its clock jumping back.
  std::int64_t loop_ms = 0;
  std::int64_t duration_ms = 10'000;
  held_to checks = held_to::everything;
  lag lagging = lag::none;
  member_event event = member_event::none;
  // Transport-stream packets in each datagram, one count after another; seven each when empty. The bitrate above is
  // then that of the datagrams, as if each had seven.
  std::vector<std::size_t> cut;
  // Six seconds in, the PCRs jump by this much, without the stream starting again.
  std::int64_t pcr_jump_ms = 0;
  // As a RIST member does, each member holds what follows a loss until it gives the loss up, this long after the
  // first datagram lost would have come, and then hands all it held over at once.
  std::int64_t holds_after_loss_ms = 0;
  // Every 100 ms a datagram of stuffing alone carries a table in its first packet instead, whose continuity counter
  // brings it round to the same bytes every 1.6 s, as a multiplexer that gives its tables datagrams of their own.
  bool tables_of_their_own = false;
  // Now and then one member hands over again a datagram that it delivered up to this long before, after later ones
  // of its own, as one whose input lets a replay pass.
  std::int64_t replays_within_ms = 0;
  // The stream reaches the members, which joined at once, only some hundreds of milliseconds later, as where the
  // sender starts after the receiver: the level's last measurement of its output before its first verdict then saw a
  // part of a second of output, which the seed sets.
  bool stream_starts_late = false;
};

// The member that falls behind, which may be the fastest.
std::size_t lagging_member(const sweep_family& family, std::uint32_t seed) {
  if (family.event != member_event::none) return seed % family.delays_ms.size();
  return family.lagging == lag::none || family.lagging == lag::starving || family.lagging == lag::source
             ? family.delays_ms.size()
             : seed % family.delays_ms.size();
}

void befall(const sweep_family& family, std::mt19937& random, std::int64_t from_ms, member_path& path) {
  const std::int64_t guard_window_ms = 2 * family.latency_ms + 4000;
  switch (family.event) {
    case member_event::none: return;
    case member_event::joins_late: path.join_at_ms = from_ms + static_cast<std::int64_t>(random() % 3000); return;
    case member_event::leaves: path.down_from_ms = from_ms + static_cast<std::int64_t>(random() % 3000); return;
    case member_event::long_silence:
    case member_event::reconnects_after_long_silence:
      path.down_from_ms = from_ms;
      path.down_until_ms = from_ms + guard_window_ms + 500 + static_cast<std::int64_t>(random() % 1000);
      if (family.event == member_event::reconnects_after_long_silence) path.rejoin_at_ms = path.down_until_ms;
      return;
  }
}

// `end_ms`: when the last datagram that is checked is sent.
void fall_behind(const sweep_family& family, std::mt19937& random, std::int64_t from_ms, std::int64_t end_ms,
                 member_path& path) {
  if (family.lagging == lag::long_stall) {
    // It ends a latency and a second before the end, so that the member goes on after its backlog.
    constexpr std::int64_t shortest_ms = 3000;
    path.stall_from_ms = from_ms + static_cast<std::int64_t>(random() % 500);
    const std::int64_t room_ms =
        std::max<std::int64_t>(end_ms - family.latency_ms - 1000 - path.stall_from_ms - shortest_ms, 1);
    path.stall_until_ms = path.stall_from_ms + shortest_ms + static_cast<std::int64_t>(random() % room_ms);
  } else if (family.lagging == lag::stall) {
    path.stall_from_ms = from_ms + static_cast<std::int64_t>(random() % 2000);
    path.stall_until_ms = path.stall_from_ms + family.latency_ms + 100 + static_cast<std::int64_t>(random() % 1500);
  } else if (family.lagging == lag::starving) {
    for (std::int64_t stall_from_ms = from_ms; stall_from_ms < from_ms + 8000;) {
      stall_from_ms += 300 + static_cast<std::int64_t>(random() % 2000);
      const std::int64_t until_ms = stall_from_ms + 200 + static_cast<std::int64_t>(random() % 2300);
      path.stalls.emplace_back(stall_from_ms, until_ms);
      stall_from_ms = until_ms;
    }
  } else if (family.lagging == lag::catches_up) {
    const std::int64_t late_ms = family.latency_ms / 2 + static_cast<std::int64_t>(random() % family.latency_ms);
    path.delay_ms += late_ms;
    path.growth_from_ms = from_ms + static_cast<std::int64_t>(random() % 1000);
    path.growth_ms_per_s = -(300 + static_cast<std::int64_t>(random() % 700));
    path.longest_growth_ms = -late_ms;
  } else if (family.lagging == lag::growing || family.lagging == lag::source) {
    path.growth_from_ms = from_ms + static_cast<std::int64_t>(random() % 1000);
    path.growth_ms_per_s = 300 + static_cast<std::int64_t>(random() % 700);
    path.longest_growth_ms = family.latency_ms + 200 + static_cast<std::int64_t>(random() % 1800);
  }
}

struct sweep_counts {
  int runs = 0;
  int missing = 0;  // Runs that lacked a datagram that a member had received in time.
  int doubled = 0;
  int out_of_order = 0;
  std::uint64_t copies_dropped = 0;  // By the group's last check.
  std::string first_fault;
  std::vector<std::size_t> missing_datagrams;  // Of the latest run.
};

// Of null packets alone, of any number: the group may send more or fewer of them.
bool is_stuffing(const byte_vector& datagram) {
  for (std::size_t at = 0; at + ts_packet_size <= datagram.size(); at += ts_packet_size) {
    if (ts_get_pid(datagram.data() + at) != ts_null_pid) return false;
  }
  return !datagram.empty() && datagram.size() % ts_packet_size == 0;
}

// The packets of each of so many datagrams of seven, cut into pieces of one to seven at random (every fifth whole), as
// a sender that sends each as RTP packets of its own; about two pieces to a datagram.
std::vector<std::size_t> cut_as_a_sender_does(std::size_t datagrams) {
  constexpr std::size_t seven = 7;
  std::vector<std::size_t> cut;
  std::mt19937 random(3);
  for (std::size_t index = 0; index < datagrams; ++index) {
    for (std::size_t left = seven; left > 0;) {
      const std::size_t piece =
          std::min(left, std::uniform_int_distribution<std::size_t>(index % 5 == 0 ? seven : 1, seven)(random));
      cut.push_back(piece);
      left -= piece;
    }
  }
  return cut;
}

// Merging starts with the first verdict, three seconds after the level was made; losses begin a second later.
constexpr std::int64_t losses_from_ms = 4100;

// Every 40 to 440 datagrams, one that came from a few ms to `replays_within_ms` before, where the member had it.
void replay_now_and_then(const sweep_family& family, std::uint32_t seed, std::size_t from, std::size_t until,
                         member_path& path) {
  std::mt19937 random(seed ^ 0x7e91U);
  for (std::size_t after = from; after < until; after += 40 + random() % 400) {
    const std::int64_t back_ms = 3 + static_cast<std::int64_t>(random() % family.replays_within_ms);
    const std::size_t back = std::max<std::size_t>(1, index_at(back_ms, family.bitrate));
    if (back < after) path.replays.emplace(after, after - back);
  }
}

std::vector<member_path> paths_of(const sweep_family& family, std::uint32_t seed, std::size_t count) {
  std::mt19937 random(seed);
  std::vector<member_path> paths;
  for (const std::int64_t delay_ms : family.delays_ms) {
    paths.push_back(
        {.delay_ms = delay_ms, .jitter_ms = family.jitter_ms, .jitter_seed = static_cast<std::uint32_t>(random())});
  }
  const std::size_t from = index_at(losses_from_ms, family.bitrate) + random() % 50;
  const std::size_t until = count - index_at(family.latency_ms + 500, family.bitrate);
  const std::size_t lagging = lagging_member(family, seed);
  const std::int64_t from_ms = send_time_ms(from, family.bitrate);
  const std::int64_t end_ms = send_time_ms(until, family.bitrate);
  if (family.replays_within_ms > 0) replay_now_and_then(family, seed, from, until, paths[seed % paths.size()]);
  if (lagging < paths.size() && family.lagging != lag::none)
    fall_behind(family, random, from_ms, end_ms, paths[lagging]);
  if (lagging < paths.size()) befall(family, random, from_ms, paths[lagging]);
  if (family.stream_starts_late) {
    // The level measures its output every 1001 ms from when it was made, and gives its first verdict when it has
    // compared the members for 2 s, or a latency if longer, and a second more.
    constexpr std::int64_t measured_every_ms = 1001;
    constexpr std::int64_t most_output_seen_ms = 832;  // Some two fifths to four fifths of the second are seen.
    const std::int64_t first_verdict_ms = std::max<std::int64_t>(family.latency_ms, 2000) + ms_per_second;
    const std::int64_t measured_ms = (first_verdict_ms - 1) / measured_every_ms * measured_every_ms;
    const std::int64_t output_from_ms = measured_ms - most_output_seen_ms + static_cast<std::int64_t>(seed % 415);
    const std::int64_t fastest_delay_ms = std::ranges::min(family.delays_ms);
    for (member_path& path : paths) {
      path.down_from_ms = 0;
      path.down_until_ms = std::max<std::int64_t>(1, output_from_ms - family.latency_ms - fastest_delay_ms);
    }
  }
  if (family.lagging == lag::starving) {
    for (member_path& path : paths) fall_behind(family, random, from_ms, end_ms, path);
  }
  if (family.lagging == lag::long_stall && paths.size() > 2) {
    const member_path& first = paths[lagging];
    fall_behind(family, random, first.stall_from_ms + 1500, end_ms, paths[(lagging + 1) % paths.size()]);
  }
  if (family.lagging == lag::source) {
    member_path behind;
    fall_behind(family, random, from_ms, end_ms, behind);
    behind.longest_growth_ms += 2 * family.latency_ms;
    for (member_path& path : paths) {
      path.growth_from_ms = behind.growth_from_ms;
      path.growth_ms_per_s = behind.growth_ms_per_s;
      path.longest_growth_ms = behind.longest_growth_ms;
    }
  }
  if (family.loss == losses::random_on_every_path) {
    for (std::size_t index = from; index < until; ++index) {
      std::size_t lost_on = 0;
      for (member_path& path : paths) {
        if (std::uniform_real_distribution<double>()(random) >= family.loss_rate) continue;
        path.lost.insert(index);
        ++lost_on;
      }
      if (lost_on == paths.size()) paths[random() % paths.size()].lost.erase(index);
    }
    return paths;
  }
  std::size_t first_burst = from;
  if (family.loss == losses::silence_then_bursts_on_another) {
    const std::int64_t silent_from_ms = send_time_ms(from, family.bitrate);
    paths[0].down_from_ms = silent_from_ms;
    paths[0].down_until_ms = silent_from_ms + 300 + static_cast<std::int64_t>(random() % 1700);
    first_burst = index_at(paths[0].down_until_ms + 100, family.bitrate);
  }
  for (std::size_t index = first_burst, burst = 0; family.loss != losses::none && index < until; ++burst) {
    const std::size_t length = 1 + random() % family.longest_burst;
    std::size_t path = family.loss == losses::bursts_in_turn                   ? burst % paths.size()
                       : family.loss == losses::bursts_on_the_fastest          ? 0
                       : family.loss == losses::silence_then_bursts_on_another ? 1
                                                                               : random() % paths.size();
    if (family.loss == losses::bursts_beside_the_lagging && path == lagging) path = (path + 1) % paths.size();
    for (std::size_t lost = index; lost < std::min(index + length, until); ++lost) paths[path].lost.insert(lost);
    index += length + family.shortest_gap + random() % (family.longest_gap - family.shortest_gap + 1);
  }
  if (family.holds_after_loss_ms > 0) {
    for (member_path& path : paths) {
      for (auto first = path.lost.begin(); first != path.lost.end();) {
        auto last = first;
        while (std::next(last) != path.lost.end() && *std::next(last) == *last + 1) ++last;
        // From when the first datagram after the loss comes; what came before goes on at once.
        path.stalls.emplace_back(send_time_ms(*last + 1, family.bitrate) + path.delay_ms,
                                 send_time_ms(*first, family.bitrate) + path.delay_ms + family.holds_after_loss_ms);
        first = std::next(last);
      }
    }
  }
  return paths;
}

void print_path(const member_path& path) {
  std::cout << "    path: delay " << path.delay_ms << " ms";
  if (path.growth_ms_per_s != 0) {
    std::cout << ", growing from " << path.growth_from_ms << " ms by " << path.growth_ms_per_s << " ms/s by at most "
              << path.longest_growth_ms << " ms";
  }
  std::cout << ", lost";
  for (auto first = path.lost.begin(); first != path.lost.end();) {
    auto last = first;
    while (std::next(last) != path.lost.end() && *std::next(last) == *last + 1) ++last;
    std::cout << " " << *first << "-" << *last;
    first = std::next(last);
  }
  if (path.stall_from_ms != std::numeric_limits<std::int64_t>::max())
    std::cout << ", stalls " << path.stall_from_ms << "-" << path.stall_until_ms << " ms";
  for (const auto& [from_ms, until_ms] : path.stalls) std::cout << ", stalls " << from_ms << "-" << until_ms << " ms";
  if (!path.replays.empty()) {
    std::cout << ", hands over again";
    for (const auto& [after, again] : path.replays) std::cout << " " << again << "@" << after;
  }
  std::cout << "\n";
}

// The PCRs of every datagram from `from` on, moved by `jump_ms`.
datagram_list with_pcr_jump(datagram_list datagrams, std::size_t from, std::int64_t jump_ms) {
  constexpr std::int64_t pcr_base_wrap = std::int64_t{1} << 33;
  for (std::size_t index = from; index < datagrams.size(); ++index) {
    for (std::size_t at = 0; at + ts_packet_size <= datagrams[index].size(); at += ts_packet_size) {
      std::uint8_t* packet = datagrams[index].data() + at;
      const std::optional<ts_pcr> pcr = ts_get_pcr(packet);
      if (!pcr) continue;
      const std::int64_t base =
          ((pcr->base + jump_ms * ticks_90khz_per_ms) % pcr_base_wrap + pcr_base_wrap) % pcr_base_wrap;
      ts_write_pcr_base(static_cast<std::uint64_t>(base), packet);
    }
  }
  return datagrams;
}

datagram_list with_tables_of_their_own(datagram_list datagrams, std::int64_t bitrate) {
  constexpr std::uint16_t table_pid = 0x30;  // One that the clip leaves free, so that its counter runs on alone.
  constexpr std::int64_t table_interval_ms = 100;
  unsigned counter = 0;
  for (std::size_t index = 0, due = 0; index < datagrams.size(); ++index) {
    byte_vector& datagram = datagrams[index];
    if (index < due || datagram.size() != ts_datagram_size || !is_stuffing(datagram)) continue;
    std::uint8_t* packet = datagram.data();
    ts_write_header(packet, counter++ & ts_cc_mask, table_pid, true);
    std::fill(packet + ts_header_size, packet + ts_packet_size, ts_stuffing_byte);
    const byte_vector section = from_hex("00 42 F0 0D 0001 C1 00 00 0001 FF 00 00 00 00");
    std::ranges::copy(section, packet + ts_header_size);
    due = index_at(send_time_ms(index, bitrate) + table_interval_ms, bitrate);
  }
  return datagrams;
}

const datagram_list& family_clip(const sweep_family& family, datagram_list& jumped) {
  if (family.tables_of_their_own) {
    return jumped = with_tables_of_their_own(clip_datagrams(family.clip, family.cut), family.bitrate);
  }
  const datagram_list& cut = clip_datagrams(family.clip, family.cut);
  const datagram_list& clip =
      family.pcr_jump_ms != 0 ? jumped = with_pcr_jump(cut, index_at(6000, family.bitrate), family.pcr_jump_ms) : cut;
  if (!family.in_rtp) return clip;
  return jumped = in_rtp(clip);
}

// The datagrams of so many rounds of a loop whose rounds differ: each round after the first has the last byte of every
// packet of pictures and sound changed by its round, every counter running on from the round before, and its PCRs
// moved on by `clock_step_ms` for each round, so that the clock jumps back by that much less than the round's length;
// with 0 it comes round to the very same PCRs.
datagram_list in_rounds_that_differ(const datagram_list& clip, std::size_t loop, std::size_t count,
                                    std::int64_t clock_step_ms) {
  constexpr std::int64_t pcr_base_wrap = std::int64_t{1} << 33;
  const auto packets_of = [](byte_vector& datagram) {
    std::vector<std::uint8_t*> packets;
    for (std::size_t at = 0; at + ts_packet_size <= datagram.size(); at += ts_packet_size)
      packets.push_back(datagram.data() + at);
    return packets;
  };
  std::map<std::uint16_t, unsigned> counted_in_a_round;
  std::set<std::uint16_t> elementary;
  for (std::size_t index = 0; index < loop; ++index) {
    for (std::size_t at = 0; at + ts_packet_size <= clip[index].size(); at += ts_packet_size) {
      const std::uint8_t* packet = clip[index].data() + at;
      if (!ts_has_payload(packet) || ts_get_pid(packet) == ts_null_pid) continue;
      ++counted_in_a_round[ts_get_pid(packet)];
      const byte_view payload = ts_payload(packet);
      if (ts_get_payload_unit_start(packet) && payload.size() >= 3 && payload[0] == 0 && payload[1] == 0 &&
          payload[2] == 1)
        elementary.insert(ts_get_pid(packet));
    }
  }
  datagram_list datagrams;
  datagrams.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    byte_vector& datagram = datagrams.emplace_back(clip[index % loop]);
    const std::size_t round = index / loop;
    for (std::uint8_t* packet : packets_of(datagram)) {
      const std::uint16_t pid = ts_get_pid(packet);
      if (round == 0 || pid == ts_null_pid) continue;
      // A packet with no payload repeats the counter of the one before it.
      ts_set_cc(packet, ts_get_cc(packet) + static_cast<unsigned>(round) * counted_in_a_round[pid]);
      if (ts_has_payload(packet) && elementary.contains(pid))
        packet[ts_packet_size - 1] ^= static_cast<std::uint8_t>(round);
      if (const std::optional<ts_pcr> pcr = ts_get_pcr(packet)) {
        const std::int64_t step = static_cast<std::int64_t>(round) * clock_step_ms * ticks_90khz_per_ms;
        ts_write_pcr_base(static_cast<std::uint64_t>((pcr->base + step) % pcr_base_wrap), packet);
      }
    }
  }
  return datagrams;
}

// Runs one seed and adds what it found to the counts; over the paths given, where there are any, instead of the seed's.
void run_once(const sweep_family& family, std::uint32_t seed, sweep_counts& counts,
              const std::vector<member_path>& given = {}) {
  datagram_list made;
  const datagram_list& clip = family_clip(family, made);
  const std::size_t loop = family.loop_ms > 0 ? index_at(family.loop_ms, family.bitrate) : clip.size();
  const std::size_t count = std::min(index_at(family.duration_ms, family.bitrate),
                                     family.loop_ms > 0 ? index_at(family.duration_ms, family.bitrate) : clip.size());
  const char* rounds_differ_by = std::getenv("ULVO_MERGING_SWEEP_ROUNDS_DIFFER");
  const bool rounds_differ = family.loop_ms > 0 && !family.in_rtp && rounds_differ_by != nullptr;
  const datagram_list rounds =
      rounds_differ ? in_rounds_that_differ(clip, loop, count, std::atoi(rounds_differ_by)) : datagram_list{};
  const auto datagram = [&](std::size_t index) -> const byte_vector& {
    return rounds_differ ? rounds[index] : clip[index % loop];
  };
  const std::vector<member_path> paths = given.empty() ? paths_of(family, seed, count) : given;
  const std::int64_t fastest_ms = std::ranges::min(paths, {}, &member_path::delay_ms).delay_ms;

  group_rig rig(family.mode, family.latency_ms, family.bitrate);
  for (const member_path& path : paths) {
    if (path.join_at_ms > 0) {
      rig.join_later(path);
    } else {
      rig.join(path);
    }
  }
  if (family.lagging == lag::starving) {
    std::mt19937 random(seed ^ 0x5eedU);
    for (std::int64_t from_ms = losses_from_ms; from_ms < family.duration_ms - 2000;) {
      from_ms += static_cast<std::int64_t>(random() % 1500);
      const std::int64_t until_ms = from_ms + 1500 + static_cast<std::int64_t>(random() % 3000);
      rig.starve_group(from_ms, until_ms);
      from_ms = until_ms + 500;
    }
    rig.tick_by(16);
  }
  // A copy is in time when it comes before the group sends that datagram, a latency after the fastest path had it,
  // with room for that path's jitter and a millisecond's pass.
  const bool detail = std::getenv("ULVO_MERGING_SWEEP_DETAIL") != nullptr;
  if (detail) std::ranges::for_each(paths, print_path);
  std::ofstream trace;
  if (const char* trace_path = std::getenv("ULVO_MERGING_SWEEP_TRACE")) {
    trace.open(trace_path);
    log_set_all_levels_stream(log_level::debug, &trace);
    for (std::size_t index = 0; index < count; ++index)
      trace << "HASH " << index << " " << std::hex << datagram_hash(datagram(index)) << std::dec << "\n";
  }
  std::vector<bool> in_time(count);
  std::vector<unsigned> had(count);  // A bit for each member.
  rig.watch_arrivals([&](std::size_t member, std::size_t index, std::int64_t time_ms) {
    const std::int64_t due_ms = send_time_ms(index, family.bitrate) + fastest_ms + family.latency_ms;
    // Where the source fell behind, every path is late alike: the first copy sets the time.
    if (time_ms + family.jitter_ms + 2 < due_ms || family.lagging == lag::source) in_time[index] = true;
    had[index] |= 1U << member;
    if (trace.is_open()) trace << "ARRIVAL " << member << " " << index << " at " << time_ms << "\n";
  });
  std::vector<int> copies(count);
  std::size_t latest = 0;
  bool any = false;
  bool out_of_order = false;
  std::string fault;
  // The next datagram after `from` that is not stuffing, which the reader is to get next.
  const auto next_after = [&](std::size_t from) {
    std::size_t next = from + 1;
    while (next < count && is_stuffing(datagram(next))) ++next;
    return next;
  };
  rig.watch_output([&](const group_rig::output_packet& packet) {
    std::size_t index = packet.data.sequence;
    if (is_stuffing(datagram(index))) return;
    // A copy may have the very bytes of a datagram still to come, as filler has where its counters came round to the
    // same, or a loop's datagram from the round before: the reader gets those bytes, so the first such datagram after
    // the latest that has not come yet counts as delivered. Whatever lies between goes missing, and that datagram's
    // own copy counts twice if it comes too.
    if (any && (index <= latest || copies.at(index) > 0)) {
      for (std::size_t later = next_after(latest); later < count; later = next_after(later)) {
        if (copies.at(later) == 0 && datagram(later) == datagram(index)) {
          index = later;
          break;
        }
      }
    }
    ++copies.at(index);
    if (trace.is_open()) trace << "OUTPUT " << index << " at " << packet.time_ms << "\n";
    if (detail && any && index <= latest) std::cout << "    " << index << " after " << latest << "\n";
    if (any && index <= latest && !out_of_order) {
      out_of_order = true;
      if (fault.empty()) fault = "datagram " + std::to_string(index) + " after " + std::to_string(latest);
    }
    if (!any || index > latest) latest = index;
    any = true;
  });

  rig.play(count, datagram);
  if (trace.is_open()) log_off();
  counts.copies_dropped += rig.group().counters().copies_dropped;

  bool missing = false;
  bool doubled = false;
  counts.missing_datagrams.clear();
  for (std::size_t index = 0; index < count; ++index) {
    if (is_stuffing(datagram(index))) continue;
    if (copies[index] > 1 && !doubled) {
      doubled = true;
      if (fault.empty()) fault = "datagram " + std::to_string(index) + " twice";
    }
    if (detail && copies[index] == 0 && in_time[index])
      std::cout << "    " << index << " missing, members " << had[index] << " had it\n";
    if (copies[index] == 0 && in_time[index]) counts.missing_datagrams.push_back(index);
    if (copies[index] == 0 && in_time[index] && !missing) {
      missing = true;
      if (fault.empty()) fault = "datagram " + std::to_string(index) + " missing";
    }
  }
  ++counts.runs;
  counts.missing += missing ? 1 : 0;
  counts.doubled += doubled ? 1 : 0;
  counts.out_of_order += out_of_order ? 1 : 0;
  if (fault.empty()) return;
  std::cout << "  " << family.name << " seed " << seed << ": " << fault << "\n";
  if (counts.first_fault.empty()) counts.first_fault = "seed " + std::to_string(seed) + ": " + fault;
}

// Runs one seed that once went wrong and expects nothing of it missing, doubled or out of order.
void expect_clean_run(const sweep_family& family, std::uint32_t seed) {
  sweep_counts counts;
  run_once(family, seed, counts);
  EXPECT_EQ(counts.missing, 0) << family.name << " " << seed << ": " << counts.first_fault;
  EXPECT_EQ(counts.doubled, 0) << family.name << " " << seed << ": " << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << family.name << " " << seed << ": " << counts.first_fault;
}

// The sanitizers' builds are some twenty times slower, and Windows' run under an emulator.
std::uint32_t runs_per_family() {
  if (const char* runs = std::getenv("ULVO_MERGING_SWEEP_RUNS")) return static_cast<std::uint32_t>(std::atoi(runs));
#if defined(NDEBUG) && !defined(_WIN32)
  return 12;
#else
  return 2;
#endif
}

std::uint32_t first_seed() {
  if (const char* seed = std::getenv("ULVO_MERGING_SWEEP_SEED")) return static_cast<std::uint32_t>(std::atoi(seed));
  return 1;
}

class MergingSweepFamily : public ::testing::TestWithParam<sweep_family> {};

TEST_P(MergingSweepFamily, NothingDeliveredInTimeIsMissingDoubledOrOutOfOrder) {
  const sweep_family& family = GetParam();
  sweep_counts counts;
  const std::uint32_t first = first_seed();
  for (std::uint32_t seed = first; seed < first + runs_per_family(); ++seed) run_once(family, seed, counts);
  std::cout << "sweep " << family.name << ": runs " << counts.runs << ", missing " << counts.missing << ", doubled "
            << counts.doubled << ", out of order " << counts.out_of_order << " (copies dropped "
            << counts.copies_dropped << ")\n";
  EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
  if (family.checks == held_to::everything) {
    EXPECT_EQ(counts.missing, 0) << counts.first_fault;
  }
}

void PrintTo(const sweep_family& family, std::ostream* out) { *out << family.name; }

// One member falls behind while the stream loops and the others lose bursts; with three members, the paths jitter.
sweep_family behind_a_loop(const char* name, lag lagging, std::int64_t loop_ms, std::int64_t latency_ms,
                           std::vector<std::int64_t> delays_ms = {0, 20}) {
  const std::int64_t jitter_ms = delays_ms.size() > 2 ? 5 : 0;
  return {.name = name,
          .latency_ms = latency_ms,
          .delays_ms = std::move(delays_ms),
          .jitter_ms = jitter_ms,
          .loss = losses::bursts_beside_the_lagging,
          .loop_ms = loop_ms,
          .duration_ms = 12'000,
          .checks = held_to::nothing_doubled_or_out_of_order,
          .lagging = lagging};
}

// A family of those above that loses nothing that came in time.
sweep_family holding_everything(sweep_family family) {
  family.checks = held_to::everything;
  return family;
}

// Two members over filler data, the second stalling while the first loses bursts.
sweep_family stall_in_a_dense_stream() {
  return {.name = "stall_dense",
          .latency_ms = 500,
          .delays_ms = {0, 30},
          .loss = losses::bursts_beside_the_lagging,
          .lagging = lag::stall};
}

sweep_family stall_over_nulls() {
  return {.name = "stall_nulls", .clip = "nulls.ts", .loss = losses::bursts_beside_the_lagging, .lagging = lag::stall};
}

sweep_family stall_over_filler() {
  return {.name = "stall_filler",
          .clip = "filler.ts",
          .delays_ms = {0, 20},
          .loss = losses::bursts_beside_the_lagging,
          .lagging = lag::stall};
}

// Two members over a stream that loops every 2 s, the second stalling while the first loses bursts.
sweep_family stall_in_a_loop_2_s() {
  return {.name = "stall_loop_2_s",
          .delays_ms = {0, 20},
          .loss = losses::bursts_beside_the_lagging,
          .loop_ms = 2000,
          .duration_ms = 12'000,
          .lagging = lag::stall};
}

// A run that once lost what a stalled member handed over in time: the member sent from had lost a burst, and the
// datagram that it had after the burst, not due yet, went into the stitched queue with the last one due before the
// burst. Held there until due, it kept back the stalled member's copies of the burst, which then dropped as too late
// behind it (seed 3494).
TEST(MergingStalls, SendsWhatAStalledMemberHandsOverInTimeBeforeWhatTheOtherHadAfterItsLoss) {
  expect_clean_run(stall_in_a_loop_2_s(), 3494);
}

// A run that once lost what a stalled member handed over in time: while it was silent, the few copies left of its
// history paired with the other member's at offsets that moved one way, which passed for a path whose delay changes
// fast, and its lateness was taken from them; the other member, 400 ms behind by that, had its datagrams sent that much
// early, across a burst of its own that the stalled member then handed over too late (seed 28393).
TEST(MergingStalls, KeepsTheLatenessOfAMemberWhileItIsSilent) { expect_clean_run(stall_over_nulls(), 28393); }

// A run that once lost what the member ahead had after its loss: it went on over filler without marks, and only the
// first of those were due when the stalled member handed over its copies of the rest, placed by their marks. Those
// went first, and the guard dropped them, as nothing proved where a member so far behind stood; but counted as sent,
// they cleared the first member's own copies of those places (seed 4221).
TEST(MergingStalls, KeepsWhatTheMemberAheadHadWithoutMarksWhereTheStalledOnesCopiesDrop) {
  expect_clean_run(stall_over_filler(), 4221);
}

// A run that once lost what both members had: the member ahead lost a burst, and the output waited for the stalled
// member's copies of it. One of those, of bytes that come round, matched a later copy of the member ahead, past its
// loss and within twice the time that the output had waited, and placed it there: all that it had between looked sent,
// and dropped, and the stalled member's copies of the same with them (seed 6306).
TEST(MergingStalls, PlacesNoMemberByBytesThatCameRoundPastItsOwnLoss) { expect_clean_run(stall_over_filler(), 6306); }

// A run that once lost what the member ahead had after its own loss: the stalled member had sent filler up to where it
// stalled, and the member ahead had its copies of that filler before it lost a burst. Its first after the burst was
// the next round of the filler last sent, byte for byte; filler tells no place, so its known place lay before its
// copies, and that datagram dropped as the last sent again (seed 10504).
TEST(MergingStalls, SendsTheNextRoundOfFillerThatAMemberHadPastItsCopyAndItsOwnLoss) {
  expect_clean_run(stall_over_filler(), 10504);
}

// A run that once lost what only a stalled member had: held for longer than a round of the loop, it handed over all it
// held at once, and the few of its copies that paired, spread by the hold, found it different, so that its copies
// dropped (seed 7251).
TEST(MergingStalls, KeepsAMemberThatHandsOverMoreThanARoundOfTheLoopAtOnce) {
  expect_clean_run(stall_in_a_loop_2_s(), 7251);
}

// Three members of a stream that loops every 2 s at a latency of 1000 ms, each path losing a tenth at random, as
// through RIST members; a table comes every 100 ms, and its bytes come round every 1.6 s, so a round of the loop
// holds some of them twice, 1.6 s apart, and the next round brings them again 0.4 s later.
sweep_family loop_2_s_random_loss_over_tables() {
  return {.name = "loop_2_s_random_loss_over_tables",
          .clip = "nulls.ts",
          .delays_ms = {0, 4, 16},
          .jitter_ms = 5,
          .loss = losses::random_on_every_path,
          .loss_rate = 0.1,
          .loop_ms = 2000,
          .duration_ms = 12'000,
          .checks = held_to::nothing_doubled_or_out_of_order,
          .tables_of_their_own = true};
}

// Runs that once lost what a member had right after a table that it lost and another member sent: it held that
// table's bytes from 1.6 s before, and again from the next round, 0.4 s on in its order, which passed for its copies of
// the table a round apart, the later one of the round that went out; what it delivered between them dropped as older
// than the table, up to its next PCR (seeds 2 and 4, 16 and 4 datagrams).
TEST(MergingLoops, WhatAMemberHasAfterATableThatItLostGoesOutThoughTheTableComesRoundSoon) {
  for (const std::uint32_t seed : {2U, 4U}) expect_clean_run(loop_2_s_random_loss_over_tables(), seed);
}

// Runs that once lost what a member had after a table that another member sent: that member held the table's bytes
// again from the next round, 0.4 s on in its order, which passed for its copy a round on, as where the output goes on
// a round late from a member whose thread starved; what it delivered up to that copy dropped as of a round passed over
// (seeds 7 and 14).
TEST(MergingLoops, ATableThatComesRoundWithinARoundTellsNoRoundPassedOver) {
  for (const std::uint32_t seed : {7U, 14U}) expect_clean_run(loop_2_s_random_loss_over_tables(), seed);
}

// Runs that once lost the table right after the loop came round, which every member had: the same bytes went out
// 0.4 s before, as the copy of the table whose counter went round within the round, and the copies sent since took the
// counter on too little for them to come round again; it came after other bytes than that copy had, and dropped as
// that copy handed over again, though the round before had it right after the same bytes (seeds 1, 6 and 11: 3041,
// 3801 and 2281). Or, where the member that sent the datagram before it had lost it, it dropped as that member's copy
// of those bytes from earlier in the round, which lie before the last sent, though the round before had it right after
// the last sent's bytes (seeds 86 and 126: 3801 and 3041).
TEST(MergingLoops, TheTableRightAfterTheLoopComesRoundGoesOutThoughItsBytesWentOutWithinTheRound) {
  for (const std::uint32_t seed : {1U, 6U, 11U, 86U, 126U}) expect_clean_run(loop_2_s_random_loss_over_tables(), seed);
}

// A run that once lost the table right after the loop came round, which every member had, the shape above, where the
// round before told nothing: one member had lost the datagram before the table there, and the others the table
// itself. The round before that, which every member had whole, has the table right after the same bytes (seed 30523:
// 3041).
TEST(MergingLoops, TheTableRightAfterTheLoopComesRoundGoesOutWhereTheRoundBeforeLostItsPlace) {
  expect_clean_run(loop_2_s_random_loss_over_tables(), 30523);
}

// Runs that once lost a datagram that one member had after a loss of its own, where another member had lost what lay
// next to it and something else nearby: nothing in either member's order, counters or times told which of that
// member's losses it filled, and stitching kept one member's share alone. The round of the loop before had the two
// right after each other (seeds 280: 3795 after 3794, a table beside video; 334: 2211, a PCR alone, where the other
// member had lost a null datagram too; 392: 3876 beside the group's own table).
TEST(MergingLoops, WhatTwoMembersLostInTurnGoesOutInTheOrderThatTheRoundBeforeHadIt) {
  for (const std::uint32_t seed : {280U, 334U, 392U}) expect_clean_run(loop_2_s_random_loss_over_tables(), seed);
}

// Two members, the second falling silent for longer than the group remembers while the first loses bursts.
sweep_family long_silence() {
  return {.name = "long_silence",
          .clip = "dense_long.ts",
          .delays_ms = {0, 20},
          .loss = losses::bursts_beside_the_lagging,
          .duration_ms = 20'000,
          .event = member_event::long_silence};
}

// The same at a latency of 300 ms.
sweep_family long_silence_latency_300() {
  sweep_family family = long_silence();
  family.name = "long_silence_latency_300";
  family.latency_ms = 300;
  return family;
}

// A run that once lost what a member brought back from a long silence in time: its first datagrams, which the other
// member had lost, went on through null packets into one that both held. Only the member's own order told that, not
// the counters, and the stitching kept the other member's datagrams before them alone (seed 3465).
TEST(MergingSilences, KeepsWhatAMemberBackFromSilenceHeldRightBeforeADatagramThatBothHold) {
  expect_clean_run(long_silence(), 3465);
}

// Two members of a stream that loops every 2 s at a latency of 1000 ms: the slower one, never sent from, falls silent
// from half a second before the clock jumps back to three quarters of a second after, and once it is back the other
// loses bursts. What it delivers from half a second on has the bytes of what went out from the other while it was
// silent, a round before; it came two seconds after those reached the other member, where at its known place it had
// come a path's delay after it, so it is of the next round. It was taken for late copies of what went out, which
// placed it a round on, and all it had of the other's bursts dropped as sent (through RIST members, seed 410:
// 190 datagrams).
TEST(MergingSilences, WhatAMemberBackFromSilenceOverAJumpHasOfTheNextRoundGoesOut) {
  const sweep_family family{
      .name = "silent_over_a_jump", .delays_ms = {0, 20}, .loss = losses::none, .loop_ms = 2000, .duration_ms = 12'000};
  std::vector<member_path> paths{{.delay_ms = 0}, {.delay_ms = 20}};
  paths[1].down_from_ms = 5500;
  paths[1].down_until_ms = 6750;
  for (const std::int64_t burst_ms : {7600, 8300, 9100}) {
    const std::size_t first = index_at(burst_ms, family.bitrate);
    for (std::size_t lost = first; lost < first + 30; ++lost) paths[0].lost.insert(lost);
  }
  sweep_counts counts;
  run_once(family, 1, counts, paths);
  EXPECT_EQ(counts.missing, 0) << counts.first_fault;
  EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
}

// Two members over filler data, the first's path slowing down while the second loses bursts.
sweep_family growing_delay_over_filler() {
  return {.name = "growing_delay_filler",
          .clip = "filler.ts",
          .delays_ms = {0, 20},
          .loss = losses::bursts_beside_the_lagging,
          .lagging = lag::growing};
}

// Two members over null packets, the first's path slowing down while the second loses bursts.
sweep_family growing_delay_over_nulls() {
  return {.name = "growing_delay_nulls",
          .clip = "nulls.ts",
          .loss = losses::bursts_beside_the_lagging,
          .lagging = lag::growing};
}

// The group's own thread starves for seconds at a time while its members go on receiving: whatever it sends late, or
// not at all, it must never send twice nor out of order.
sweep_family starving(sweep_family family) {
  family.checks = held_to::nothing_doubled_or_out_of_order;
  family.lagging = lag::starving;
  return family;
}

// Every path loses at random, or the stream is filler data: a member that stalls while the others are placed holds
// datagrams that no mark places, or filler that comes round byte for byte.
sweep_family starved_random_loss_on_three() {
  return starving({.name = "starved_random_loss_on_three",
                   .delays_ms = {0, 10, 25},
                   .loss = losses::random_on_every_path,
                   .loss_rate = 0.15});
}
// The same where the stream starts a few hundred milliseconds after the members joined.
sweep_family starved_random_loss_on_three_started_late() {
  sweep_family family = starved_random_loss_on_three();
  family.name = "starved_random_loss_on_three_started_late";
  family.stream_starts_late = true;
  return family;
}
// Null packets with a little video.
sweep_family starved_nulls() { return starving({.name = "starved_nulls", .clip = "nulls.ts"}); }
// Dense video with the second member's path 30 ms behind.
sweep_family starved_dense() { return starving({.name = "starved_dense", .latency_ms = 500, .delays_ms = {0, 30}}); }
sweep_family starved_filler() {
  return starving(
      {.name = "starved_filler", .clip = "filler.ts", .delays_ms = {0, 20}, .loss = losses::bursts_one_path_at_a_time});
}

// The fastest member loses bursts, which only a member later than the latency brings.
sweep_family starved_slower_than_the_latency() {
  return starving({.name = "starved_slower_than_the_latency",
                   .latency_ms = 300,
                   .delays_ms = {0, 400},
                   .loss = losses::bursts_on_the_fastest});
}

// The stream loops every 2 s, and the group's thread starves for longer than that: the output skips a round.
sweep_family starved_loop_2_s() {
  return starving(
      {.name = "starved_loop_2_s", .latency_ms = 300, .delays_ms = {0, 20}, .loop_ms = 2000, .duration_ms = 12'000});
}

// A member's thread starves for seconds, far past the latency: what only it had comes too late, but none may come
// twice or after a later one.
sweep_family starving_for_seconds(sweep_family family) {
  family.checks = held_to::nothing_doubled_or_out_of_order;
  family.lagging = lag::long_stall;
  return family;
}
// Two members' threads starve for 3 s or more in turn, over random loss on every path: at 2 Mbit/s, and denser.
sweep_family long_stall_random_loss_on_three() {
  return starving_for_seconds({.name = "long_stall_random_loss_on_three",
                               .clip = "long.ts",
                               .bitrate = 2'000'000,
                               .delays_ms = {0, 10, 25},
                               .loss = losses::random_on_every_path,
                               .loss_rate = 0.15,
                               .duration_ms = 20'000});
}
sweep_family long_stall_random_loss_on_three_dense() {
  return starving_for_seconds({.name = "long_stall_random_loss_on_three_dense",
                               .delays_ms = {0, 10, 25},
                               .loss = losses::random_on_every_path,
                               .loss_rate = 0.15});
}

INSTANTIATE_TEST_SUITE_P(MergingStarved, MergingSweepFamily,
                         ::testing::Values(starved_nulls(), starved_dense(),
                                           starving({.name = "starved_three_at_20_mbit_s",
                                                     .clip = "dense_fast.ts",
                                                     .bitrate = 20'000'000,
                                                     .delays_ms = {0, 20, 40},
                                                     .jitter_ms = 5,
                                                     .loss = losses::bursts_one_path_at_a_time,
                                                     .longest_gap = 80}),
                                           starved_slower_than_the_latency(), starved_loop_2_s(),
                                           starved_random_loss_on_three(), starved_random_loss_on_three_started_late(),
                                           starved_filler()),
                         [](const auto& info) { return std::string(info.param.name); });

// A member hands over again, now and then, a datagram that it delivered up to two latencies before: that went out
// already, from it or from another member, and must not go out again, while bytes that merely come round again
// (stuffing, filler, tables) still do. Where the members lose bursts too, a replay that came right before a loss of
// its own member leaves that member's place to be guessed, and in some runs a datagram goes missing after it.
sweep_family replaying(sweep_family family) {
  family.replays_within_ms = 2 * family.latency_ms;
  family.checks = held_to::nothing_doubled_or_out_of_order;
  return family;
}

sweep_family replays_three_dense() {
  return holding_everything(replaying({.name = "replays_three_dense",
                                       .delays_ms = {0, 20, 40},
                                       .jitter_ms = 5,
                                       .loss = losses::bursts_one_path_at_a_time}));
}

// Of three members, one hands over again a datagram whose continuity counters happen to go on from its last, so that
// its count sets the copy, and what follows it until its next PCR, one place on. The other two agree on what lies at
// each of those places, and that goes out, as in 69 and 87, where the datagram after the copy was lost.
TEST(MergingReplaysOfThree, ACopyCountedAtTheNextDatagramsPlaceLeavesItToTheMembersThatAgree) {
  sweep_counts counts;
  for (const std::uint32_t seed : {69U, 87U}) run_once(replays_three_dense(), seed, counts);
  EXPECT_EQ(counts.missing, 0) << counts.first_fault;
}

// Of three members, the fastest lost a stretch, and one of the two others hands over again within it a datagram whose
// counters happen to go on: the two offer other bytes at its place and no third agrees with either. The copy drops at
// the group's last check, and the other's datagram at that place still goes out, as in 1397 and 1507.
TEST(MergingReplaysOfThree, ACopyAtAPlaceThatTwoMembersDisputeLeavesItToTheOther) {
  sweep_counts counts;
  for (const std::uint32_t seed : {1397U, 1507U}) run_once(replays_three_dense(), seed, counts);
  EXPECT_EQ(counts.missing, 0) << counts.first_fault;
}

// Of three members, the fastest hands over again, right after the last datagram sent and within a loss of its own that
// it has yet to see, a null datagram and then video from long before. The null datagram's mark, its member's count of
// bytes, puts it right after the last sent, but the video after it breaks with the counters of what was sent: that
// member's streak does not go on from what was sent, and the others' datagrams of the loss go out (as in 5577).
TEST(MergingReplaysOfThree, ANullDatagramHandedOverAgainRightAfterTheLastSentLeavesTheLossToTheOthers) {
  expect_clean_run(replays_three_dense(), 5577);
}

// Of three members, the fastest lost a stretch and handed over again within it, right after its last datagram before
// the loss, one from long before whose counters happened to go on from that one. Marked by its bytes as the next, it
// seemed held, and its member's pace lent that hold to the first datagram after the loss, which then seemed to come
// before the others' copies of the stretch: they went missing (2006 to 2053 of seed 34251).
TEST(MergingReplaysOfThree, ACopyThatSeemsHeldRightBeforeALossLendsNoTimeToWhatFollows) {
  expect_clean_run(replays_three_dense(), 34251);
}

// Over filler data, the fastest member hands over again, right before a burst of its own, a datagram whose counters
// happen to go on from its last: it drops, the slower member's datagram at its place goes out, and so does what that
// member delivers next, which the copy, seemingly the fastest's next, does not show for handed over again (as in 536
// and 598).
TEST(MergingReplays, FillerAfterADisputedPlaceGoesOutFromTheMemberThatHadIt) {
  const sweep_family filler = replaying({.name = "replays_filler", .clip = "filler.ts", .delays_ms = {0, 20}});
  for (const std::uint32_t seed : {536U, 598U}) expect_clean_run(filler, seed);
}

// The fastest member hands over again, right after 2762, a datagram of filler whose bytes come round at 2786, which the
// slower member, that lost 2730 to 2768, held at the end of its streak: those bytes seemed to be the last that both
// streaks held, and the fastest's streak was kept only up to its copy handed over again, though the merged order put
// its 2763 to 2771 before the slower one's 2772. They went back, came after what went out, and were lost (seed 832).
TEST(MergingReplays, FillerThatComesRoundKeepsWhatTheMergedOrderPutsBeforeIt) {
  expect_clean_run(replaying({.name = "replays_filler", .clip = "filler.ts", .delays_ms = {0, 20}}), 832);
}

// A member that held what followed a loss of its own handed over two null datagrams and then one that it had
// delivered two seconds before, with a PCR of its own, while the other member, sent from, had a loss of its own too.
// Its streak waited behind that old PCR, as behind a jump of the clock; the other's unplaced streak was the only one
// gathered, but stitching took the waiting one's in its place, and the old datagram, sent from the stitched queue,
// became the last sent: for two seconds all that both members had seemed to lie before it (seed 27746, from 2895
// on).
sweep_family replays_nulls_held_after_loss() {
  return replaying({.name = "replays_nulls_held_after_loss",
                    .clip = "nulls.ts",
                    .delays_ms = {17, 11},
                    .jitter_ms = 5,
                    .holds_after_loss_ms = 200});
}
TEST(MergingReplays, AStreakThatWaitsBehindAnOldPcrIsNotTakenForTheOneGathered) {
  sweep_counts counts;
  run_once(replays_nulls_held_after_loss(), 27746, counts);
  EXPECT_THAT(counts.missing_datagrams, ::testing::Each(::testing::Lt(2890U)));
}

// The same member's streak after its loss ends in that old datagram, and what it counted on from its PCR up to the
// next one lies as far back: no jump of the clock, for that next PCR lies ahead of what went out. The old datagram
// goes, and the streak no longer waits: what the member alone had within the other's loss goes out, also where the
// old datagram lay amid the streak, with nothing counted from it (as in 27281).
TEST(MergingReplays, AStreakEndedByADatagramFromFarBackDoesNotWaitBehindIt) {
  for (const std::uint32_t seed : {27746U, 27281U}) expect_clean_run(replays_nulls_held_after_loss(), seed);
}

// A member that had lost a burst handed over again, within a short loss of the other, one datagram with a PCR that it
// had delivered two seconds before, and its counters went on from it by chance: its next datagrams counted from that
// old PCR. The old one was let go of as a copy, but its next, a null datagram, went out in the same pass and became the
// last sent, as far back as the copy; for two seconds all that both members had seemed to lie before it, as after a
// jump back of the clock (seed 28764, 242 datagrams from 2948 on).
TEST(MergingReplays, WhatCountsFromAnOldPcrHandedOverAgainGoesWithItAndNotOut) {
  expect_clean_run(replays_nulls_held_after_loss(), 28764);
}

// Of three members, one hands over again, right after the last datagram that went out from it, one that went out long
// before, and the output goes on with another member's copies. That one's next datagrams, filler and one with the
// PCR, lie where the third member had them too, after the same datagram: they go out, though the first member went
// on otherwise (as in 2031).
TEST(MergingReplaysOfThree, WhatTwoMembersDeliverAfterOnePlaceOutweighsTheReplayOfTheThird) {
  expect_clean_run(replaying({.name = "replays_three_filler",
                              .clip = "filler.ts",
                              .delays_ms = {0, 20, 40},
                              .loss = losses::bursts_one_path_at_a_time}),
                   2031);
}

// Runs of three over filler data that once lost a datagram that two members had. One member handed over again, right
// after the end of a unit of filler, a datagram whose counters went on from before that one by chance, and the next
// end of a unit, in the third member's order right after the first, was taken for another datagram than its copy in
// the replaying member's, as their neighbours differed (2253 of seed 27667). Or the fastest handed over again, within
// a loss of its own, a datagram with the bytes of one that it lost there, which stitching took for the others' copy
// and the last check dropped (1567 of seed 66).
TEST(MergingReplaysOfThree, LoseNothingThatTwoMembersHadWhereAReplayLooksLikeTheEndOfFiller) {
  for (const std::uint32_t seed : {27667U, 66U}) {
    expect_clean_run(replaying({.name = "replays_three_filler",
                                .clip = "filler.ts",
                                .delays_ms = {0, 20, 40},
                                .loss = losses::bursts_one_path_at_a_time}),
                     seed);
  }
}

sweep_family replays_three_at_20_mbit_s() {
  return holding_everything(replaying({.name = "replays_three_at_20_mbit_s",
                                       .clip = "dense_fast.ts",
                                       .bitrate = 20'000'000,
                                       .delays_ms = {0, 20, 40},
                                       .jitter_ms = 5,
                                       .loss = losses::bursts_one_path_at_a_time,
                                       .longest_gap = 80,
                                       .duration_ms = 6'000}));
}

// Of three members, the fastest hands over again a datagram of stuffing, which neither its counters nor its bytes tell
// apart, so that its count sets the copy at the next datagram's place, and what follows one place on until its next
// PCR. The slowest lost a stretch of its own and tells no place, so the two others offer other bytes there and neither
// has a second: the stuffing goes out, and the other member's datagram at that place, which follows the last one sent
// in that member's own order, goes out next rather than counting as sent with it (as in 240, 525 and 933).
TEST(MergingReplaysOfThree, TheDatagramThatFollowsOneSentFromADisputedPlaceGoesOutNext) {
  for (const std::uint32_t seed : {240U, 525U, 933U}) expect_clean_run(replays_three_at_20_mbit_s(), seed);
}

// Of three members, one hands over again a datagram that its count takes in, so that what follows lies one place on in
// it until its next PCR, and soon after, where one of them lost a stretch, the level stitches what they hold. The two
// others agree on the place of each datagram that all three hold: the stitched datagrams take that place, and the last
// of them leaves the others' next datagram to go out after it rather than counting it as sent (as in 197, 231 and
// 4688).
TEST(MergingReplaysOfThree, StitchedDatagramsTakeThePlaceThatTwoCopiesAgreeOn) {
  for (const std::uint32_t seed : {197U, 231U, 4688U}) expect_clean_run(replays_three_at_20_mbit_s(), seed);
}

// Of three members, one hands over again a datagram of stuffing that its count takes in, so that what follows lies one
// place on in it, while another lost a stretch and has no mark there yet. Where the level stitches what they hold,
// each datagram after the copy has two marks one place apart and one copy without: the earlier is its place, and the
// datagram that follows the stitched ones in the third member still goes out (as in 308, 4869 and 5243).
TEST(MergingReplaysOfThree, StitchedDatagramsTakeTheEarlierOfTwoMarksOnePlaceApart) {
  for (const std::uint32_t seed : {308U, 4869U, 5243U}) expect_clean_run(replays_three_at_20_mbit_s(), seed);
}

// Of three members, the fastest hands over again, some fifty datagrams on, one that it delivered already, and another
// lost a stretch after it. The level stitches a streak that holds the datagram twice: the first copy keeps its place
// with the others', nothing of what came between moves in front of it, and the datagrams after it still go out (as in
// 2772).
TEST(MergingReplaysOfThree, AStreakThatHoldsADatagramTwiceKeepsItsFirstCopysPlace) {
  expect_clean_run(replays_three_at_20_mbit_s(), 2772);
}

// Of three members, one hands over again a datagram of video that went out long before, right after a loss of its
// own and before stuffing, so that its counters are taken afresh and nothing before it tells. The level stitches it
// between the others' datagrams; but the two others had other bytes right before that member's next datagram, with
// nothing lost, so it goes out neither twice nor after later ones (as in 7153).
TEST(MergingReplaysOfThree, AReplayRightAfterALossOfItsMemberIsToldByWhatTheOthersHadBeforeItsNext) {
  expect_clean_run(replays_three_at_20_mbit_s(), 7153);
}

// Of three members, the slowest lost a stretch, and one of the two others hands over again, amid the datagrams that
// the output has yet to send, one that went out a dozen before the last sent. Stitching places the copy after those:
// it drops, but the output does not stand at it, and what lies before it in the stitched queue still goes out (as in
// 8611).
TEST(MergingReplaysOfThree, AReplayLaterInTheStitchedQueueLeavesWhatLiesBeforeItToGoOut) {
  expect_clean_run(replays_three_at_20_mbit_s(), 8611);
}

// Of three members, the slowest lost a stretch and hands over again within it a datagram that went out long before,
// which nothing places against the two others' datagrams of that stretch, while further on it holds much that they
// lack. Left to one member's share, that stretch keeps the others' datagrams, which are more, not the lone copy,
// whatever the member's share beyond it (as in 17693).
TEST(MergingReplaysOfThree, AStretchThatNothingOrdersKeepsItsLongerShare) {
  expect_clean_run(replays_three_at_20_mbit_s(), 17693);
}

INSTANTIATE_TEST_SUITE_P(
    MergingReplays, MergingSweepFamily,
    ::testing::Values(
        holding_everything(replaying({.name = "replays_dense", .delays_ms = {0, 20}, .loss = losses::none})),
        replaying({.name = "replays_dense_bursts_in_turn", .delays_ms = {0, 20}}), replays_three_dense(),
        replaying({.name = "replays_dense_latency_300", .latency_ms = 300, .delays_ms = {0, 20}}),
        replays_three_at_20_mbit_s(),
        holding_everything(replaying({.name = "replays_nulls", .clip = "nulls.ts", .loss = losses::none})),
        replaying({.name = "replays_nulls_bursts_in_turn", .clip = "nulls.ts"}),
        replaying({.name = "replays_three_nulls",
                   .clip = "nulls.ts",
                   .delays_ms = {0, 20, 40},
                   .jitter_ms = 5,
                   .loss = losses::bursts_one_path_at_a_time}),
        // As through two RIST members, which hold what follows a loss until they give it up.
        replays_nulls_held_after_loss(),
        replaying(
            {.name = "replays_over_tables", .clip = "nulls.ts", .delays_ms = {0, 20}, .tables_of_their_own = true}),
        replaying({.name = "replays_filler", .clip = "filler.ts", .delays_ms = {0, 20}}),
        replaying({.name = "replays_three_filler",
                   .clip = "filler.ts",
                   .delays_ms = {0, 20, 40},
                   .loss = losses::bursts_one_path_at_a_time})),
    [](const auto& info) { return std::string(info.param.name); });

sweep_family catches_up() {
  return {.name = "catches_up",
          .delays_ms = {0, 20},
          .loss = losses::bursts_beside_the_lagging,
          .lagging = lag::catches_up};
}

sweep_family catches_up_over_tables() {
  return {.name = "catches_up_over_tables",
          .clip = "nulls.ts",
          .delays_ms = {0, 20},
          .loss = losses::bursts_beside_the_lagging,
          .lagging = lag::catches_up,
          .tables_of_their_own = true};
}

// The member that catches up hands over in one rush what its path held, the stretch that the other lost among it,
// long before its lateness is measured again: that stretch goes out, though the rush came before the other's datagrams
// that went out by the lateness that was measured before (as in 3940 and 4654). Its lateness measured again at the end
// of the rush lags behind it, and what the member held from before it still goes out in time (as in 566), not held
// back until the other's copies of what follows are too late. Where its datagrams come one by one as they are due,
// the first of them, the very one after the last sent, null datagrams though it holds, goes on from what was sent
// before the other's streak after its loss, and what the member brings next goes out (as in 2150 and 7937). Where it
// had its own copy of the last sent and lost nothing since, what it had next goes on from that, whatever the lateness
// measured before the rush says of its time (as in 274). Where the other's streak, taken alone while the member lay
// behind, ends in null datagrams right after a loss that no counter showed, but its own next PCR does, they wait in
// its queue, and what the member brings of that loss goes out before them (as in 35722).
TEST(MergingCatchingUp, WhatTheMemberThatCatchesUpAloneHeldGoesOut) {
  for (const std::uint32_t seed : {3940U, 4654U}) expect_clean_run(catches_up(), seed);
  for (const std::uint32_t seed : {274U, 566U, 2150U, 3940U, 7937U, 35722U})
    expect_clean_run(catches_up_over_tables(), seed);
}

// The member ahead lost a few datagrams and went on with a streak that no mark placed, and had the datagram that ends
// it, while the member that catches up had only just begun to, by less than its lateness honours: it handed over in one
// rush what its path held, the burst that the member ahead lost next among it, as part of the streak had gone out. By
// its lateness as measured, the rush came before what went out, but the end of the streak places it after: none of it
// may be let go of as sent, go out in front of the rest of the streak, or drop as lying before it (as in 12239).
TEST(MergingCatchingUp, WhatARushBringsPastTheOthersStreakWithoutMarksGoesOutAfterIt) {
  expect_clean_run(catches_up(), 12239);
}

// The member ahead lost a burst and went on with datagrams that no mark placed, while the member that catches up, still
// later than the latency, brought that burst after the datagram after it had gone out, then stuffing, then its copy of
// the next datagram due, which the member ahead held too. The guard drops the burst as lying behind the output, and
// that copy by times that cannot show where the streak ended: none of them went out, so neither their marks and bytes
// nor the member that brought them may let go of the copy that the member ahead holds of the datagram due (as in 5775).
TEST(MergingCatchingUp, WhatALateMemberBringsAfterAnUnmarkedStreakLeavesTheStreaksNextOnOffer) {
  expect_clean_run(catches_up(), 5775);
}

// Seeds of a family that once sent a datagram twice or after a later one.
struct runs_that_once_failed {
  sweep_family family;
  std::vector<std::uint32_t> seeds;
};

void PrintTo(const runs_that_once_failed& runs, std::ostream* out) { *out << runs.family.name; }

// Each family is a test of its own: together, under a sanitizer on a busy machine, they outlast the time a test may
// take.
class MergingRunsThatOnceFailed : public ::testing::TestWithParam<runs_that_once_failed> {};

TEST_P(MergingRunsThatOnceFailed, SendNoCopiesOrStaleDatagrams) {
  const auto& [family, seeds] = GetParam();
  sweep_counts counts;
  for (const std::uint32_t seed : seeds) run_once(family, seed, counts);
  EXPECT_EQ(counts.doubled, 0) << family.name << " " << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << family.name << " " << counts.first_fault;
}

std::string family_of(const ::testing::TestParamInfo<runs_that_once_failed>& info) { return info.param.family.name; }

// The runs that once sent a datagram twice or after a later one, beyond the seeds that the sweep runs by default: a
// member that stalled handed over, behind what went out, datagrams that no mark places (as in 11, 42, 61, 62), or
// filler that came round byte for byte (as in 12, 54), also after a loss of the member ahead, whose filler after it its
// member held, so that only the earliest it could have had it was known, which put it in the round before (as in 96);
// or, where a member's thread starved for seconds, a datagram that only it had and that stitching placed, which its
// level offered after a later one (as in 14, 23); or, where the fastest lost a burst and went on with datagrams that no
// mark placed, the burst from the member later than the latency, which reached it too near those in time to be told
// apart by that (as in 85), or, after the first of them that lay in what the output had passed over, the ones that came
// right after it, whose marks came after the last placed datagram and whose counters went on from either side (as in
// 895), or the burst's first, where the fastest's pace held the datagram that it went on with, which reached it after
// the earliest that the held one may have come, but before it came (as in 4020); or, where the output skipped a round
// of a loop, what a member delivered after a loss of its own in that round, which its known place a round before could
// not tell from the next round's (as in 61), or what a member whose own thread starved amid that round held of it, as
// its copies of that round had placed it a round behind (as in 450); or, where a member's thread starved too and it
// handed over all it held at once, beginning after a loss of its own, the first datagrams, which no mark placed (as in
// 182), or what the output had passed over, as the member that sent lost it, which came to the group only after that
// (as in 155 and 196); or, where no streak went on from what was sent, the first datagram of the streak of a member
// that the group had passed over while it starved, whose counters came round to go on from the last sent (as in 236),
// or the one that came first by a clump of arrivals, while another streak's first went on into it by the counters (as
// in 274); or, where the level went on after the starving with a placed datagram of a member far ahead, what another
// member that lost that one held right before it, which no mark placed and only its first of which another member had
// too (as in 580); or, where two streaks each began with a datagram that the other lacked and both had lost the one
// between, the later, whose counters came round to go on into the earlier, though only the earlier went on from the
// last datagram sent (as in 571); or, where the output skipped a round of a loop, what a member whose own thread
// starved had held from before the jump back of the clock, which went out once the member that was sending fell quiet
// in its own stall (as in 948), or what such a member held of the round before, whose marks, come round with the loop,
// went on from the last sent, after that member caught up with the live stream (as in 1289), or what such a member
// handed over first after a loss of its own in the round that went out, which no mark placed and whose time was that of
// the hand-over, while its copy of the next round came earlier by its pace (as in 1000), or what such a member, which
// what it held of the round that nobody sent had placed a round behind, delivered after its late copies of the new
// round placed it again, which lay before what the other sent first after a loss of its own (as in 2118); or, where the
// output passed over a stretch and went on with a datagram of a member far ahead, what another member alone still held
// of that stretch, which no mark placed, and which the member that sent had delivered further before its copy of the
// last sent than the few datagrams that count where bytes may come round (as in 1174, 1284, 1329 and 1476), or what
// that member alone had of it right after a loss of its own, which no mark placed, where the member that sent had the
// datagram that came next to that member as far before its copy of the last sent (as in 2732); or, where a member whose
// thread starved lost a datagram and held the next, the datagram after that one from the fastest member, which the held
// one's time put before it, as after a loss the member's pace cannot count back to its last PCR (as in 1866), or, where
// a member's thread starved right after a loss of its own, what it handed over first, which no mark placed, so that
// only its next PCR's pace told that it was held (as in 1816), or, where it stalled a few datagrams after such a loss,
// a lateness that the stall's full length in those few put on the fastest member, whose datagrams then seemed to come
// long before another's (as in 1694); or, where the output passed over a stretch and went on with a datagram of one
// member, what another member whose own thread starved still held of that stretch, which no mark placed and whose
// counters broke from the last sent as a loss would, though that member's next datagram was one that the member that
// sent had before the last sent (as in 2023), or which its pace made look new, right after its copy of a datagram that
// the output passed over and that the member that sent had right before its own loss, and whose counters, of a packet
// with an adaptation field only, told nothing against the last sent (as in 1709), also where the member that sent had
// held that datagram, so that its pace put it tens of milliseconds early (as in 2880 and 2929); or, where a member's
// streak began a round or more on from what went out, what lay between, after the datagrams whose bytes that streak
// held: filler that the member held after a loss of its own longer than its round, timed by its pace at the datagram
// before that loss (as in 2128 over filler), or the next round of a loop, which the member's queue began with (as in
// 2047, 2077 and 2667); or, where the group's thread was kept waiting a little at a time, so that every member handed
// over in clumps too short to count as a hold, a datagram of the later member that had come some milliseconds after
// another's in the same clump, taken for clearly later (as in 2192); or, where a member that stalled lost some
// datagrams and held the next, which carried the PCR of its own mark, the datagram that another member alone had of
// those it lost, which reached that member before the held one's could have had it, while the counters came round to
// tie the held one to it (as in 2000); or, where two members each lost datagrams next to the same places after a long
// stall and both lost one between their shares, one member's share that its counters told to go right before the
// other's next, while a counter that came round put a datagram of the other before the one that it follows (as in 5224,
// and 3270 and 4513 of the dense stream), but not where the share before that seam was not tied to the datagram ahead
// of it, and the counter that came round was the only tie (as in 1620), or where the block after that seam ran into a
// datagram that both held, and the seam that the order kept apart was told by the counts from a datagram that both held
// as well, while the one that came round was told by a counter alone (as in 4897, also of the dense stream), or where
// the ends of the run placed one member's share before the other's, as each share's counters went on past the datagrams
// that it lacked, which carried none of their PIDs, while the counts from a datagram that both held tied the other's
// start to a datagram inside the first (as in 5097 of the dense stream), or where such a block ran into a datagram that
// both held, which the counters also told the datagram before the block to go right before, though the block kept every
// PID that tied them going, while only a counter that came round told the step that put the block first (as in 2326),
// or where the share before the seam opened the streaks, and the only other order rested on a counter that came round
// to tie the other's datagram to that share's start (as in 4148); or, where the one order without a break rested on a
// seam that a counter that came round told, filler that told no place, which that order put after the later datagram
// across the seam (as in 3564), or, where two orders undid as many told seams and had as many inside the run, the one
// with more at the run's end, which a counter that came round told (as in 2220 of the dense stream), or, where the one
// order without a break kept two datagrams of one member that its counters tied over a loss of its own and put the
// other's datagram right after them, though it kept the PIDs that tied them going and nothing placed it against the
// later (as in 4086 of the dense stream); or, where one member lost the last two datagrams sent, which another had sent
// as a streak of its own, and a stitched queue began with that member's datagram before them, whose counters went on
// into the first of them rather than the last (as in 5572); or, behind a loop, where the member ahead lost a burst and
// went on with a datagram that no mark placed, whose bytes had gone out a round before, what the other member brought
// of that burst, up to one whose counters went on both from the one before it and, as they came round, from the last
// sent (as in 4151), or, where the group's thread starved with a member's and the output went on from the other member,
// what the starved one still held of the few datagrams before the last sent, whose bytes it had a round before too (as
// in 5168), or, where the output went on from one member past what only the other, whose own thread starved too, still
// held, that one's backlog, which lay before its copy of the last sent, as its copy before that came a round earlier
// (as in 3412 and 4104), or, where that one held only a round earlier's copy of the last sent, what it held after that
// copy, beginning where it lost its pace after a loss of its own, before its copies of a few sent before the last (as
// in 5766), or, where such a one handed over at once a round that the output had passed over with the next round's
// beginning, what it held before its copy of the round that went out, which its marks put after the last sent (as in
// 6510), or, where the output went on from the fastest member with datagrams that no mark placed, after a loss of its
// own, whose placed ones before them the level had passed over, what the starved one held of that round before them,
// which its marks, across the jump back, did not put behind the last placed datagram sent (as in 7096), or what the
// starved one held for a second of the datagram that the member sent from had right before the last sent in that round,
// whose hand-over came more than half a round after that member's copy, and what went on from it over its stuffing (as
// in 31049), or, where the group's thread starved for longer than a round and the output went on from one member's
// backlog to the other's first datagram after a loss of its own, of the round after, what the first member held behind
// that, which dropped as lying before it up to stuffing, and went out after it from there (as in 29292); or, where a
// member whose thread starved handed over at once what it had held, datagrams that no mark placed and that had reached
// the fastest member hundreds of milliseconds before the last sent, which its member had delivered right after its
// datagram sent before that (as in 4155); or, where the fastest lost a burst and went on with a datagram that no mark
// placed, the end of the burst from the member later than the latency, whose lateness, measured a millisecond short,
// made it look newer than that datagram, which had come in the same tick of the clock (as in 5290); or, where a member
// that stalled handed over its backlog after the output had gone on from another, which the level then took, as the
// source it had sent last, for a jump back of the clock, what it had right after a loss of its own next to its known
// place, which its stitching marked as going on from its datagram before, while the member that sent had lost it and
// sent the one after it (as in 2612); or, where the output passed over a stretch and went on from another member, what
// a member whose thread starved handed over first after a loss of its own, whose marks stitching guessed, though a
// later datagram of its streak lay before the last sent by its own marks (as in 6079); or, where a streak was chosen
// for the time of its first datagram, which came after a loss of its own, the rest of it, over a later loss of its own
// that another member's streak, which had come sooner, filled: only its first loss was weighed (as in 6430); or, where
// a streak's first datagram was taken to come right before the first of the streak that came first, on a counter that
// matched by chance, though it had come the counter's doubt later (as in 6868); or, where one streak's datagram went on
// from another's only by a counter that came round, the order that kept that seam, which the counter of what was sent
// told to be wrong, while the member that handed over its backlog at once seemed by its pace to have had its datagram
// first (as in 6504); or, where a member whose thread starved handed over a backlog behind what went out, a datagram of
// another member's streak that lost nothing up to one that both held, which its order put into that backlog and so sent
// again after later ones (as in 3821); or, where both members lost datagrams next to the same places, the order that a
// counter that came round told alone, past a loss of the earlier's own member that the other's datagram could as well
// have filled (as in 7279 of the denser), or against what the datagram before both streaks went on into (as in 6004 and
// 6051 of the denser), or against what the counts from a datagram that both held told (as in 7526); or, where the
// output passed over a stretch and went on from a member whose thread starved, what another member whose thread starved
// too handed over of that stretch, which no mark placed and whose time, known only between its pace and its hand-over,
// could not tell it from the last sent, while that member lacked its copy of the last sent but had the datagram that
// the member that sent had right before that one (as in 6479 and 7720); or, where a member that stalled handed over a
// datagram that only it had, whose share the other member's went on into by a counter that came round, while the
// counters told it to follow right after the datagram that both held before the two as well (as in 1613 of the denser);
// or, where a member that stalled for seconds handed over a backlog whose first datagram came after a loss of its own,
// the rest of that backlog, which waited behind it as behind a jump back of the clock (as in 7778); or, where a member
// whose thread starved handed over an unplaced streak that began before another member's unplaced datagram went out,
// the whole streak, let go as sent by the time its first datagram came, though its last came after that one (as in 299
// and 833); or, where each of two members lost the datagram right before its first unsent one, the one that the later
// member's streak opened with, taken for clearly later than the other's by the time of its clump, though its member may
// have had it at any time since its hand-over before, which came before the streak (as in 16970 and 17945); or, where
// the output went on from one member while another, whose thread starved, still held a datagram that no mark placed of
// a stretch that the output had passed over, that datagram, offered long after its time, though it had reached the
// fastest member long before the last sent, which a mark placed (as in 15619, and 19282 of the 2 s loop); or, where a
// member that stalled for seconds handed over its backlog at once, the last few of it, which its pace had come within a
// few milliseconds of and let go at the time of the hand-over, taken for clearly later than another member's next
// datagram, which lacks their PIDs (as in 10546); or, where the stream began after the members had joined, with
// stitching's alignment made for the part of a second of output first measured and short of its span, so that fewer
// disputes were stitched once the group's thread had starved, a member's streak that lacked a datagram of its own loss,
// then the streak of another member that held it (as in 119 and 290 of the one started late); or, where a member that
// stalled handed over a backlog whose first datagram followed the stuffing after the last sent with nothing lost, while
// the member that had sent that one lost something after the same stuffing, that member's next datagram, which went on
// from what was sent only by a counter that came round over its loss (as in 2632 and 10133 of the denser); or, where a
// member whose lateness was misjudged had sent a datagram, another member's copy of it, not known as sent by its time,
// whose counters go on from nothing: the next datagram of a third member then seemed to go on alone from what was sent,
// and came before what lay between (as in 8204); or, where the member that sent went on past a datagram it lost with
// one that no mark placed, and two members whose threads starved brought the lost one late, the copy of the one that
// lost what came before it, after the other's copy had dropped as behind the output (as in 4440, and in 4440 of the one
// started late); or, where the output passed over most of a round of a loop and went on from a member with the last
// datagrams of that round, its clock going back only a little, and then with the next round's first, so that the two
// jumps back came a fraction of a round apart, what a member whose thread starved too held of the round before, before
// its copies of the new round, also past a loss of its own, which its marks, come round with the loop, put after the
// last sent (as in 12705 of the 2 s loop); or, where the group's thread starved for about a round of a loop and the
// output went on from a member's stale datagram to another member's copy of the next bytes a round on, the clock
// stepping by one datagram, what the first member, whose thread starved too, held of the round passed over after its
// datagram that went out, which its marks put after the last sent (as in 13794, 14859 and 19482 of the 2 s loop), also
// where the other member's copy went on forty datagrams after its own copy of the last sent's bytes, so that the output
// passed over those too (as in 32619), also where the first member had lost its own copy of the last sent's bytes a
// round on, which ends that round, and handed over its backlog, past that loss, before the output went on (as in
// 32488); or, where the member that sent went on across a jump back of the clock with the next datagram it handed over,
// while another member held a streak that no mark placed, right after a loss of its own, that streak, which went first
// while the datagram that went on waited behind the jump (as in 9143 of the 2 s loop); or, where a member that stalled
// for seconds handed over its backlog at once, and it and a live member each lost datagrams next to the same places,
// the backlog's share, which went on into the live member's by a counter that came round over sixteen packets, put
// whole before it, though the PCRs that both carried put the live member's first before the backlog's (as in 7584); or,
// where two live members each lost datagrams next to the same places and both lost one between their shares, the share
// of the member whose copy of the last sent had not gone out, which went on from that one by a counter that came round
// over what the member lost, though the other's share came earlier (as in 11842); or, where one member's datagram that
// ended the video before stuffing went on into another member's earlier datagram only by a counter that came round over
// its losses, and into its own next video as well, the one that came later went first (as in 8606 and 9829 of the
// denser); or, where two live members each lost what followed the last sent, which carried its own PCR, and one's first
// went on from it by a counter that came round over sixteen packets, that one went first, though what its member
// delivered since its copy of the last sent, a datagram at least for each loss, put it after the other's, which a later
// PCR placed (as in 11940 of the denser); or, where two members whose threads starved held a stretch, a datagram of one
// placed before the other's by when they reached the fastest member, by a lateness that the one's level had misjudged
// over its own hold, though by the times that they came the two lay within the spread of copies (as in 18663, and in
// 18663 of the one started late); or, where a member whose thread starved brought, after a loss of a null datagram, one
// of nulls and a packet without payload, which the counters let lie anywhere, stitching's alignment with another
// member's streak, which held the two datagrams after it as neighbours with no loss between, put it between those two
// (as in 12005, and in 12005 of the one started late); or, where two members had each lost what came before their first
// datagrams, the one whose thread starved handed its copy of the earlier over in a clump after the other's first, by
// less than the clump took, and the counters went on from it into that one (as in 2758, and in 2758 of the one started
// late); or, where a member whose thread starved right after a loss of its own handed over at once all it held, the
// first of which neither a mark placed nor its pace held, and some of those went out, another member's datagram that
// filled a later loss of that member's streak, taken for older than what went out, as the latest sent seemed to have
// reached the fastest member at that hand-over (as in 17166, and in 17166 of the one started late); or, where the
// output fell seconds behind and one member's queue went on a round of filler ahead of the other's, that member's
// filler, which the datagram that ended a run of it, come round byte for byte, placed at the other's copies by both
// members' orders, though the two came seconds apart (as in 2537), or a unit of filler apart, some 300 ms, which the
// datagram that ends a unit, held once by each member, took for copies of one, so that the output went on from the
// later member's filler past all that the other held between (as in 15833); or, where what two live members lost held
// just sixteen packets of the video, so that a counter came round, a datagram whose counters tied it right after
// another member's, which the program's clock, at the rate that the members' own runs from PCR to PCR told, put before
// it (as in 11070, and in 8689 of the dense one); or, where that clock refused such a seam after a member's streak had
// gone out alone, its last datagrams without marks after a loss of its own, another member's datagram of the stretch
// that it lost, placed by a PCR of its own, which that other member delivered before its copy of the sender's next (as
// in 14440, and in 14440 of the one started late); or, where a member whose thread starved held its copy of the last
// datagram sent, which its pace put earlier than the copy that went out by a little more than the spread of copies, its
// streak seemed to open with that datagram unsent, and a live member's datagram went on from it by the counters and
// before it, and so before that streak's datagram that lay between (as in 12632 of the denser); or, where what a live
// member lost after the last datagram sent held sixteen packets of the video, its next went on from that one by the
// counters, before another member's datagram that carries a PCR of its own, which the clock put only five datagrams on
// from the last sent: that one's mark counted from a PCR that its member had delivered some datagrams before it, all
// sent in a row, so its place went unknown (as in 12635 of the denser); or, where the member that sent went on past a
// loss of its own with a datagram that no mark placed and that carried none of the video, so that only its next broke
// the video's counters, another member's copy of the lost one, which came about when the datagram after the loss did,
// so that time told nothing, and which stitching offered once that next had gone out (as in 11883); or, where two
// members had stalled for seconds in turn and each member lost datagrams next to the same places, the fastest member's
// datagram that held only a table, which no counter placed against the others' end of a run of the video and their
// datagram with the next PCR, went before those, though the clock's spans left room before that PCR only for the
// fastest member's datagram before the table (as in 14739); or, where the last sent carried its own PCR and what the
// members delivered after it held sixteen packets of the video, so that the counters tied either way, the datagram that
// the clock put first, which the stream's rate alone tells, as each member learned it from its own earlier runs from
// PCR to PCR: both had lost something between each two PCRs of the streaks (as in 12254); or, where the member that
// sent lost a burst and went on with a datagram that no mark placed, then fell silent before its next PCR, what another
// member whose thread starved held of the burst, placed by marks of its own, which reached it within the spread of
// copies before that datagram, and so looked as if it came after it, though it came before its own copy of it (as in
// 17384 of two members over dense video); or, where a member whose thread had stalled for seconds handed over its
// backlog and its level took its copies of a stretch, after a loss of its own right past the last sent, which no mark
// placed, while another member that went on live still held its own copies of that stretch, once and after its own copy
// of the last sent, and let them go as copies of those: the far-behind member's datagrams, taken for unproven, or for
// lying behind the last sent by their time, though the live member's order put them after it (as in 48, 50 and 69 of
// the denser, and in 213); or, where each live member lost what lay between the last datagram that one held and the
// first that the other held after the last sent, a datagram of the video whose counters broke from the one before only
// for what both lost was put after the other's next, a table that shares no PID with it, as the one way that nothing
// told wrong (as in 17310 of the denser); or, where a datagram paced by its own PCR after a loss of its member was put
// after another member's, which followed a loss of its own and which the counters told to come right after it, by a
// time that rested only on the lateness judged of each member (as in 21551 of random loss on three); or, where a member
// that had its own copy of the last sent lost what followed it and went on with null datagrams, which bore the mark of
// that loss, and then video whose counters went on from the last sent only by coming round over all it lost, its video
// was put before an older datagram of another member that had come earlier, as the mark was looked for on the video
// alone (as in 22142 of random loss on three); or, where one member's thread had stalled for seconds and held nothing
// yet, the others' streaks, stitched some 70 ms before they were due, went out past a datagram that both had lost,
// which the stalled member then handed over in time (as in 8, 19 and 59 of the denser, and in 6 and 12); or, where a
// member's first datagram after the last sent went on from that one by a counter that came round by chance over the
// three that it lost, and into the other member's next as well, the other's first was put after it (as in 21934 of
// random loss on three); or, where the member sent from lost the datagram after the last sent and had the next two,
// then its thread starved, and another member lost all three, its next datagram, which came in a clump of its member's
// and seemed the earlier by a few milliseconds, went out before the two, though the counters went on from the second
// into it (as in 24180 of random loss on three); or, where the member sent from had starved with the group's thread, so
// that its pace put the datagram sent earlier than the others' copies of it by more than the spread of copies, their
// streaks seemed to open with those copies unsent, and that member's next, whose counters went on from the last sent,
// was put before them, and so before another member's datagram that lay between (as in 24527, and in 24527 of the one
// started late); or, where the group went on after its thread starved with a datagram of a member that alone went on
// from the last sent by a counter that came round by chance, though another member's older datagram had reached the
// fastest member clearly before the latest that this one can have come (as in 20976, and in 20976 of the one started
// late); or, where that member's datagram was left out so, one that the level's own choice put first for being overdue,
// past the backlog of the member sent from, though its mark placed it farther on from the last sent than that member
// had had its own (as in 20439, and in 20439 of the one started late, once the first was mended alone); or, where that
// member's backlog had been held so long that its times could not place it, the other's overdue datagram, though the
// member's own PCR, which ended the streak it offered, lay before that datagram (as in 12273 of both, once those were
// mended); or, where a stalled member held nothing and two others each lost what the other had, so that the stitched
// order kept one share and its seam looked like a loss of every streak, the other share, left out of the order, was
// neither sent nor given back (as in 318 of the denser); or, where a stalled member far behind lost exactly what
// another member sent since its place, its next, which only it had, counted no further on than the last sent and was
// dropped as unproven (as in 84); or, where the group's thread and one member's starved, the other member's next, which
// lay before the starved member's backlog and came a few milliseconds after it by the pace, was left out as too far
// ahead for being just short of nearly due, and the backlog went out alone past it (as in 26543, and in 26543 of the
// one started late); or, where the member sent from offered stuffing that it had right after the last sent, a stalled
// member's overdue datagram, placed by its PCR close after that, went to stitching with it, which took the stalled
// member's copies that nothing placed yet (as in 26273 of the denser and 25578); or, where a stalled member's own
// datagram went out last, its next past a loss and stuffing of its own was taken for unproven (as in 24468); or, where
// the member sent from went on with a backlog held for seconds, another's front, far ahead, was put first by a counter
// that came round by chance, though the times put the two over a second apart (as in 110, which lost hundreds so); or,
// where that backlog went on while another's front lay far ahead and only a third member's streak reached both, no
// datagram lay in all three streaks, and the backlog went out alone, its losses unfilled, though the third held them
// (as in 110 again); or, where a stalled member's late backlog and a live member shared nothing before their next
// common datagram, a counter that came round after sixteen packets of the one PID put the live member's datagram right
// before the stalled one's, which may as well have lain before it across a loss of both (as in 26874 of the denser);
// or, where two members shared nothing around a place, one member's datagram was put right after the other's by a
// counter that came round by chance, though the other had null datagrams right after its own and the first had reached
// the fastest member clearly before them (as in 27438); or, over filler data, a datagram that holds the end of a unit
// of filler, which comes round byte for byte as the filler does, paired one member's front with the other's copy of
// those bytes a round before, as one datagram, where the other had held its backlog so long that the times could not
// tell them apart, though the datagrams around the two differed (as in 28027, 122 datagrams apart, and in 28241); or,
// where a stalled member far behind and a live one held the same datagram, which a third lost, the stitched order took
// the stalled member's copy, which the last check dropped as unproven (as in 23153 and 24182 of the denser); or, where
// two members shared nothing but null datagrams around a place, counters that came round put one member's datagram
// inside the other's loss, right after one datagram of the other's and right before its next, though the first member
// held null datagrams before its own that may have been those that the other held right after its next (as in 29635 of
// the denser); or, where a member handed over two datagrams after a loss of its own right before its own stall, which
// the stitched order left out, they went out alone once it was the only member with packets, after what another had
// sent since, whose last two sent had null datagrams of that member between them (as in 29032); or, where two live
// members each lost a datagram that the other had, the counters seemed to put one member's into the other's later loss,
// counted on from the last datagram with media sent, though the other had lost that very datagram right before the null
// datagrams that went out after it (as in 27915 of the denser); or, where both members lost the datagram right after
// one that both held, a counter that came round tied one member's next to that one, and the stitched order opened with
// it, though its own counters put it right inside the other's loss, after three datagrams of the other's (as in 30885);
// or, where a member lost the datagram after its known place and delivered null datagrams, then one of tables alone,
// while the other, which lost that table, went on from that place and sent its next after null datagrams: the table
// went out after that one, for no mark placed it and its counters told nothing against the video sent, though it had
// reached the fastest member first (as in 33035); or, over the 2 s loop, where the others' copies as old as the
// output's place had been let go of as too late, the output went on from a member's stale datagram to another's live
// one more than a round on, and then sent what the first still held of the bytes that came round since (as in 32488);
// or, where a member lost a datagram and went on from the last sent over null datagrams to one that its PCR placed,
// whose counters broke with the last, a starved member's copy of what it lost, which went on from the last by its
// counters, went out after that one, for only a datagram that no mark placed, right after a loss, noted what the output
// passed over (as in 37169); or, where a member that had stalled for seconds went on live past a loss of its own, and a
// counter that came round tied its datagram right before the next that the member sent from had after its loss, which
// carried a PCR: the clock would have put it after that one, but the last sent told the clock by a PCR that had gone
// out from the stalled member, and the sender had its own copy of that datagram right before, which only a run of the
// sender's own that went out counted for (as in 33900); or, where no datagram lay in every streak, the member sent from
// went on with its next of the video after its own loss, as its counters go on from what was sent, though another
// member's PCRs on both sides of its table, which came in the same clump, left room for the table only before that one
// (as in 33375); or, where a member whose thread starved lost the datagrams after one with a PCR and handed over its
// next unplaced, held by its pace, the output passed over them, and another member, which had its copy of that one and
// lost only the datagram after it, brought its next two, which went out after the starved member's backlog: only the
// second went on into that backlog by its counters, and nothing told on which side of it the first lay (as in 34438);
// or, where the member sent from lost a datagram between two of its own that went out, the second placed by its PCR,
// another member's copy of the lost one, its next after its known place right before the two, which its counters fit
// between them, went out after the second, for the lateness measured after a member's thread had starved put it
// hundreds of milliseconds later than it came, and stitching marked it after the second (as in 39082); or, where the
// group's thread starved, the member sent from went on from a datagram of its own to its next past a loss, which its
// PCR placed, and another member, whose known place lay right before the two, delivered its next past a loss of its
// own, which no mark placed: its counters fit the gap between the two, but the lateness measured of the member sent
// from put the last that much earlier, so that its time came after the last's (as in 41806); or, in a 2 s loop, where a
// member whose thread stalled handed over more than a round at once after a loss of its own across the loop's jump, so
// that nothing paced it and its front, of the round that went out, took the time of the hand-over and seemed to lie
// after a jump back of the clock: it waited while the other went on, and once that one passed the next jump the
// member's backlog went as copies of the next round and its copies of that round went out after it (as in 43701); or,
// where the member sent from lost a burst and went on with filler, which no mark placed, taken before the end of its
// streak, and a member whose thread starved handed the burst over late, placed by its own marks: the level let go of
// most of it by its time, but its last datagrams came within the spread of copies of the filler's time and went out
// after it, and the member's copies of the filler after them (as in 43437 and 43507; in 46603 the first of those
// datagrams was filler data too, placed by its member's own marks); or, where the output passed over two stretches
// while the group's thread starved, and a member delivered, past a loss of its own after its datagram of the first
// stretch, a copy of the program's table alone beside stuffing, which no mark placed and whose counter went on from the
// table's last copy sent: the copy of the other table that goes with it had gone out twenty datagrams before, but
// nothing of the video or sound tied it, and it went out after the latest (as in 46042); or, where the member sent from
// had lost the datagram that carried a PCR and went on with its next, which no mark placed, another member, whose known
// place lay right before the two, delivered that lost datagram, placed by its own PCR, after a loss of its own: its
// counters fit the gap between the two, but its mark could only be weighed against the datagram placed before them, so
// it went out after the last (as in 44553); or, in a 2 s loop, where a member whose thread stalled, after a loss of its
// own across the loop's jump, handed over at once nearly a round, among it its copy of the last sent, nearly a round
// after that one reached the other member: by the time of the hand-over that copy could have been of the round after,
// but what it handed over behind it took most of a second of the stream, and the member's backlog before it went out
// after it (as in 48560).
INSTANTIATE_TEST_SUITE_P(
    MergingStarved, MergingRunsThatOnceFailed,
    ::testing::Values(
        runs_that_once_failed{
            starved_random_loss_on_three(),
            {11,    42,    61,    62,    91,    110,   155,   182,   196,   236,   274,   299,   359,
             571,   580,   833,   1174,  1284,  1329,  1476,  1694,  1709,  1816,  1866,  2023,  2192,
             2732,  2758,  2880,  2929,  3821,  4155,  4440,  6079,  6479,  7720,  8204,  11883, 12005,
             12254, 12273, 14440, 15619, 16970, 17166, 17945, 18663, 20439, 20976, 21551, 21934, 22142,
             24180, 24527, 26543, 29032, 30885, 33035, 33375, 34438, 37169, 39082, 41806, 44553, 46042}},
        runs_that_once_failed{
            starved_random_loss_on_three_started_late(),
            {119,   290,   2758,  4440,  12005, 12254, 12273, 14440, 17166, 18663, 20439, 20976, 21551, 21934,
             22142, 24180, 24527, 26543, 29032, 30885, 33035, 33375, 34438, 37169, 39082, 41806, 44553, 46042}},
        runs_that_once_failed{starved_filler(), {12, 54, 88, 96, 2128, 2537, 15833, 28027, 28241, 43437, 43507, 46603}},
        runs_that_once_failed{starved_dense(), {17384}},
        runs_that_once_failed{starved_slower_than_the_latency(), {85, 119, 895, 4020, 5290}},
        runs_that_once_failed{starved_loop_2_s(),
                              {61,    450,   948,   1000,  1289,  2047,  2077,  2118,  2667,  3412,  4104,
                               4151,  5168,  5766,  6510,  7096,  9143,  12705, 13794, 14859, 19282, 19482,
                               22548, 25617, 25664, 29292, 31049, 32488, 32619, 42120, 43701, 48560}},
        runs_that_once_failed{
            long_stall_random_loss_on_three(),
            {6,    12,   84,   213,   1620,  2000,  2326,  2612,  3564,  4148,  4897,  5224,  5572,  6430,  6504, 6868,
             7526, 7584, 7778, 10546, 11070, 11842, 14739, 17072, 24468, 25578, 25727, 25736, 27438, 33523, 33900}},
        runs_that_once_failed{
            long_stall_random_loss_on_three_dense(),
            {8,     14,    19,    23,    33,    48,    50,    59,    69,    298,   318,   331,   1613,
             2220,  2632,  3270,  4086,  4513,  4897,  5097,  6004,  6051,  7279,  8606,  8689,  9829,
             10133, 11940, 12632, 12635, 14848, 17310, 18823, 22966, 23153, 24182, 24510, 24587, 25079,
             26273, 26874, 27915, 29635, 32451, 32992, 33838, 37594, 37727, 45219}}),
    family_of);

// A run that once lost all that the member sent from lost over nearly two seconds, though the others had it: the
// group's thread starved for four seconds, and the output went on from the backlog of the member sent from, four
// seconds old, while the others' copies of the same datagrams, older than two latencies, were let go of as too late
// (1606 to 2276 of seed 24423). What lies within a latency of the output's place stays.
TEST(MergingStarved, FillsWhatTheMemberSentFromLostWithTheOthersCopiesAsOldAsTheOutput) {
  expect_clean_run(starved_random_loss_on_three(), 24423);
}

// Runs that once lost what one member had, after both members' threads and the group's had starved over a loop of
// 2 s: a member handed over at once more than a round, and what went out of that backlog kept the time of the
// hand-over, long after its member had it. The other member's live copies of the next round, which came before that
// time, placed it a round on, and the guard dropped what it had of this round (3760 to 4034 of seed 43701, where b's
// backlog handed over at 10,192 ms went out at 10,640 and a's copies from 10,576 ms placed a at its 3800), or the level
// weighed the other member's copies against that time (as in 1507, 33122, 33531 and 46562).
TEST(MergingStarved, KeepsWhatAMemberHadAfterAnotherHandedOverMoreThanARoundOfALoopAtOnce) {
  for (const std::uint32_t seed : {1507U, 33122U, 33531U, 43701U, 46562U})
    expect_clean_run(holding_everything(starved_loop_2_s()), seed);
}

// A run that once lost what one member had of a round that went out: b's datagram went out, and then a's backlog,
// handed over at once at 9,792 ms. a's copy of the bytes that went out from b came in that backlog, so its time was
// the hand-over, more than half a round after b's own, and the guard took the output for going on a round past b's,
// which b's copy of the round on, live at 10,470 ms, seemed to end: it dropped b's 3043 to 3355 as of a round passed
// over (seed 43692). The level had dated a's record that went out by the rest of its run of the clock, 8,533 ms, which
// bounds a's copy before it too.
TEST(MergingStarved, KeepsWhatAMemberHadOfTheRoundThatWentOutFromAnotherMembersBacklogHandedOverAtOnce) {
  expect_clean_run(holding_everything(starved_loop_2_s()), 43692);
}

// Runs that once lost hundreds of datagrams that every member had, once the group's thread and the members' had
// starved: the output went on from the backlog of one member, and a datagram of it that no mark placed, handed over at
// once seconds after it came, went out with the time of that hand-over. The others' copies of what lay after it had
// come before that time, and went as lying before it; the next time the backlog's front was one without a place, the
// only front left was another's, far ahead, and what the backlog held up to it went as too late (2177 to 2969 of seed
// 33, where a's datagrams handed over at 7,856 ms went out and b's of 2,177 on, handed over from 6,672 ms, went).
TEST(MergingStarved, KeepsTheOthersCopiesOfWhatFollowsADatagramWithoutAPlaceHandedOverLate) {
  for (const std::uint32_t seed : {33U, 64U, 66U, 1922U}) expect_clean_run(starved_random_loss_on_three(), seed);
}

// Runs that once lost hundreds of datagrams that every member had, after the group's thread starved: the output went
// on from a's backlog, which a handed over at once at 7,472 ms (seed 857), and a mark placed its first datagram, 2088,
// right after a's own loss, so its time was that hand-over. The datagrams without a place that followed it in the
// backlog were noted as coming no sooner than that, and b's and c's copies of what lay after them, which had come from
// 5,520 ms on, went as lying before them: the output jumped from a's 2267 to b's 2820. Each stretch below was lost so.
TEST(MergingStarved, KeepsTheOthersCopiesOfWhatFollowsABacklogWhoseFirstAMarkPlacedHandedOverLate) {
  struct kept_stretch {
    std::uint32_t seed;
    std::size_t first;
    std::size_t last;
  };
  for (const kept_stretch& each : {kept_stretch{857, 2442, 2819}, kept_stretch{1924, 2063, 2694}}) {
    sweep_counts counts;
    run_once(starved_random_loss_on_three(), each.seed, counts);
    std::vector<std::size_t> lost;
    std::ranges::copy_if(counts.missing_datagrams, std::back_inserter(lost),
                         [&](std::size_t index) { return index >= each.first && index <= each.last; });
    EXPECT_TRUE(lost.empty()) << "seed " << each.seed << ": " << lost.size() << " missing from " << lost.front();
    EXPECT_EQ(counts.doubled, 0) << each.seed;
    EXPECT_EQ(counts.out_of_order, 0) << each.seed;
  }
}

// Runs where the two live members had each lost a datagram that only a stalled member had, and the stitched order put
// one's datagram right before the other's around it, so that no streak held both. In seed 32802 the later's member held
// only a null datagram and two losses of its own since its datagram before, and what the order put between those two
// was one run of the other member's, which lies within one of those losses: the other loss holds what neither had
// (1584), and what followed it went out before the stalled member handed over its copy; in seed 562 likewise 2283, a
// clock reference alone between null packets. Seed 40 has the same shape, but the loss that no run fills is a null
// datagram that both lost, and the counters go on across every seam: waiting there for the stalled member once lost
// 1798, which that member and the other live one had.
TEST(MergingStarved, WhatFollowsALossOfEveryStreakAroundAnotherStreaksRunWaitsForAStalledMember) {
  for (const std::uint32_t seed : {32802U, 562U, 40U}) expect_clean_run(long_stall_random_loss_on_three(), seed);
}

// Runs where both live members lost a datagram that holds a clock reference alone among null packets, which only a
// stalled member had, and the counters went on across it, so that the stitched queue went on past it. The stalled
// member handed over its backlog before what followed went out, and its copy lay between its copies of datagrams that
// the queue held around the loss: what followed goes back to be stitched with it. In seed 34410 c's 2200 followed b's
// 2196 across the loss of 2199, and a handed over 2199 at 12,564 ms, before 2200 went out at 12,590; in seed 33396 of
// the denser c's 3078 followed a's 3073 across the loss of 3077, which b handed over at 9,075 ms, before 3078 went out
// at 9,102. Seed 40 (above) has the same shape, but the loss held null packets alone, and the stalled member brings
// nothing that the queue lacks: the queue stays as it was.
TEST(MergingStarved, WhatFollowsAClockReferenceThatEveryLiveMemberLostGoesBackForAStalledMembersCopy) {
  expect_clean_run(long_stall_random_loss_on_three(), 34410);
  expect_clean_run(long_stall_random_loss_on_three_dense(), 33396);
}

// Runs that once lost what a stalled member alone had, where that member still held a few datagrams from before its
// stall, so that it did not count as one that holds nothing: a and b lost 3174 of seed 104, whose counters show the
// loss; c's thread stalled from 7,484 to 9,291 ms with datagrams that went out long before at its queue's front. The
// stitching at 9,264 ms left c's streak out as holding only what came before the last sent, went on across the loss,
// and sent 3175 at 9,376 ms, though c had handed over 3174 at 9,296, before it was due. The same in seeds 79, 173,
// 1341 and 33236, each in both kinds: what follows the loss waits for the member left out.
TEST(MergingStarved, WhatFollowsALossOfEveryStreakWaitsForAMemberLeftOutAsHoldingOnlyWhatWentOut) {
  for (const sweep_family& family : {starved_random_loss_on_three(), starved_random_loss_on_three_started_late()}) {
    for (const std::uint32_t seed : {104U, 79U, 173U, 1341U, 33236U}) expect_clean_run(family, seed);
  }
}

// Runs that once lost what a member had, after the stitching gave back what followed a loss of every streak to wait
// for a member left out as stale. In seed 43590 a lost 2943, b's thread stalled from 7,744 to 8,288 ms and handed
// over 2939 on at once, 2943 among them; the stitching at about 8,672 ms aligned a's and b's streaks and gave back
// 2942 on to wait for c. At 8,752 ms b's front, its copy of 2942, looked young by its hand-over and was skipped as too
// far ahead, and a's streak alone went out past 2943. Each kind alike.
TEST(MergingStarved, WhatFollowsALossOfEveryStreakGivenBackToWaitIsStitchedAgainWithEveryMembersCopies) {
  for (const sweep_family& family : {starved_random_loss_on_three(), starved_random_loss_on_three_started_late()}) {
    expect_clean_run(family, 43590);
  }
}

// Runs that once lost what a stalled member alone had, after both live members lost it: a and b lost 2995 of seed
// 45564, and c's thread stalled until it handed over its backlog, 2995 among it, at 8,864 ms. b had 2994 and 2997 live
// at 7,904; a's thread stalled from 6,228 ms and handed over 2985 on at 8,416, so that its pace put its copy of 2996 at
// 7,829, 56 ms before the sender sent it. The stitching at 8,800 ms left c out as stale and aligned a's and b's
// streaks, but did not cut before 2996: b's first after the cut, 2997, had a mark, and a's 2996 none. Cut there, a's
// 2996 still looked due at 8,829 by its own time, and the next stitching, at 8,848, put it into the queue before c
// handed over. b's 2997, which came right after b's own loss and which the order put after the cut, lets the cut be;
// a's 2996 waits as long as b's live 2994 tells; and the stitching at 8,848 waits for c, which hands over 2995 in time.
// Each kind alike.
TEST(MergingStarved, WhatIsGivenBackToWaitForAMemberLeftOutWaitsAsLongAsTheOthersLiveCopiesTell) {
  for (const sweep_family& family : {starved_random_loss_on_three(), starved_random_loss_on_three_started_late()}) {
    expect_clean_run(family, 45564);
  }
}

// Runs that once lost what a member had, where a stalled member's streak held null datagrams alone, which came after
// the last sent went out: it shared nothing, so the others had no common ground, and one streak was chosen alone. In
// seed 34468, after a cut at a loss of every streak, c's streak went out past a's 3102 and 3103; in 45545, a's past
// b's 1823. Each kind alike.
TEST(MergingStarved, AStalledMembersStreakOfNullDatagramsAloneLeavesTheOthersToBeStitchedTogether) {
  for (const sweep_family& family : {starved_random_loss_on_three(), starved_random_loss_on_three_started_late()}) {
    for (const std::uint32_t seed : {34468U, 45545U}) expect_clean_run(family, seed);
  }
}

// Runs that once lost what one member had, where a stalled member's streak held only what another held too: in seed
// 44553 b sent 2973 at 8,848 ms and had lost 2974, which only a and c held, c's thread stalled since 7,853 ms with
// 2974 alone in its queue. No datagram was in all three streaks, and c's was no reason to leave it out, so a's backlog,
// handed over at 8,176 ms, went out alone by its time past 2977, 2981, 2986, 3005, 3010 and 3020, which a had lost
// and b had handed over at 8,784. What follows a loss of both the others' streaks then waits for that member, as for
// one left out as stale: in seed 32834 a and b lost 3120, which c, whose front held only what they held, handed over
// at 9,168 ms, after their streaks had been stitched across it at 9,120. Each kind alike.
TEST(MergingStarved, AStalledMembersStreakOfWhatAnotherHoldsLeavesTheOthersToBeStitchedTogether) {
  for (const sweep_family& family : {starved_random_loss_on_three(), starved_random_loss_on_three_started_late()}) {
    for (const std::uint32_t seed : {44553U, 32834U}) expect_clean_run(family, seed);
  }
}

// Runs that once lost what a stalled member handed over right after a streak was chosen alone: in seed 44482, at
// 8,000 ms, a's streak from 2660 on went out alone as the member sent from, b's held only 2471 from before its stall,
// and c held nothing, its thread stalled from 7,018 to 8,018 ms; a had lost 2671 and 2676, which c handed over at
// 8,032, and the stitched queue went on past them. The same in seed 44432 of the denser kind.
TEST(MergingStarved, WhatAMemberThatHoldsNothingYetHandsOverFillsTheLossesOfAStreakChosenAlone) {
  for (const sweep_family& family : {starved_random_loss_on_three(), starved_random_loss_on_three_started_late()}) {
    expect_clean_run(family, 44482);
  }
  expect_clean_run(long_stall_random_loss_on_three_dense(), 44432);
}

// A run that once lost what a live member alone had, after another member's thread stalled right past a loss of its
// own: b lost 3179 and 3180 of seed 1393, stalled from 8,376 to 8,801 ms and handed over 3181 on at once at 8,816; a
// had 3189 alone, live at 8,400. Paired with the others' live copies, b's hand-over made b seem late by most of its
// stall and the others early: when the output went on at 9,792 ms, the stitching took only a few of a's datagrams,
// found no common ground, and chose b's streak alone, which passed over 3189, 3197, 3219 and 3220. Each kind alike.
TEST(MergingStarved, WhatALiveMemberAloneHadGoesOutAfterAnotherHandsOverAtOncePastItsOwnLoss) {
  expect_clean_run(starved_random_loss_on_three(), 1393);
  expect_clean_run(starved_random_loss_on_three_started_late(), 1393);
}

// Runs that once lost what a starved member lost itself inside its backlog, though the others had it: a's thread
// starved, and it handed over all it held at once at 7,472 ms, its first datagram placed by a mark right after a loss
// of its own (2088 of seed 857). The output's lag, measured from that hand-over, let b's and c's copies of what a had
// lost from 2102 on go as too late, though b had them from 5,520 ms on. It lags from when those came at the earliest.
TEST(MergingStarved, MeasuresTheOutputsLagFromWhenADatagramHandedOverLateCameAtTheEarliest) {
  sweep_counts counts;
  run_once(starved_random_loss_on_three(), 857, counts);
  std::vector<std::size_t> lost;
  std::ranges::copy_if(counts.missing_datagrams, std::back_inserter(lost),
                       [](std::size_t index) { return index >= 2103 && index <= 2441; });
  EXPECT_TRUE(lost.empty()) << lost.size() << " missing from " << lost.front();
  EXPECT_EQ(counts.doubled, 0);
  EXPECT_EQ(counts.out_of_order, 0);
}

// Runs that once lost what a member had long before the last sent, which the guard took for lying before it: that one
// came from a member whose thread starved, handed over with the rest of its backlog, and its time was that hand-over.
// b handed over 1807 at 6,112 ms, and a's 1808 and 1809, which a had at 4,768 ms and no mark placed, dropped (seed
// 32939); in a loop, a's 3143 on, which a had from 8,272 ms, dropped after b's 3142 handed over at 8,864 ms (seed 33931
// of the loop). It came no sooner than what went out before it.
TEST(MergingStarved, TakesWhatAStarvedMembersBacklogHandedOverLateAsComingNoSoonerThanWhatWentOutBefore) {
  sweep_counts counts;
  run_once(starved_random_loss_on_three(), 32939, counts);
  for (const std::size_t index : counts.missing_datagrams) EXPECT_TRUE(index < 1808 || index > 1809) << index;
  EXPECT_EQ(counts.doubled, 0);
  EXPECT_EQ(counts.out_of_order, 0);
  for (const std::uint32_t seed : {857U, 1924U, 34886U}) expect_clean_run(starved_random_loss_on_three(), seed);
  expect_clean_run(starved_random_loss_on_three_started_late(), 34886);
}

// A run of a loop that once lost stretches that a member had, after the group's thread starved: the output went on
// from a's 2592 at 10,944 ms, and b's copies of the next round of those bytes, 3349 on, which b had from 8,848 ms,
// followed in both orders as b's copies of what went out do, so that they placed b a round on; what b had after its
// true place dropped as sent wherever b was sent from (89 datagrams from 2721 to 3631 of seed 1674). While the output
// is late, a copy that its member's order and time put a round on places no member, in a run or not.
TEST(MergingStarved, PlacesNoMemberByARunOfCopiesARoundOfALoopOnWhileTheOutputIsLate) {
  expect_clean_run(starved_loop_2_s(), 1674);
}

// Runs of a loop that once lost what a member had, after the group's thread starved: a, whose thread had stalled too,
// handed over all it held at once, its copies of what went out placing it up to its order 3304 (datagram 3545); its
// next copy of what went out was its 3968 (datagram 4311, had at 11,256 ms), of the bytes of 3551, which had reached
// the fastest member at 9,256 ms, and it followed its copy of the bytes of 3550 in both orders, so that it placed a
// a round on, and what a had up to it dropped as sent (601 datagrams from 1780 to 4559 of seed 1536; 504, 396 and 689
// in the others). A copy that came after what it copies went out places no member in a run either where its order
// and its time put it a round of a loop on.
TEST(MergingStarved, PlacesNoMemberByItsLateCopiesARoundOfALoopOn) {
  for (const std::uint32_t seed : {1536U, 33389U, 33852U, 34421U}) expect_clean_run(starved_loop_2_s(), seed);
}

// A run of a loop that once lost what a member had, after the group's thread starved: b was placed at its order 3012,
// its copy of datagram 3133, which it had at 8,262 ms, 27 ms after that reached a; its 3035 (datagram 3156, had at
// 8,322 ms) carries the bytes of 2396, which had gone out before, and which reached a only at 7,344 ms, when a's own
// stall ended, so that the copy looked too near them to be of the next round, and it moved b's place back to 2396,
// whence b's copies of the next round placed it on and what b had after its true place dropped as sent (882
// datagrams from 3403 to 4559 of seed 34454, 220 with late copies a round on refused). A member whose copy at its
// known place came in the round that went out there was not placed a round behind, and a copy that follows it of
// bytes that went out before is of a later round.
TEST(MergingStarved, MovesNoMemberBackARoundWhereItsCopyAtItsPlaceCameInTheRoundSent) {
  expect_clean_run(starved_loop_2_s(), 34454);
}

// Runs over filler data that once lost what both members had, after the group's thread starved: the output went on
// late from the first member's backlog with a datagram whose bytes the filler carries again some 600 datagrams on; the
// second had lost it, and its copy of those bytes a round of the content on, which came 1.6 s after, placed it there,
// so that what it had after its loss dropped as sent (2577 to 2633 of seed 352, stretches of 2104 to 2268 of seed
// 33115).
TEST(MergingStarved, PlacesNoMemberByItsCopyOfFillerBytesARoundOfTheContentOn) {
  for (const std::uint32_t seed : {352U, 33115U}) expect_clean_run(starved_filler(), seed);
}

// Runs that once lost hundreds of datagrams that both members had, where the threads of both members starved while the
// group's did: the one came back first and handed over what its thread had held, while the other still had nothing.
// Its pace held all of it, and with no other member to hold packets waiting, that hold was taken for the source's, as
// though the source had come late, so that the output waited a latency after the hand-over. The group's thread
// starved again meanwhile: once it ran again, the guard dropped what had waited as sent through (2348 to 3510 of seed
// 1726 of the null packets, where b handed over at 6,527 ms and a had nothing from 6,130 to 7,466 ms), or the output
// got no further before it starved to the end (2473 to 2842 of seed 34515 of the filler, handed over at 7,504 ms while
// a had nothing from 6,245 to 7,996 ms, and the group's thread starved from 8,493 ms).
TEST(MergingStarved, SendsWhatAMemberHeldByItsOwnThreadWhileTheOtherHadNothingByItsPace) {
  expect_clean_run(starved_nulls(), 1726);
  sweep_counts counts;
  run_once(starved_filler(), 34515, counts);
  EXPECT_THAT(counts.missing_datagrams, ::testing::Each(::testing::Ge(2843U)));
}

// Runs that once lost what one member handed over in time, once both members' threads had starved: the other came
// back first and handed over its backlog at once, in which it had lost a burst. Its datagrams right after that loss,
// unmarked, took the time of its last mark before it and went out at once; the one that ended their streak, placed by
// its PCR, waited alone in the stitched queue until it was due. The first member then handed over its copies of the
// burst before they were due, but they lay before what had gone out, and were let go of (2439 to 2472 of seed 1516 of
// the null packets, where b lost 2415 to 2473 and handed over 2474 on at 6,720 ms, its null packets 2474 to 2476 went
// out at about 7,350 ms, and a handed over the burst at 7,408 ms; 2351 of seed 33075; 2881 of seed 292 and 2388 of
// seed 152 of the filler).
TEST(MergingStarved, WeighsWhatFollowsAMembersOwnLossAgainstTheBurstAnotherHandsOverBeforeItIsDue) {
  for (const std::uint32_t seed : {1516U, 33075U}) expect_clean_run(starved_nulls(), seed);
  for (const std::uint32_t seed : {292U, 152U}) expect_clean_run(starved_filler(), seed);
}

// A run that once lost hundreds of datagrams that the member sent from still held, once the group's thread and the
// members' had starved for seconds: the member sent from lost a datagram now and then, and each time stitching weighed
// its backlog against the fronts of the others, whose older datagrams had been let go of as too late. Another's front,
// far ahead, went first three times, by a counter that came round by chance, into the backlog's next or on from the
// last sent, though the paces that timed the backlog by the stream's own clock, and the time when that front came,
// put the two over a second apart; the backlog, then no longer the sender's, was let go of as too late (2107, 2299
// and 2508 of seed 110, where the front was a paced datagram, then one that came live, then one a third of a second
// on).
TEST(MergingStarved, GoesOnWithTheBacklogOfTheMemberSentFromPastAFrontThatCameLongAfter) {
  sweep_counts counts;
  run_once(starved_random_loss_on_three(), 110, counts);
  for (const std::size_t datagram : {2107U, 2299U, 2508U})
    EXPECT_THAT(counts.missing_datagrams, ::testing::Not(::testing::Contains(datagram))) << datagram;
}

// A run that once lost what a live member held within the backlog of the member sent from, once the group's thread and
// the members' had starved: the member sent from went on with its backlog and lost two datagrams; a third member, live,
// held them, and its streak went on to where the front of another member lay, far ahead. No datagram lay in all three
// streaks, so the backlog went out alone, and the live member's copies of what it lost went as sent with the rest of
// its streak. The backlog is stitched with what shares with it, up to where it ends (2595 and 2596 of seed 110).
TEST(MergingStarved, FillsTheLossesOfTheBacklogSentFromWhereAnotherFrontLiesFarAhead) {
  sweep_counts counts;
  run_once(starved_random_loss_on_three(), 110, counts);
  for (const std::size_t datagram : {2595U, 2596U})
    EXPECT_THAT(counts.missing_datagrams, ::testing::Not(::testing::Contains(datagram))) << datagram;
}

// Runs that once lost hundreds of datagrams that the member sent from still held, once the group's thread and the
// members' had starved: that member lost what came right after the last sent, and its next datagram, which its pace
// could not count back from a PCR across the loss, bore only the time when it was handed over, seconds after it came.
// Another member's live front, far ahead, had come before that, and went first by its time, though the backlog's
// later datagrams, paced, put its first long before it: the backlog, no longer the sender's, was let go of as too late
// (2769 to 2835 of seed 119 of a member slower than the latency, 2284 to 2292 of seed 359 of random loss).
TEST(MergingStarved, GoesOnWithTheBacklogWhoseFirstAfterALossOfItsOwnCameBeforeAnotherFrontByItsPace) {
  struct lost_run {
    sweep_family family;
    std::uint32_t seed;
    std::size_t first;
    std::size_t last;
  };
  for (const lost_run& run : {lost_run{starved_slower_than_the_latency(), 119, 2769, 2835},
                              lost_run{starved_random_loss_on_three(), 359, 2284, 2292}}) {
    sweep_counts counts;
    run_once(run.family, run.seed, counts);
    EXPECT_THAT(
        counts.missing_datagrams,
        ::testing::Not(::testing::Contains(::testing::AllOf(::testing::Ge(run.first), ::testing::Le(run.last)))))
        << run.family.name << " " << run.seed;
  }
}

// A run that once lost a datagram that another member had, once the group's thread starved: the member sent from lost
// it, and its next held only a table, which shares no PID with it nor with what went out; the member's datagrams went
// out on from there, and the other's copy, which no time placed within the clump that the members handed it over in,
// came too late. That member had all from the table up to its next datagram of the video, which goes on from the
// other's copy, as that one goes on from what went out: it lay in the loss before the table (3045 of seed 11883).
TEST(MergingStarved, SendsWhatFillsALossOfTheMemberSentFromRightBeforeATableAlone) {
  sweep_counts counts;
  run_once(starved_random_loss_on_three(), 11883, counts);
  EXPECT_THAT(counts.missing_datagrams, ::testing::Not(::testing::Contains(3045U)));
}

// A run that once lost what a member that stalled for seconds handed over in time: it had lost a datagram before the
// first of its backlog, which came unplaced at the time it was handed over, and so seemed to lie after a jump back of
// the clock; the member waited behind it while the other went on, and all of its backlog came too late (seed 2612).
TEST(MergingStarved, SendsWhatAMemberThatStalledForSecondsHandsOverInTime) {
  expect_clean_run(long_stall_random_loss_on_three(), 2612);
}

// A run that once lost what a member that stalled for seconds handed over in time: its backlog ended with its copy of
// a datagram that went out from another member, it had lost the one that went out next, and its own next, which no
// mark placed, was taken for a copy of what went out, for its copies came long after they went out (seed 13565).
TEST(MergingStarved, SendsWhatAMemberFarBehindHadRightAfterItsPlaceAndALossOfItsOwn) {
  expect_clean_run(long_stall_random_loss_on_three(), 13565);
}

// Runs that once lost what a member that stalled for seconds handed over in time: its backlog went through gathering,
// and after its copy of a datagram that went out and a loss of its own came one that no mark placed, which its pace
// could time only by the earliest that it had it, long before the last sent. That came from another member, right
// after its own copy of the stalled member's place, losing nothing between, so the backlog's datagram lay after it;
// but the last check judged it by its time, took it for older and let it go (2518 of seed 298, 2567 of seed 331).
TEST(MergingStarved, SendsWhatAStalledMemberHandsOverAfterWhatTheSenderWentOnWith) {
  for (const std::uint32_t seed : {298, 331}) expect_clean_run(long_stall_random_loss_on_three_dense(), seed);
}

// Runs that once lost what a live member had in time: it lost the datagrams after its exact known place, and the output
// went on from there with a stalled member's backlog, held by its pace, which passed over a loss of its own. The live
// member's next, which no mark placed, goes on by its counters from neither, and was taken for one that lay in what was
// passed over; but its own next, which it had right after it, losing nothing, came in the stalled member's order after
// the last sent, so the last sent cannot lie between the two (2830 of seed 1065, 2481 of 33463, 2672 to 2675 of 41762).
TEST(MergingStarved, SendsAMembersFirstPastItsLossWhereItsNextFollowsTheLastSentAtAnother) {
  for (const std::uint32_t seed : {1065, 33463, 41762}) expect_clean_run(long_stall_random_loss_on_three_dense(), seed);
}

// Runs that once lost what a member that stalled for seconds handed over in time, of the same shape, but where the
// member that sent had lost something between its copy of the stalled member's place and the last sent, so that the
// orders could not tell; the last check judged the backlog's datagram by the earliest that its member could have had
// it, though it may have come as late as it was handed over (2608 of seed 22966, 2449 of 24510, 2745 of 24587, 2779
// of 25079).
TEST(MergingStarved, SendsWhatAStalledMemberHandsOverByTheLatestItCanHaveCome) {
  for (const std::uint32_t seed : {22966, 24510, 24587, 25079})
    expect_clean_run(long_stall_random_loss_on_three_dense(), seed);
}

// Runs that once lost what a stalled member and another had in time: the group's thread had starved too, the member
// sent from had stuffing right after the last sent, and a stalled member's datagram, placed by its PCR no farther on
// than that, was overdue. The member's own order was taken to put its backlog in front, and the two went to
// stitching, which took the stalled member's copies while nothing showed its place yet: the last check dropped them
// as unproven, and the other's copies went as sent (2516 of seed 26273 of the denser stream, 1554 to 1558 of seed
// 25578). The placed datagram now goes as it is, and its marks place its member.
TEST(MergingStarved, SendsAStalledMembersPlacedDatagramAsItIsRightAfterTheLastSent) {
  expect_clean_run(long_stall_random_loss_on_three_dense(), 26273);
  expect_clean_run(long_stall_random_loss_on_three(), 25578);
}

// Runs that once lost what a live member had in time and the other live one lost: a stitching put it in its place but
// held it back, with what followed, at a loss that both streaks shared, for the stalled member; stitched again when
// due, the streaks began right after what had gone out meanwhile and no longer told how the two shares went together,
// and one was kept (2089 of seed 24032, 1863 of 27714; 2088 and 2091 of seed 22910 of the denser stream, 3121 and
// 3123 of 23020).
TEST(MergingStarved, SendsWhatWaitedForAStalledMemberInTheOrderThatItWasStitchedIn) {
  for (const std::uint32_t seed : {24032, 27714}) expect_clean_run(long_stall_random_loss_on_three(), seed);
  for (const std::uint32_t seed : {22910, 23020}) expect_clean_run(long_stall_random_loss_on_three_dense(), seed);
}

// A run that once lost what a member that stalled for seconds handed over in time, where the live member had lost a
// datagram of the video and then the next three: the counters tied the backlog's two datagrams right after the live
// member's after its first loss, a seam that was doubted, as they could as well have lain inside that loss with a
// counter that came round; but the live member had the datagrams on either side of it too close together to hold them
// and the packets that such a counter needs (1693, 1701 and 1702 of seed 25727).
TEST(MergingStarved, SendsWhatTheCountersTieRightAfterALiveMembersLossWhereItsPaceLeavesNoRoomInside) {
  expect_clean_run(long_stall_random_loss_on_three(), 25727);
}

// A run that once lost what a member that stalled for seconds handed over in time: its datagram after a loss of what
// the others sent went out as its own, and it lost the next; stuffing of its own followed, which goes out unread, and
// then its datagram, which no mark placed, past that loss: it lies after its own last sent, but the last check took
// it for unproven, as it did not come right after its place (1599 of seed 24468).
TEST(MergingStarved, SendsAStalledMembersNextPastItsLossAndStuffingAfterItsOwnLastSent) {
  expect_clean_run(long_stall_random_loss_on_three(), 24468);
}

// A run that once lost a datagram that one member alone had in time: two members each lost what only the other had,
// between datagrams that both held, and nothing told the order of the two shares, so stitching kept one member's and
// dropped the other's (in 538 three against one: 3082; also 888 of 23126, 2301 of 24051, and of the denser kind 3080
// of 24051 and 1915 and 1920 of 24079). The counters of each dropped go on from the kept member's datagram right
// before that member's one loss there, and its next goes on from it.
TEST(MergingStarved, SendsADatagramThatTheCountersPutIntoTheOneLossOfAnotherMember) {
  for (const std::uint32_t seed : {538, 23126, 24051}) expect_clean_run(long_stall_random_loss_on_three(), seed);
  for (const std::uint32_t seed : {24051, 24079}) expect_clean_run(long_stall_random_loss_on_three_dense(), seed);
}

// Runs that once lost what a stalled member far behind and a live one both had in time, which the third lost: the
// stitched order took the stalled member's copy, which nothing placed yet, and the last check dropped it (3209 of
// seed 23153, 3042 of 24182). The live member's copy goes out in its place; but only where the stalled one drops, for
// where its own copy goes out, it shows its place, and what only it has after that passes (as in seed 10 of the
// sparser stream, which lost 2877 where the live copies always went out).
TEST(MergingStarved, SendsALiveMembersCopyWhereAStalledMembersCopyOfTheSameDrops) {
  for (const std::uint32_t seed : {23153, 24182}) expect_clean_run(long_stall_random_loss_on_three_dense(), seed);
  expect_clean_run(long_stall_random_loss_on_three(), 10);
}

// The runs behind a loop that once sent a datagram after a later one: the member ahead lost a burst and went on with a
// datagram that no mark placed, whose bytes had gone out a round before, while the member whose path slowed down
// brought the burst; its first datagram of it dropped, but the next, one more than the output had gone on by since its
// known place, went out after the later one (as in 617); or the member ahead went on from the burst with datagrams
// that no mark placed, and each of the slower member's datagrams of the burst, whose marks lie after the last placed
// one sent, was offered in turn: the first dropped as one whose member had later bytes that went out, and the later
// ones had to drop as the next of it (as in 1474 of a 5 s loop). Or the slower member's first datagrams of the burst
// dropped as ones whose member had later bytes that went out, the level let go of the next as lying before the last
// sent, by when it came, and the one after that went out after the later ones (as in 5590 and 7823). Or the member
// ahead lost the beginning of a round with a burst, and the datagram that no mark placed, with which it went on, was
// taken for a late copy, for its bytes had gone out a round before, after the output's clock last went back: nothing
// noted that the output passed over the burst, and the slower member's first placed datagram of it, marked in the new
// round, went out after the later ones (as in 7515). Or the member ahead lost a burst and went on with datagrams that
// no mark placed, its next PCR still too young to be taken with them, while the slower member's copies of the burst
// came within the spread of copies of those by their time; the other's count from the slower one's known place left
// out its own loss, so the slower one's second datagram past that place passed (as in 21009). And runs that lost the
// table right after the loop came round (1, 6, 11, 86, 126 and 30523), or what two members had after their copies of
// a datagram sent, taken by a counter that came round for what lies before the next one sent (27788), or one of two
// datagrams that two members lost in turn, which the round before had right after each other (as in 280, 334, 392,
// 27660 and 31989): what now sends them must send nothing twice or out of order there, nor where a stronger sign
// opened such a run against the order that the round before had (33215 and 33960).
INSTANTIATE_TEST_SUITE_P(
    MergingLoops, MergingRunsThatOnceFailed,
    ::testing::Values(
        runs_that_once_failed{holding_everything(behind_a_loop("growing_delay_loop_2_s", lag::growing, 2000, 300)),
                              {617, 5590, 7515, 7823, 21009}},
        runs_that_once_failed{holding_everything(behind_a_loop("growing_delay_loop_5_s", lag::growing, 5000, 300)),
                              {1474, 32470}},
        // The rest of a streak taken alone went back to its member wherever another handed over, though nothing of it
        // waited past a loss of its own (32698, and 32470 above).
        runs_that_once_failed{
            holding_everything(behind_a_loop("growing_delay_loop_2_s_latency_1000", lag::growing, 2000, 1000)),
            {32698}},
        runs_that_once_failed{loop_2_s_random_loss_over_tables(),
                              {1,     6,     11,    86,    126,   280,   334,   379,   392,   458,   611,   668,
                               811,   865,   926,   1144,  1630,  1728,  27660, 27680, 27788, 28166, 29049, 29173,
                               29262, 29296, 29574, 30523, 30817, 31029, 31245, 31322, 31458, 31562, 31796, 31989,
                               33215, 33340, 33617, 33627, 33661, 33703, 33960, 33996, 34047, 34317, 34680}}),
    family_of);

// A member that catches up, whose stale datagrams and stuffing after another member's unmarked streak the level
// offered in turn, and whose copy of the next datagram due was dropped too (as in 5775); or a member whose path slows
// down past the latency, whose datagrams of a burst that the other lost came after the other's later ones went out,
// while the other went on with datagrams that no mark placed: the first dropped as counted behind the last sent, and
// the ones after it, which its marks could not place against that, as the next of it (as in 1858 over null packets;
// in 4709 the first dropped as met before the last sent, and its next went out after the other's later ones).
INSTANTIATE_TEST_SUITE_P(MergingLateMembers, MergingRunsThatOnceFailed,
                         ::testing::Values(runs_that_once_failed{catches_up(), {5775}},
                                           runs_that_once_failed{growing_delay_over_nulls(), {1858, 4709}}),
                         family_of);

// Runs over filler data that once sent a datagram twice: a member handed over again, right after a datagram that
// told a place, filler whose counters went on from that one by chance, while another member went on from there with
// a datagram that tells a place (as in 28 and 38 of two, and 37 of three); or the filler handed over again had the
// very bytes of the datagram due next, and was counted as the one it was handed over for (as in 6 of three); or a
// datagram handed over again, out of its place by its counters or breaking them, whose bytes came round to its member
// in their place before it was offered (as in 106 and 149); or filler handed over again right after the last sent,
// with that one's counters (as in 119); or video handed over again, its counters going on by chance, while the other
// members lost the stretch about it (as in 310 and 381, and 52 over null packets), or so the program's sound, whose PID
// carries no clock (as in 677, and 327 over null packets); or filler handed over again, its counters going on by
// chance, where the other members went on with stuffing alone (as in 200, and 96 of three); or filler handed over
// again, breaking the video's counters, with sound after it, so that only the video after that showed it out of its
// place (as in 645); or a datagram that the output had passed over, handed over again out of its place by its counters,
// so that it went out late (as in 1527 of three, and 1985 over null packets); or a table handed over again after a loss
// of its member, its counter the first of its PID since, so that only the table's next copy broke with it (as in 1832
// and 1911 over null packets and over tables of their own); or filler handed over again with the counters of the
// datagram before it, so that its counters took that one, whose bytes came round in the stream long before, for out of
// its place (as in 2109 and 2227, and 1911 where that one's bytes had come round since); or a table handed over again
// with the counter that its next copy carries, which its member had new, so that only that copy broke with it (as in
// 1654 and 1858 over null packets); or an old copy of a table handed over again where its bytes and counter had come
// round to those of the table's next copy, so that only its spacing from the copy before told it (as in 388, 743, 957,
// 998, 1406, 1907, 2059 and 3424 over tables of their own); or a datagram that carries a PCR alone, handed over again
// after a later one without a mark, its counter unchanged as an adaptation field's is (as in 3074 over tables of
// their own); or filler handed over again with the counters of the datagram due next, right after the last that went
// out, which had gone out from the other member (as in 1845 and 3322); or a datagram handed over again, out of its
// place by its counters, whose first copy the output had passed over and whose bytes came round to its member in their
// place before the copy was offered (as in 4096); or one handed over again, its counters going on by chance, whose
// bytes came round to its member since, while its next broke with it and went on from before it (as in 1483); or filler
// handed over again, its counters going on by chance, where its member's next datagram of its PID, after a few of other
// PIDs, broke with it and went on from before it, with bytes that came to that member for the first time (as in 2791);
// or filler handed over again with the very counters of the datagram before it, its member's copy of the last sent,
// which the other member had sent from its place, so that the counters took that copy for out of its place and the
// filler told nothing (as in 4677); or filler that ends the unit that holds it, handed over again right after a
// datagram of filler with the very same counters, which the other member had lost, so that the counters took the
// genuine one for out of its place and kept the one handed over again (as in 194 and 3235); or a table alone handed
// over again as the first of its PID since its member's loss, with the very bytes of its latest copy before the loss,
// so that neither the counters, taken afresh, nor the table's next copy, due after the output at a latency of 300 ms,
// told it (as in 4144); or a datagram of two tables and stuffing handed over again two datagrams after its tables' last
// copies, its counters going on from those by chance, while the tables' next copies came right after a loss of its
// member, so that neither the counters nor the spacing told it (as in 1006); or a datagram handed over again within a
// loss of its member, its counters going on by chance, where the bytes of the one before it came round to both members
// again before it went out, so that only their earlier copies of those showed the other going on otherwise (as in
// 6648); or filler handed over again right after a datagram of other PIDs, with the very counters of the one before
// that, whose bytes came round in the stream, while the other member had lost both, so that the counters took that one
// for out of its place and kept the filler (as in 5921, 6823 and 7092); or a datagram handed over again within a loss
// of its member, its counters going on by chance, where the other member's next datagram that told a place had bytes
// that came round in the stream, so that the other's going on otherwise was passed over though what followed that one
// came once and in its place (as in 5783); or the programme's table and its map, handed
// over again in one datagram right after the other member's copies of them went out, their counters going on by chance,
// while their next copies, with the same bytes, had come to their member since (as in 6362 over tables of their own);
// or an old copy of a table of its own handed over again nearer its next copy's time than a quarter of the spacing,
// with that copy's very bytes, so that the spacing took it for the copy in its time (as in 7551); or a datagram with a
// PCR handed over again from far back, with its own old marks, which lay behind what went out as after a jump back of
// the clock, while its member's next datagrams went unplaced, their counters broken by it, so that nothing told that
// the member went on from what was sent: the member waited behind it while the other lost a burst, and a later
// datagram of that burst handed over again went out after newer ones (as in 7746); or, after a loss of its member that
// took its counters afresh, the table alone beside stuffing that had gone out last of that table, handed over again
// longer after it than the output holds the bytes of what it sent, and too late in the spacing to tell (as in 7500);
// or, after such a loss, a table alone beside stuffing handed over again from seconds back, an earlier copy than the
// table's last one sent, whose counter the copies sent since had taken on by only a few, while the other member lost
// the stretch about it (as in 10009 of five kinds); or a table's copy handed over again right before a loss of its
// member, whose bytes and counter were those of the table's next copy, which came right after the loss, so that its
// member's next had the same bytes, and what another member had in its place after the datagram before told it (as in
// 11274); or, after such a loss, a table alone beside stuffing handed over again from ten copies back, further than
// the output keeps the copies of it, while the other member lost the stretch about it and its member's copy sixteen
// on, with the same bytes, had come to it since (as in 12190).
// Over filler data: a datagram handed over again right after a table went on by chance from before the datagram ahead
// of the table, which then looked out of its place and dropped, though its member's next went on from it; the copy
// went out instead (as in 10919). Or, of three, a member handed filler over again within a loss of its own, its
// counters going on by chance from its datagram before, with only stuffing between that one and the last sent, which
// another member's copy was; the others went on there with a datagram that tells a place (as in 11429). Or, right
// after the last sent and within a loss of its member that it had yet to see, a null datagram and then video handed
// over again: the null datagram's mark, its member's count of bytes, put it right after the last sent, so that its
// member's streak seemed to go on from that as the other's did, though the video after it broke with the counters of
// what was sent, and went out in place of the other's datagrams (as in 4322).
// One of three lost datagrams instead: one with a PCR handed over again moved its member's count of the datagrams after
// it back to its own place, so that they looked sent already (as in 463). Or, over filler data, the datagram whose
// PCR stands alone in an adaptation field, among null packets, handed over again a round of the content on, right
// where the stream has the same datagram with its next PCR: its counters went on, the filler before it had the same
// bytes in both rounds, and its PCR, far back, made it look like a jump back of the clock, so that it went out and
// the output took what followed for the rest of an earlier round (as in 14705). Or a datagram handed over again within
// the other member's loss, whose bytes the stream carries again past filler a few datagrams on: its counters took it
// for out of its place, but its member's next copy of those bytes seemed to follow it, and it went out (as in 17001).
// Or, at a latency of 300 ms, a datagram with a PCR handed over again half a second on, whose counters its next ones
// went on from: they counted from its old PCR, and all of them waited as behind a jump of the clock, so that the
// member's datagrams after them grew too old to go out, within a loss of the other member (as in 27515).
INSTANTIATE_TEST_SUITE_P(
    MergingReplays, MergingRunsThatOnceFailed,
    ::testing::Values(
        runs_that_once_failed{
            replaying({.name = "replays_filler", .clip = "filler.ts", .delays_ms = {0, 20}}),
            {28,   38,   106,  119,  149,  194,  200,  310,  381,  645,  677,  1483,  1845,  1911,  2109,  2227, 2791,
             3235, 3322, 4096, 4322, 4677, 5783, 5921, 6648, 6823, 7092, 8853, 10009, 10919, 14705, 17001, 21434}},
        runs_that_once_failed{replaying({.name = "replays_three_filler",
                                         .clip = "filler.ts",
                                         .delays_ms = {0, 20, 40},
                                         .loss = losses::bursts_one_path_at_a_time}),
                              {6, 37, 96, 11429}},
        runs_that_once_failed{holding_everything(replaying({.name = "replays_three_dense",
                                                            .delays_ms = {0, 20, 40},
                                                            .jitter_ms = 5,
                                                            .loss = losses::bursts_one_path_at_a_time})),
                              {463, 1527}},
        runs_that_once_failed{replaying({.name = "replays_nulls_bursts_in_turn", .clip = "nulls.ts"}),
                              {52, 327, 1654, 1832, 1858, 1911, 1985, 10009, 13829}},
        runs_that_once_failed{replays_nulls_held_after_loss(), {10009, 13829, 27281, 27746}},
        runs_that_once_failed{
            replaying(
                {.name = "replays_over_tables", .clip = "nulls.ts", .delays_ms = {0, 20}, .tables_of_their_own = true}),
            {388, 743, 957, 998, 1406, 1832, 1907, 1911, 2059, 3074, 3424, 6362, 7551, 9079, 10009, 11274, 12190, 13564,
             13829}},
        runs_that_once_failed{replaying({.name = "replays_dense_latency_300", .latency_ms = 300, .delays_ms = {0, 20}}),
                              {4144, 7500, 27515}},
        runs_that_once_failed{replaying({.name = "replays_dense_bursts_in_turn", .delays_ms = {0, 20}}),
                              {1006, 7746, 10009, 23582}}),
    family_of);

// Runs of two members that lose nothing, which once lost a datagram: a video datagram handed over again, its counters
// going on by chance, took the mark of the stream's next one, which its member then brought unmarked; the guard
// dropped the one handed over again, but the level had counted that mark as sent, and cleared the other member's copy
// of the next one as sent too (as in 302, 314 and 350), or brought the next one with a mark of its own, one place on,
// as that one carries other PIDs, so that the two members offered other bytes at the places after the copy (as in 618
// and 1138). Or, over null packets, a table that recurs byte for byte went
// out right after another whose bytes the other member had handed over again soon after: that copy came about when
// the one in its place did, and what followed it there was taken for that member's next in the stream, so the table
// looked handed over again and dropped (as in 2031 and 2391). Or a datagram with a PCR handed over again, whose
// counters went on by chance, moved its member's count of the datagrams after it back to its own place, so that they
// looked sent already (as in 2764). Or a datagram with a PCR from far back, handed over again at the front of the
// queue of the member sent from, passed for the first after a jump back of the clock, and the level waited on it and
// went on with the other member, whose next table, which recurs byte for byte, then looked handed over again (as in
// 4518); or, so held, its counters having gone on by chance, it was taken for what that member delivered next in the
// stream, though the other's next table, which recurs too, came right after it there (as in 6272). Or a datagram with a
// PCR handed over again after the stuffing that followed it, with stuffing after it too: the two datagrams of stuffing
// had the same bytes, which took the copy for the start of a loop, and its member's next datagrams counted from its
// PCR, so that they looked sent already (as in 38640). Or a table's datagram that recurs byte for byte, handed over
// again right after its copy in its place with a datagram of video between: its counters went on from before that
// copy, as a copy's do, which took that copy for out of its place; it dropped at the last check, and the one handed
// over again before it (as in 45064).
TEST(MergingReplays, LosesNothingWhereOneMemberHandsOverAgain) {
  const sweep_family dense =
      holding_everything(replaying({.name = "replays_dense", .delays_ms = {0, 20}, .loss = losses::none}));
  const sweep_family nulls =
      holding_everything(replaying({.name = "replays_nulls", .clip = "nulls.ts", .loss = losses::none}));
  const struct {
    const sweep_family& family;
    std::uint32_t seed;
  } runs[] = {{dense, 302},  {dense, 314},  {dense, 350},  {dense, 618},  {dense, 1138},  {nulls, 2031},
              {nulls, 2391}, {dense, 2764}, {nulls, 4518}, {nulls, 6272}, {dense, 38640}, {nulls, 45064}};
  for (const auto& [family, seed] : runs) expect_clean_run(family, seed);
}

// Over tables of their own, a member hands over again a table's datagram with the very bytes and counters of its one
// right before it, but for null packets or other PIDs: one of the two is the copy, and nothing its member delivered
// tells which. The later is taken for it, as the one in its place mostly comes first (as in 32876); but where the
// earlier was itself an old copy of a round before, which the last check dropped by what went out, the later is the
// one in its place and goes out (as in 33440).
TEST(MergingReplays, SendsOneOfTwoDatagramsWithTheSameBytesSideBySide) {
  const sweep_family tables = holding_everything(replaying(
      {.name = "replays_over_tables", .clip = "nulls.ts", .delays_ms = {0, 20}, .tables_of_their_own = true}));
  for (const std::uint32_t seed : {32876U, 33440U}) expect_clean_run(tables, seed);
}

// Of two members, the one 20 ms behind had alone a stretch of video that the other lost, and right after it handed
// over again the datagram of sound that had gone out from it just before the stretch. The copy's counters went on
// from before its own datagram that went out, and the next of that PID went on from either alike, so nothing told it
// was out of its place. Stitching found it in that member's streak, and took all before it for sent; but a member
// delivers each datagram once, and what it had after its own datagram that went out has not gone out (as in 1113, at
// latencies of 1000 and 300 ms).
TEST(MergingReplays, WhatAMemberHadBetweenItsDatagramSentAndItsCopyOfThatOneGoesOut) {
  for (const sweep_family& family :
       {replaying({.name = "replays_dense_bursts_in_turn", .delays_ms = {0, 20}}),
        replaying({.name = "replays_dense_latency_300", .latency_ms = 300, .delays_ms = {0, 20}})})
    expect_clean_run(family, 1113);
}

// Filler data in datagrams of `cut` pieces, two members (6 ms apart unless `delays_ms` says otherwise) losing bursts,
// each holding what follows its own loss for 200 ms as a RIST member does. Sent at `bitrate`, or else at the rate
// that keeps the clip's 4 Mbit/s, whatever the pieces.
sweep_family filler_in_pieces(const char* name, std::vector<std::size_t> cut, std::int64_t bitrate = 0,
                              std::vector<std::int64_t> delays_ms = {17, 11},
                              losses loss = losses::bursts_one_path_at_a_time) {
  if (bitrate == 0) {
    std::size_t packets = 0;
    for (const std::size_t piece : cut) packets += piece;
    constexpr double seven_at_the_clip_rate = 7.0 * clip_bitrate;
    bitrate = static_cast<std::int64_t>(seven_at_the_clip_rate * static_cast<double>(cut.size()) /
                                        static_cast<double>(packets));
  }
  return {.name = name,
          .clip = "filler.ts",
          .bitrate = bitrate,
          .delays_ms = std::move(delays_ms),
          .jitter_ms = 5,
          .loss = loss,
          .longest_burst = 130,
          .shortest_gap = 40,
          .longest_gap = 660,
          .duration_ms = 8'000,
          .cut = std::move(cut),
          .holds_after_loss_ms = 200};
}

// Filler data cut at random as a sender does, every path losing a tenth of it at random. Only bursts are held after.
sweep_family random_loss_on_filler_in_pieces(const char* name, std::vector<std::int64_t> delays_ms,
                                             std::int64_t bitrate = 8'000'000) {
  sweep_family family =
      filler_in_pieces(name, cut_as_a_sender_does(8000), bitrate, std::move(delays_ms), losses::random_on_every_path);
  family.loss_rate = 0.1;
  family.checks = held_to::nothing_doubled_or_out_of_order;
  return family;
}

// The same at the rate that keeps the clip's 4 Mbit/s, the pieces evenly spaced whatever their size: the stream then
// runs up to some 75 ms behind its PCRs and 40 ms ahead of them over seconds, on every path alike. Were the members'
// paces to take that lag for a hold, the members, which lose different PCRs, would hold at different times, their
// times of one datagram would lie a hold apart, and their copies of filler, which no mark places, would go out twice.
INSTANTIATE_TEST_SUITE_P(
    MergingFillerInPiecesAtTheClipRate, MergingSweepFamily,
    ::testing::Values(random_loss_on_filler_in_pieces("random_loss_on_three_at_the_clip_rate", {0, 10, 25}, 0),
                      random_loss_on_filler_in_pieces("random_loss_on_two_at_the_clip_rate", {17, 11}, 0)),
    [](const auto& info) { return std::string(info.param.name); });

// Runs over filler data in pieces that once sent a datagram twice or after a later one: the member that held what
// followed its loss handed it over by a pace that put it rounds before the other member's copies of the same bytes,
// which the level then matched with it, and sent it before what the other had. Or, with every path losing at random,
// a member's copy of filler that went out from another came more than filler copies may lie apart after it, and was
// sent again (as in 8); or two members' filler of the same bytes a round apart was taken for unmatched copies of one
// datagram, and what lay between them in the later one's order went out before the earlier (as in 13, 23, 26, 29, 41).
// Or, at the clip's own rate, one member's pace took the stream's drift against its PCRs for a hold before the
// other's did, and their copies of filler lay a hold apart (as in 1, 2, 4); or one member lost what came before and
// after its copy of filler that went out, so nothing placed it, and the paths' jitter put the two copies further apart
// than datagrams of filler may lie to be taken for one (as in 36 of two and 112 of three); or stitching put a member's
// filler after a loss before another's copy of the datagram that it had lost (as in 277 of three); or took one
// member's filler right after a datagram for the same bytes that the other held a few datagrams on, past one that the
// first lacked, and sent that one between the first member's neighbours (as in 1072 of two); or a member's first
// filler after its own loss, with the bytes of the one that went out last from another, came by its own clock a little
// more than filler copies may lie apart after it would have had that one, as its path's jitter put it, and was taken
// for the round after (as in 1152 of two and 2167 of three at the clip's rate); or, where the cuts of the clip's filler
// happened to bring the same bytes round seven datagrams on, took one member's filler for the other's copy of those
// bytes, though each held it right after a datagram of other bytes, and left out the datagrams between (as in 3079
// and 3724 of two); or took a member's filler four datagrams after its own copy of the one that went out last, which
// has the same bytes, for that copy, let go of what lay between, and sent what followed it before another member's
// datagrams between the two (as in 4678 of two); or did so where the member's own copy of the one that went out had
// left its queue already, when stitching sent another member's copy in its place (as in 3456 of two), or where that
// copy had gone out from its own member, which lost nothing between (as in 6675 of two cut at random), or where, its
// own copy taken so, the member had lost a datagram between that copy and the filler, and the filler took along the
// datagram before it, which the member sent from had lost, and came out after the next (as in 16421 of two at the
// clip's rate); or, keeping such filler, took it for another member's next round of the same bytes, though their
// streaks shared no other datagram, and sent all that the later one held before the earlier's (as in 2179 of three
// at the clip's rate); or took a member's filler for another's copy of the same bytes four datagrams before, where
// each had lost its neighbour on one side, though a third member's copy of the first held another neighbour there
// (as in 10524 of three at the clip's rate); or took a member's copy of the filler sent last, its first after a loss
// of its own, for the next round, by its clock counted from a known place that lay eight datagrams of filler back,
// of which it had five (as in 759 of two at the clip's rate), or from its copy of filler right before that loss,
// which a level let go of by its marks, while its clock still counted from its known place, thirteen datagrams back
// within one PCR, whose marks tell no time between them (as in 39182 of two at the clip's rate); or, evening the
// streaks' ends, took a member's last datagram, filler right after a loss of its own, for held by the others, where
// another held its bytes a few datagrams on, past a datagram with a PCR that the first lacked, and the first member's
// streak, ending there, was aligned with its filler at the other's later copy and sent after what lay between (as in
// 13012 of three cut at random); or, where the source switched to a member whose next went on right after its own copy
// of the last sent, took another member's next after its own copy of that one, the same bytes a few milliseconds
// further off than filler copies may lie, for the next round, and sent it again after what followed it (as in 13466 of
// three cut at random); or put a member's filler from before a loss of its own, a copy of one sent two before the last,
// which came a little further off than filler copies may lie and whose counters went on from the last by chance, before
// what another member had right after its copy of the last, losing nothing between, and sent it again (as in 16826
// of three cut at random); or took a member's filler, a few datagrams on from its own copy of the one before the
// last sent, for its copy of the last, which had gone out from the other member right after that one, let go of what
// lay between, and sent its next before the other's datagrams between the two (as in 17963 of two cut at random); or,
// where a member held the same bytes of filler twice, four datagrams apart, the datagrams around both lost, took the
// first for the other member's copy of the second, though its own second came nearer to that copy in time, and sent
// what lay between after it (as in 36159 of two cut at random); or let a member's filler, its first after its exact
// known place past a loss of its own, pass for the next round of a datagram that another member sent two before the
// last, its counters going on from the last by chance and the two members' lateness putting the copies a little
// further apart than one member's copies of filler may lie, and sent it again (as in 36954 of three cut at random).
INSTANTIATE_TEST_SUITE_P(
    MergingFillerInPieces, MergingRunsThatOnceFailed,
    ::testing::Values(
        runs_that_once_failed{random_loss_on_filler_in_pieces("random_loss_on_two", {17, 11}), {8, 23, 29, 1152}},
        runs_that_once_failed{random_loss_on_filler_in_pieces("random_loss_on_three", {0, 10, 25}), {13, 26, 41}},
        runs_that_once_failed{random_loss_on_filler_in_pieces("random_loss_on_two_at_the_clip_rate", {17, 11}, 0),
                              {1, 2, 4, 33, 36, 111, 127, 759, 1072, 3079, 3456, 3724, 4678, 16421, 21173, 39182}},
        runs_that_once_failed{random_loss_on_filler_in_pieces("random_loss_on_three_at_the_clip_rate", {0, 10, 25}, 0),
                              {112, 277, 2167, 2179, 10524}},
        runs_that_once_failed{random_loss_on_filler_in_pieces("random_loss_on_two_cut_at_random_filler", {17, 11}),
                              {131, 6675, 17963, 36159}},
        runs_that_once_failed{random_loss_on_filler_in_pieces("random_loss_on_three_cut_at_random_filler", {0, 10, 25}),
                              {13012, 13466, 16826, 21160, 36954}},
        runs_that_once_failed{
            filler_in_pieces("bursts_in_turn", cut_as_a_sender_does(8000), 0, {17, 11}, losses::bursts_in_turn), {6}},
        runs_that_once_failed{filler_in_pieces("40_ms_apart", cut_as_a_sender_does(8000), 0, {0, 40}), {5}},
        runs_that_once_failed{filler_in_pieces("datagrams_of_1_packet", {1}), {1, 40}},
        runs_that_once_failed{filler_in_pieces("datagrams_of_2_packets", {2}), {38}},
        runs_that_once_failed{filler_in_pieces("datagrams_of_varying_size", {7, 3, 5, 1}), {4}}),
    family_of);

// A run that once lost a datagram that two members had in time: filler came round to the same bytes four datagrams on,
// and a member that had lost the first sighting of them delivered the second within half a round of the others' first.
// It was taken for their copy, though it came after a datagram that they held after theirs; so the second sighting
// that another member held went out on its own, after the datagram that follows it, and dropped as too late (seed 277).
TEST(MergingFillerInPiecesAtTheClipRate, TellsFillerThatComesRoundWithinHalfARoundByTheMembersOrders) {
  expect_clean_run(
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_three_at_the_clip_rate", {0, 10, 25}, 0)),
      277);
}

// A run that once lost a datagram that one member alone had in time: filler came round to the same bytes four
// datagrams on. The first sighting opened that member's streak, and another member, which had lost the first, had
// lost what came right after its second, so nothing of their own told the two apart, and the second was taken for a
// copy of the first: what that member held before it went out before the first, and the first dropped. A third member,
// holding the second right after the same datagram as the other did, held something else after it than the first's
// (seed 10524).
TEST(MergingFillerInPiecesAtTheClipRate, TellsFillerApartByTheNeighbourOfAnotherMembersCopy) {
  expect_clean_run(
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_three_at_the_clip_rate", {0, 10, 25}, 0)),
      10524);
}

// A run that once lost a datagram that one member alone had in time: filler came round to the same bytes five
// datagrams on, and the jitter brought one member's second sighting a millisecond from the other's first, which
// came later than its path's delay. The second, nearer in time, was taken for the other's copy of the first, though
// each member held the same datagram right after its second, losing nothing between; what the other held between its
// two sightings then went out of place and was dropped (seed 32979 of two cut at random: 3444).
TEST(MergingFillerInPiecesAtTheClipRate, TakesNoSightingThatTheOrdersTieToTheNextRoundForTheOthersCopy) {
  expect_clean_run(
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_two_cut_at_random_filler", {17, 11})), 32979);
}

// Runs that once lost what two members had in time: filler came round to the bytes of the datagram that went out last
// four datagrams on, and the members that had not sent it kept what lay between their own copy of it and that next
// round. Stitching then took the next round in one of their streaks for a copy of the one sent, and left out all that
// came before it there.
TEST(MergingFillerInPiecesAtTheClipRate, KeepsWhatFollowsAMembersOwnCopyOfTheFillerSentUpToItsNextRound) {
  const sweep_family three =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_three_at_the_clip_rate", {0, 10, 25}, 0));
  for (const std::uint32_t seed : {402, 686, 756, 799, 1156, 1447, 3007, 4270, 4808, 5359, 5569})
    expect_clean_run(three, seed);
}

// Runs that once lost filler that a member had in time: its copy of the datagram that went out last went by its marks,
// and filler a few datagrams on in its streak had the bytes of the one sent just before that. Stitching took that next
// round for the copy of the one sent, and left out all that came before it in the streak.
TEST(MergingFillerInPiecesAtTheClipRate, KeepsFillerAfterAMembersCopyOfALaterDatagramSentByItsMarks) {
  const sweep_family three =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_three_at_the_clip_rate", {0, 10, 25}, 0));
  for (const std::uint32_t seed : {141, 168, 1002}) expect_clean_run(three, seed);
}

// Runs that once lost filler that one member alone had in time, past a loss of its own: filler came round to the bytes
// of a datagram sent five datagrams before. The member's own copy of that one had left its queue, taken by stitching
// while another member's went out, and stitching, then the last check, which counted from the member's known place as
// though it had lost nothing, took the next round for a copy (seed 166 of three); or that datagram had gone out from
// the member itself, and the release of copies, then the last check, took the next round for it (12375 of two, and
// 12310 of two cut at random). A member delivers in the stream's order, so the filler lies past its own copy whatever
// it lost between.
TEST(MergingFillerInPiecesAtTheClipRate, KeepsFillerAfterAMembersOwnCopyWhateverItLostBetween) {
  const struct {
    sweep_family family;
    std::uint32_t seed;
  } runs[] = {
      {holding_everything(random_loss_on_filler_in_pieces("random_loss_on_three_at_the_clip_rate", {0, 10, 25}, 0)),
       166},
      {holding_everything(random_loss_on_filler_in_pieces("random_loss_on_two_at_the_clip_rate", {17, 11}, 0)), 12375},
      {holding_everything(random_loss_on_filler_in_pieces("random_loss_on_two_cut_at_random_filler", {17, 11})), 12310},
  };
  for (const auto& [family, seed] : runs) expect_clean_run(family, seed);
}

// Runs that once lost filler that its member delivered after copies of what other members sent, which the level let go
// of from its queue: filler tells no place by its bytes, so the last check counted from the member's known place before
// those copies, could not prove that the filler lay past the last sent, and took it for a copy of the same bytes a few
// datagrams before (seeds 670 and 21234 of three at the clip rate; 12185 and 21395 of three cut at random). The level
// knew which datagram sent each copy copied, and tells the last check. Two more runs hold that count to its bounds:
// where the level took a member's next round of filler for its copy of a datagram that the member had lost (27), and
// where the member lost one datagram right after such a copy and then delivered its copy of the last sent (131 of two
// cut at random).
TEST(MergingFillerInPiecesAtTheClipRate, CountsAMembersFillerFromItsCopiesThatALevelLetGoOf) {
  const sweep_family three =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_three_at_the_clip_rate", {0, 10, 25}, 0));
  const sweep_family three_cut =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_three_cut_at_random_filler", {0, 10, 25}));
  const sweep_family two_cut =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_two_cut_at_random_filler", {17, 11}));
  const struct {
    const sweep_family& family;
    std::uint32_t seed;
  } runs[] = {{three, 670}, {three, 21234}, {three, 27}, {three_cut, 12185}, {three_cut, 21395}, {two_cut, 131}};
  for (const auto& [family, seed] : runs) expect_clean_run(family, seed);
}

// Runs that once lost a datagram that one member alone had, after stitching had merged both members' streaks and left
// out that member's copies of what went out from the other. Where the last check never heard of those copies, it placed
// the member before them, and counting from there as though it had lost nothing, took its next filler for a copy of the
// same bytes a few datagrams before (seed 33 of two at the clip rate: 4034 dropped as a copy of 4030). Where the level
// never counted them as the member's copies of what was sent, it took that member's next round of filler for a copy of
// the earlier round, and let go of it with what lay before it in the member's queue (111 of two: 3444; 21160 of three
// cut at random: 4921).
TEST(MergingFillerInPiecesAtTheClipRate, PlacesAMemberByItsCopiesThatStitchingLeftOut) {
  const sweep_family two =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_two_at_the_clip_rate", {17, 11}, 0));
  const sweep_family three_cut =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_three_cut_at_random_filler", {0, 10, 25}));
  const struct {
    const sweep_family& family;
    std::uint32_t seed;
  } runs[] = {{two, 33}, {two, 111}, {three_cut, 21160}};
  for (const auto& [family, seed] : runs) expect_clean_run(family, seed);
}

// Runs that once lost a datagram of video that one member alone had: each member lost a datagram that only the other
// had, between datagrams that both held, and stitching kept one member's share. The counters of the video in the one
// dropped go on from the kept member's last packet of video before its one loss there, and on into its next (4167 of
// seed 23438 of two, with 3951 of 24034 and 4167 of 25110; 3490 of 23661 of three).
TEST(MergingFillerInPiecesAtTheClipRate, SendsADatagramThatTheCountersPutIntoTheOneLossOfAnotherMember) {
  const sweep_family two =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_two_at_the_clip_rate", {17, 11}, 0));
  for (const std::uint32_t seed : {23438, 24034, 25110}) expect_clean_run(two, seed);
  expect_clean_run(
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_three_at_the_clip_rate", {0, 10, 25}, 0)),
      23661);
}

// Runs that once lost datagrams that one member alone had: that member's copy of the last sent had left its queue by
// its marks, and its next filler with the bytes of that one, the next round of them, was taken for another copy of it
// and let go of with what the member had between the two, which the member sent from had lost (seeds 127 and 21173 of
// two at the clip rate: 3447 and 3446).
TEST(MergingFillerInPiecesAtTheClipRate, KeepsFillerAfterAMembersCopyThatItsMarksLetGoOf) {
  const sweep_family two =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_two_at_the_clip_rate", {17, 11}, 0));
  for (const std::uint32_t seed : {127U, 21173U}) expect_clean_run(two, seed);
}

// A run that once lost a burst that one member alone had in time: the other, which had lost it, held what followed
// for 200 ms and handed it over at once, every datagram timed by its pace before the loss, and its filler after a
// datagram that told a place was matched with the same bytes of the first member's burst a round before (seed 3769).
TEST(MergingFillerInPieces, TellsHeldFillerAfterALossFromTheSameBytesARoundBefore) {
  expect_clean_run(filler_in_pieces("datagrams_cut_at_random_filler", cut_as_a_sender_does(8000), 8'000'000), 3769);
}

// Three members 0, 10 and 25 ms apart, each path losing 15 % at random, over `clip`.
sweep_family random_loss_on_three_over(const char* name, const char* clip) {
  return {.name = name,
          .clip = clip,
          .delays_ms = {0, 10, 25},
          .loss = losses::random_on_every_path,
          .loss_rate = 0.15,
          .checks = held_to::nothing_doubled_or_out_of_order};
}

sweep_family two_programmes_random_loss_on_three() {
  return random_loss_on_three_over("two_programmes_random_loss_on_three", "programs.ts");
}

sweep_family random_loss_on_three_filler() {
  return random_loss_on_three_over("random_loss_on_three_filler", "filler.ts");
}

sweep_family pcr_every_100_ms_random_loss_on_three() {
  return random_loss_on_three_over("pcr_every_100_ms_random_loss_on_three", "few_pcrs.ts");
}

// A run over filler data that once sent a datagram after a later one: each of three members lost one or two of the four
// datagrams after the last one sent, and the two members that agree best, merged first, held only one of them each,
// whose counters told against either order; the third held the next one right before what both of those held, and the
// counters told the first member's to go right before that one (as in 10022); or the two merged first held one each, in
// an order that only a guess told, and the third member's copy of one of them, come right before the next, told the
// other not to follow it (as in 42455). Or, where a PCR comes only every 100 ms, the two members merged first had each
// lost the datagram before its next, and nothing but the third member's neighbours told which of the two came first: it
// held the first's next right after a datagram that the second held before its own (as in 10396); or the two merged
// first had both lost a datagram of video and, four on, one that carries the PCR alone, which the third held right
// after it across a loss of its own, the video counter come round over exactly the sixteen packets that it lost, and
// the datagram with the PCR went on by chance into the others' next (as in 38496). Or, over two programmes, the member
// sent from went on from the video to a table, then, after a loss of its own, to a datagram whose video counters broke
// with the last video sent, which ended on the same counter by chance; another member's next datagram of the video,
// which went on from that last one and came before it, went out after it (as in 30822).
INSTANTIATE_TEST_SUITE_P(MergingRandomLoss, MergingRunsThatOnceFailed,
                         ::testing::Values(runs_that_once_failed{random_loss_on_three_filler(), {10022, 42455}},
                                           runs_that_once_failed{pcr_every_100_ms_random_loss_on_three(),
                                                                 {10396, 38496}},
                                           runs_that_once_failed{two_programmes_random_loss_on_three(), {30822}}),
                         family_of);

INSTANTIATE_TEST_SUITE_P(
    Merging, MergingSweepFamily,
    ::testing::Values(
        // Bursts some 1.6 s apart, as far as the tables of this clip come round to the same bytes.
        sweep_family{.name = "both_in_turn_nulls", .clip = "nulls.ts", .shortest_gap = 520, .longest_gap = 640},
        sweep_family{.name = "both_in_turn_dense", .latency_ms = 500, .delays_ms = {0, 30}},
        sweep_family{.name = "three_at_20_mbit_s_with_jitter_10",
                     .clip = "dense_fast.ts",
                     .bitrate = 20'000'000,
                     .delays_ms = {0, 21, 43},
                     .jitter_ms = 10,
                     .loss = losses::bursts_one_path_at_a_time,
                     .longest_gap = 80,
                     .duration_ms = 6'000},
        sweep_family{.name = "two_at_20_mbit_s_with_jitter_10",
                     .clip = "dense_fast.ts",
                     .bitrate = 20'000'000,
                     .delays_ms = {21, 31},
                     .jitter_ms = 10,
                     .loss = losses::bursts_one_path_at_a_time,
                     .longest_gap = 80,
                     .duration_ms = 6'000},
        sweep_family{.name = "three_at_20_mbit_s_with_jitter",
                     .clip = "dense_fast.ts",
                     .bitrate = 20'000'000,
                     .delays_ms = {0, 20, 40},
                     .jitter_ms = 5,
                     .loss = losses::bursts_one_path_at_a_time,
                     .longest_gap = 80,
                     .duration_ms = 6'000},
        // After every loss a member cannot place what it receives until the next PCR. Where every member lost some of
        // a few neighbours, what each holds alone is put in order by its own neighbours and its copies', by what it
        // counts from a datagram that the others hold, by what came right after its member's copy of the last one
        // sent, as the only order that none of these breaks, or by when it came, where that is far enough apart;
        // where none of that tells, it is left out.
        sweep_family{.name = "random_loss_on_three",
                     .delays_ms = {0, 10, 25},
                     .loss = losses::random_on_every_path,
                     .loss_rate = 0.15,
                     .checks = held_to::nothing_doubled_or_out_of_order},
        // As through two Ulvo members: a stream of null packets mostly, which leaves few continuity counters to go by.
        sweep_family{.name = "random_loss_on_two_nulls",
                     .clip = "nulls.ts",
                     .delays_ms = {18, 4},
                     .loss = losses::random_on_every_path,
                     .loss_rate = 0.1,
                     .checks = held_to::nothing_doubled_or_out_of_order},
        random_loss_on_three_filler(),
        // Filler data recurs byte for byte: a datagram of it is a copy of another only where they came at about the
        // same time, and what lies between two rounds of it must not be taken for what was sent.
        sweep_family{.name = "bursts_filler",
                     .clip = "filler.ts",
                     .delays_ms = {0, 20},
                     .loss = losses::bursts_one_path_at_a_time},
        sweep_family{.name = "slower_than_the_latency_300",
                     .latency_ms = 300,
                     .delays_ms = {0, 400},
                     .loss = losses::bursts_on_the_fastest},
        sweep_family{.name = "slower_than_the_latency_500",
                     .latency_ms = 500,
                     .delays_ms = {0, 800},
                     .loss = losses::bursts_on_the_fastest},
        sweep_family{.name = "loop_2_s_latency_300",
                     .latency_ms = 300,
                     .delays_ms = {0, 20},
                     .loop_ms = 2000,
                     .duration_ms = 12'000},
        sweep_family{.name = "loop_2_s_latency_1000", .delays_ms = {0, 20}, .loop_ms = 2000, .duration_ms = 12'000},
        sweep_family{.name = "loop_2_s_started_late",
                     .delays_ms = {0, 20},
                     .loop_ms = 2000,
                     .duration_ms = 12'000,
                     .stream_starts_late = true},
        sweep_family{.name = "loop_5_s_latency_300",
                     .latency_ms = 300,
                     .delays_ms = {0, 20},
                     .loop_ms = 5000,
                     .duration_ms = 12'000},
        sweep_family{.name = "loop_5_s_latency_1000", .delays_ms = {0, 20}, .loop_ms = 5000, .duration_ms = 12'000},
        loop_2_s_random_loss_over_tables(),
        sweep_family{.name = "silent_member_nulls",
                     .clip = "nulls.ts",
                     .delays_ms = {30, 25},
                     .loss = losses::silence_then_bursts_on_another},
        sweep_family{
            .name = "65_ms_apart", .latency_ms = 500, .delays_ms = {0, 65}, .loss = losses::bursts_one_path_at_a_time},
        // A member falls behind by more than the latency, while the others lose bursts: what it delivers then is
        // late, and much of it went out from the others long before. It counts as delivered at its own pace, so the
        // level knows a stall's backlog and a slowed path's copies for late copies, not for what follows a jump back
        // of the clock. After a stall or a slowdown nothing that came in time goes missing.
        stall_over_nulls(), stall_in_a_dense_stream(),
        sweep_family{.name = "stall_three_at_20_mbit_s",
                     .clip = "dense_fast.ts",
                     .bitrate = 20'000'000,
                     .delays_ms = {0, 20, 40},
                     .jitter_ms = 5,
                     .loss = losses::bursts_beside_the_lagging,
                     .longest_gap = 80,
                     .duration_ms = 8'000,
                     .lagging = lag::stall},
        stall_in_a_loop_2_s(), stall_over_filler(),
        // A member's thread starves for seconds (with three, the next one's too, while the first is still held), and
        // the member then hands over all it held: what it alone had is far too late, and must not go out after later
        // datagrams, nor what the others sent again.
        long_stall_random_loss_on_three(),
        starving_for_seconds({.name = "long_stall_bursts_on_three",
                              .clip = "long.ts",
                              .bitrate = 2'000'000,
                              .delays_ms = {0, 20, 40},
                              .jitter_ms = 5,
                              .loss = losses::bursts_one_path_at_a_time,
                              .longest_gap = 80,
                              .duration_ms = 20'000}),
        long_stall_random_loss_on_three_dense(), growing_delay_over_filler(), growing_delay_over_nulls(),
        sweep_family{.name = "growing_delay_three_dense",
                     .delays_ms = {0, 20, 40},
                     .jitter_ms = 5,
                     .loss = losses::bursts_beside_the_lagging,
                     .lagging = lag::growing},
        // A member falls behind a looping stream: once the loop has started again, what it still hands over of the
        // round before lies after what went out by its marks, but is older.
        holding_everything(behind_a_loop("growing_delay_loop_5_s", lag::growing, 5000, 300)),
        holding_everything(behind_a_loop("growing_delay_loop_5_s_latency_1000", lag::growing, 5000, 1000)),
        holding_everything(behind_a_loop("growing_delay_loop_5_s_three", lag::growing, 5000, 300, {0, 20, 40})),
        // Here its lateness grows past half of the loop (at latency 1000, past all of it), where by content alone it
        // looks as far ahead as the rest of the loop: the level follows its lateness from what it measured before.
        holding_everything(behind_a_loop("growing_delay_loop_2_s", lag::growing, 2000, 300)),
        holding_everything(behind_a_loop("growing_delay_loop_2_s_latency_1000", lag::growing, 2000, 1000)),
        holding_everything(behind_a_loop("stall_loop_5_s", lag::stall, 5000, 300)),
        holding_everything(behind_a_loop("stall_loop_5_s_latency_1000", lag::stall, 5000, 1000)),
        holding_everything(behind_a_loop("stall_loop_5_s_three", lag::stall, 5000, 1000, {0, 20, 40})),
        // The source falls behind: every path slows down alike, by up to twice the latency and 3 s more. Each member's
        // pace then holds its packets alike, which makes none of them late: the level still waits a latency for the
        // slower members' copies, and takes from them what the others lost.
        sweep_family{.name = "source_falls_behind",
                     .delays_ms = {0, 20},
                     .loss = losses::bursts_one_path_at_a_time,
                     .lagging = lag::source},
        sweep_family{.name = "source_falls_behind_three",
                     .delays_ms = {0, 20, 40},
                     .jitter_ms = 5,
                     .loss = losses::bursts_one_path_at_a_time,
                     .lagging = lag::source},
        // Other latencies, and members further apart.
        sweep_family{.name = "latency_2000", .latency_ms = 2000, .delays_ms = {0, 30}},
        sweep_family{.name = "latency_500_three_far_apart",
                     .latency_ms = 500,
                     .delays_ms = {0, 120, 250},
                     .loss = losses::bursts_one_path_at_a_time},
        sweep_family{.name = "400_ms_apart", .delays_ms = {0, 400}, .loss = losses::bursts_one_path_at_a_time},
        // Other bitrates.
        sweep_family{.name = "two_at_40_mbit_s",
                     .clip = "dense_40.ts",
                     .bitrate = 40'000'000,
                     .delays_ms = {0, 20},
                     .jitter_ms = 5,
                     .loss = losses::bursts_one_path_at_a_time,
                     .longest_gap = 80,
                     .duration_ms = 8'000},
        sweep_family{.name = "three_at_40_mbit_s",
                     .clip = "dense_40.ts",
                     .bitrate = 40'000'000,
                     .delays_ms = {0, 20, 40},
                     .jitter_ms = 5,
                     .loss = losses::bursts_one_path_at_a_time,
                     .longest_gap = 80,
                     .duration_ms = 8'000},
        sweep_family{.name = "two_at_1_mbit_s", .clip = "dense_slow.ts", .bitrate = 1'000'000, .delays_ms = {0, 20}},
        sweep_family{.name = "three_at_1_mbit_s",
                     .clip = "dense_slow.ts",
                     .bitrate = 1'000'000,
                     .delays_ms = {0, 20, 40},
                     .loss = losses::bursts_one_path_at_a_time},
        // Datagrams of fewer packets, or of a size that changes from one to the next.
        sweep_family{.name = "datagrams_of_4_packets", .bitrate = 7'000'000, .delays_ms = {0, 20}, .cut = {4}},
        sweep_family{.name = "datagrams_of_1_packet", .bitrate = 28'000'000, .delays_ms = {0, 20}, .cut = {1}},
        sweep_family{.name = "datagrams_of_varying_size",
                     .bitrate = 7'000'000,
                     .delays_ms = {0, 20},
                     .loss = losses::bursts_one_path_at_a_time,
                     .cut = {7, 3, 5, 1}},
        // Cut at random as a sender cuts each datagram into RTP packets, over a stream of null packets mostly, where
        // each member holds what follows a loss as a RIST member does: short datagrams of null packets alone recur
        // all through such a stream, and must not be taken for copies of one another. About two pieces to a datagram:
        // a stream of 4 Mbit/s.
        sweep_family{.name = "datagrams_cut_at_random_nulls",
                     .clip = "nulls.ts",
                     .bitrate = 8'000'000,
                     .delays_ms = {17, 11},
                     .jitter_ms = 5,
                     .longest_burst = 130,
                     .shortest_gap = 40,
                     .longest_gap = 660,
                     .cut = cut_as_a_sender_does(4000),
                     .holds_after_loss_ms = 200},
        // The same cut over filler data, where a datagram of filler alone comes round byte for byte far sooner than
        // sixteen datagrams later: what a member held after its loss and hands over at once must not be taken for the
        // other member's copies of the same bytes a round or more before, nor go out before what that one had.
        filler_in_pieces("datagrams_cut_at_random_filler", cut_as_a_sender_does(8000), 8'000'000),
        // The same cut and stream with every path losing a tenth at random, with two members and with three: a
        // member's copy of filler that went out comes within the few milliseconds that copies may lie apart of the
        // next round of the same bytes from another member, and only the members' own orders tell them apart.
        random_loss_on_filler_in_pieces("random_loss_on_two_cut_at_random_filler", {17, 11}),
        random_loss_on_filler_in_pieces("random_loss_on_three_cut_at_random_filler", {0, 10, 25}),
        // A member joins late, leaves for good, or comes back after a silence longer than the group remembers.
        sweep_family{
            .name = "joins_late", .loss = losses::bursts_beside_the_lagging, .event = member_event::joins_late},
        sweep_family{.name = "joins_late_three",
                     .delays_ms = {0, 20, 40},
                     .jitter_ms = 5,
                     .loss = losses::bursts_beside_the_lagging,
                     .event = member_event::joins_late},
        sweep_family{.name = "leaves_three",
                     .delays_ms = {0, 20, 40},
                     .jitter_ms = 5,
                     .loss = losses::bursts_beside_the_lagging,
                     .event = member_event::leaves},
        long_silence(), long_silence_latency_300(),
        sweep_family{.name = "reconnects_after_long_silence",
                     .clip = "dense_long.ts",
                     .delays_ms = {0, 20},
                     .loss = losses::bursts_beside_the_lagging,
                     .duration_ms = 20'000,
                     .event = member_event::reconnects_after_long_silence},
        // Other loops.
        sweep_family{.name = "loop_1_s_latency_300",
                     .latency_ms = 300,
                     .delays_ms = {0, 20},
                     .loop_ms = 1000,
                     .duration_ms = 12'000},
        // A loop no longer than the latency: the members' queues hold each datagram of it twice, a round apart, with
        // the same PCR. Most of the stream is lost, but nothing comes twice or out of order.
        sweep_family{.name = "loop_1_s_latency_1000",
                     .delays_ms = {0, 20},
                     .loop_ms = 1000,
                     .duration_ms = 12'000,
                     .checks = held_to::nothing_doubled_or_out_of_order},
        sweep_family{.name = "loop_10_s_latency_300",
                     .clip = "dense_long.ts",
                     .latency_ms = 300,
                     .delays_ms = {0, 20},
                     .loop_ms = 10'000,
                     .duration_ms = 20'000},
        sweep_family{.name = "loop_10_s_latency_1000",
                     .clip = "dense_long.ts",
                     .delays_ms = {0, 20},
                     .loop_ms = 10'000,
                     .duration_ms = 20'000},
        sweep_family{.name = "loop_2_s_slower_than_the_latency",
                     .latency_ms = 300,
                     .delays_ms = {0, 400},
                     .loss = losses::bursts_on_the_fastest,
                     .loop_ms = 2000,
                     .duration_ms = 12'000,
                     .checks = held_to::nothing_doubled_or_out_of_order},
        // Other mixes of losses and paths.
        sweep_family{.name = "three_in_turn_filler", .clip = "filler.ts", .delays_ms = {0, 20, 40}},
        sweep_family{.name = "random_loss_on_two_at_20_mbit_s_with_jitter",
                     .clip = "dense_fast.ts",
                     .bitrate = 20'000'000,
                     .delays_ms = {0, 20},
                     .jitter_ms = 5,
                     .loss = losses::random_on_every_path,
                     .loss_rate = 0.1,
                     .duration_ms = 6'000,
                     .checks = held_to::nothing_doubled_or_out_of_order},
        // A path that catches up moves its member's lateness by up to a second in each second, and hands over what
        // it held in a rush.
        catches_up(),
        sweep_family{.name = "catches_up_three",
                     .delays_ms = {0, 20, 40},
                     .jitter_ms = 5,
                     .loss = losses::bursts_beside_the_lagging,
                     .lagging = lag::catches_up},
        // Over tables that come round to the same bytes every 1.6 s, having started late by nearly a round, or a little
        // more: the tables that it holds pair with the others' copies of the next round, or of the round before.
        catches_up_over_tables(),
        // Other shapes of stream.
        sweep_family{.name = "two_programmes", .clip = "programs.ts", .delays_ms = {0, 20}},
        two_programmes_random_loss_on_three(),
        sweep_family{.name = "pcr_every_100_ms", .clip = "few_pcrs.ts", .delays_ms = {0, 20}},
        pcr_every_100_ms_random_loss_on_three(),
        sweep_family{.name = "pcr_jumps_ahead", .delays_ms = {0, 20}, .pcr_jump_ms = 5000},
        sweep_family{.name = "pcr_jumps_back", .delays_ms = {0, 20}, .pcr_jump_ms = -3000},
        sweep_family{
            .name = "pcr_jumps_back_latency_300", .latency_ms = 300, .delays_ms = {0, 20}, .pcr_jump_ms = -3000},
        sweep_family{.name = "rtp_three_with_jitter",
                     .mode = failover_mode::merge_rtp,
                     .in_rtp = true,
                     .latency_ms = 500,
                     .delays_ms = {0, 20, 40},
                     .jitter_ms = 5,
                     .loss = losses::bursts_one_path_at_a_time}),
    [](const auto& info) { return std::string(info.param.name); });

// A run over two programmes that once sent a datagram after a later one: two members' streaks each began with a
// datagram that the other lacked, and both had lost the one between, which the third alone held. The video's counters
// went on from the later into the earlier, by chance a whole round of them, while the last datagram sent carried only
// the other programme's PIDs; the counters of all that had gone out went on into the earlier alone (seed 4015).
TEST(MergingTwoProgrammes, TheStreakThatGoesOnFromWhatWentOutComesFirst) {
  sweep_counts counts;
  run_once(two_programmes_random_loss_on_three(), 4015, counts);
  EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
}

// A run that once lost a datagram that a member had in time: right after a loop started again, the stalled member's
// next datagram went on by chance from the counters before the one before, whose bytes came once; the datagram's own
// bytes had gone out a round before, and it was taken for one handed over again (seed 28).
TEST(MergingBehindALoop, TakesNoDatagramOfTheNextRoundForOneHandedOverAgain) {
  expect_clean_run(holding_everything(behind_a_loop("stall_loop_5_s_latency_1000", lag::stall, 5000, 1000)), 28);
}

// Runs that once lost a datagram that a member had in time. Seed 731 over filler data: the first member lost a burst
// while the second stalled and then handed over all it held at once, far behind; the second's datagrams right after the
// last sent, placed by their marks, were taken for ones it had no proof of, for it held the bytes of the last sent
// twice, filler that comes round a second on, and its order could not tell which copy had gone out. Seed 1072 over a
// loop, the first member's path slowing down: the second lost a burst, and the moment the first had handed over all it
// had, the second's streak after its loss was taken on its own, though it was not due yet, for its queue still began
// with copies of what had gone out long before; what the first handed over next, in time, before that streak, was
// passed over. Seed 1150 in a dense stream: the first member's copy of the last sent came once, but only after that
// went out, for its thread had stalled, so it was not yet its copy of it then; its next two, which the level took from
// it rather than from the second, were dropped as unproven, though its pace told that it had that copy when the last
// sent reached the group. Seed 2179 over filler data: the second member stalled and handed over all it held at once;
// the first had sent filler, which tells no place, from a streak that no mark placed, right after the second's known
// place, and the second's next datagram after its copy of that filler, placed by its marks, was taken for one it had no
// proof of, though both members' orders, losing nothing, counted it after the filler. Seeds 1642 over null packets and
// 1768 over a 5 s loop of three members: the comparison of the members found them different the moment the member that
// stalled came back, and the others were left to one path for a second. Over null packets the stalled member's one copy
// in the window was of a table that comes round every 1.6 s, paired with the other's copy of the next round, which had
// lost the earlier one; over the loop the member that came back held the most copies, and as it had been left out of
// the comparison before, while its history ran dry, nothing told the lateness that its held copies, spread as widely as
// it was held, went with. Seeds 2302 and 2422 over filler data, the first member's path slowing down: the second lost a
// burst, and its first datagram after it had the bytes of the last sent, the first member's, which null packets among
// the filler brought round fifteen datagrams on; the first member's pace had taken its slowing for a hold, so their
// level knew it for no later than the second, and the second's datagram was dropped as its copy, though that one had
// come almost a latency after it. Seed 2883 over a 5 s loop of three members, the first's path slowing down: the third,
// which had sent the last datagram of a round, lost the start of the next, and its first after that loss fitted on the
// last sent by its counters, by chance; the second's, the first of the new round, did not, for the stream had started
// again, and the third was kept as the source for its cleaner history, passing over the second's 22 datagrams that only
// it had. Seeds 2433 and 2541 over a 2 s loop at a latency of 1000 ms, the second member's path slowing down: the first
// lost the end of a round and its next round's first datagram, whose counters broke as the loop began again, took the
// one before it for out of its place; that one had come to the first member two rounds before and not in the last one,
// which it had lost too, and it was taken for one that came once, so the round's first datagram dropped as a replay.
// Seed 5080 over a 1 s loop at a latency of 300 ms: the first member lost the start of a round, and its first after
// that loss went on by chance from the last sent, which the second had sent; the first was taken as the source for its
// cleaner history, though by the marks of the new round its datagram lay 22 after the second's. Seed 5374 over a 2 s
// loop, the first member stalling: the second's own datagram went out last, then the output waited a latency for the
// first's held copies of a burst that the second had lost, and the second's copy of the next round of that burst's
// first datagram, which came just then, was taken for it, so that all it delivered of the round after was dropped as
// sent. Seed 7584 over filler, the first member stalling right after a datagram that went out: the second, which had
// lost a burst, delivered next the same bytes a round of filler later, and since the member that sent the last was the
// earlier of the two, they were dropped as its copy. Seed 16217 over filler, one member's path slowing down: the last
// datagram went out from it, and the other's first after a burst that it lost had the same bytes a round of filler
// later; the stuffing that the other had delivered after its known place, which went out, was counted as a datagram of
// its own between the two, so its clock was never asked, and it dropped as a copy of the last sent. Seed 23581 over
// filler, the second member's path slowing down: the first's datagram right after a burst that it lost had the bytes of
// filler that the second had sent nine datagrams before the last, and came to the first member just as much after the
// last sent as copies may lie apart; that was counted as within their spread, and, since the first had delivered two
// datagrams of filler after its known place before its loss, its clock was not asked, so it dropped as a copy of the
// earlier filler. Seed 28901 over filler, the second member stalling right after a datagram that went out: the first's
// datagram right after a burst that it lost had the bytes of the last sent, a round of filler later; it had delivered
// fewer datagrams of filler after its known place than went out, so its clock was not asked, and it dropped as its copy
// of the last sent, though it came as much later than that copy would have as its loss lasted. Seed 31568 over filler,
// the first member stalling right after a datagram that went out: the second had delivered only null datagrams after
// its known place before a burst that it lost, and the level had let go of them as its copies of the first's, so the
// guard counted them as datagrams of its own, never asked its clock, and dropped its first after the burst, which had
// the bytes of the last sent, as that one's copy. Seed 41624 over filler, the first member's path slowing down: the
// second delivered filler right after its known place, which went out from the first and told no place, lost the rest,
// among it datagrams that told one, and went on with the bytes of the last sent, a round of filler later; the level had
// let go of its copies by their marks, but told the guard nothing, so that its clock was not asked, and it dropped as
// the copy of the last sent; in seed 43269 the same, where its first after the burst had the bytes of filler sent a
// few datagrams before the last. Seed 46007 over filler, the second member's path slowing down: the first lost a burst
// and went on with filler that had the bytes of the last sent, a round on by its clock, but its known place lay 26 ms
// past its PCR, and the last sent 13 ms past a later one, which the marks' time leaves out, so that it came within a
// round of where its copy would have by the PCRs alone, and dropped as that copy. Seed 23888 over a 5 s
// loop, at either latency: the first member stalled for 1.2 s right as a round began, and its pace took the jump back
// of the clock at the first datagram of its backlog for a new start, so that all it held counted as just come; the
// level waited on it while the second, which had lost a burst, went on, and when the second's next came due the first's
// streak, all of the burst, reached nothing that the second held, and was passed over with the end of the burst that
// had come in time.
TEST(MergingWhileAMemberFallsBehind, SendsWhatOnlyOneMemberHadInTime) {
  const struct {
    sweep_family family;
    std::uint32_t seed;
  } runs[] = {
      {stall_over_filler(), 731},
      {holding_everything(behind_a_loop("growing_delay_loop_5_s", lag::growing, 5000, 300)), 1072},
      {stall_in_a_dense_stream(), 1150},
      {stall_over_filler(), 2179},
      {stall_over_nulls(), 1642},
      {holding_everything(behind_a_loop("stall_loop_5_s_three", lag::stall, 5000, 1000, {0, 20, 40})), 1768},
      {growing_delay_over_filler(), 2302},
      {growing_delay_over_filler(), 2422},
      {growing_delay_over_filler(), 16217},
      {growing_delay_over_filler(), 23581},
      {growing_delay_over_filler(), 41624},
      {growing_delay_over_filler(), 43269},
      {growing_delay_over_filler(), 46007},
      {holding_everything(behind_a_loop("growing_delay_loop_5_s_three", lag::growing, 5000, 300, {0, 20, 40})), 2883},
      {holding_everything(behind_a_loop("growing_delay_loop_2_s_latency_1000", lag::growing, 2000, 1000)), 2433},
      {holding_everything(behind_a_loop("growing_delay_loop_2_s_latency_1000", lag::growing, 2000, 1000)), 2541},
      {sweep_family{.name = "loop_1_s_latency_300",
                    .latency_ms = 300,
                    .delays_ms = {0, 20},
                    .loop_ms = 1000,
                    .duration_ms = 12'000},
       5080},
      {stall_in_a_loop_2_s(), 5374},
      {stall_over_filler(), 7584},
      {stall_over_filler(), 28901},
      {stall_over_filler(), 31568},
      {holding_everything(behind_a_loop("stall_loop_5_s", lag::stall, 5000, 300)), 23888},
      {holding_everything(behind_a_loop("stall_loop_5_s_latency_1000", lag::stall, 5000, 1000)), 23888}};
  for (const auto& [family, seed] : runs) expect_clean_run(family, seed);
}

// Runs that once put a datagram after a later one after long stalls: two members each lost the datagram next to the
// other's, after losses of their own, and what they hold after it still shares datagrams, so their streaks are
// aligned. Neither one's count from a datagram both hold tells which of the two comes first, for each counts over a
// loss, and by when they reached the fastest member they lie within the spread of copies. Seed 164 sent the first
// member's 949 after the second's 950: that a counter breaks between the datagram both hold and 949 told only that
// something lay between, which another datagram carrying none of its PIDs, 950, was taken for. In the denser stream,
// seed 200 sent the second's 2725 and 2726 after the third's 2729, which a short stall of its thread had held: each
// share's start went on by the counters from the other share, one of them by chance. Seed 149 sent the third's 1580
// after the second's 1581 and 1582: 1582 goes on into 1580 by a counter that came round, and the two shares were put
// one after the other at that seam, though 1580 goes on from the second's 1579 too, whose next datagram no counter
// ties to it. Seed 129 guards the other side of that: the third's 2754 goes on from 2750 by a counter that runs on
// past three datagrams that carry none of its PID, so that what goes on from a datagram does not by that come right
// after it. Seed 355 sent the first member's 1782 and 1785 before the second's 1779: both had lost 1784, and only the
// time told that 1783 came before 1785, too near to place it; the one other way left, in which 1779 went on from 1785
// by a counter that came round, was taken, though 1779 came well before 1785. Seeds 487 and 653, where the group's own
// thread starved, guard the other side of that: a member's datagrams came in a clump, some milliseconds before the one
// that goes on into them by the counters, and the times alone would tell the right order wrong. Seed 550
// sent the first's 2325 before the second's 2323, both after losses of their own and each the first of its streak, 9 ms
// apart: 2325 went on into 2323 by a counter that came round, while only 2323 went on from the last datagram sent.
// Seed 851 guards the other side of that: the third's 3033 goes on from the last sent 3030 by a PID that the second's
// 3032 carries only in a packet without payload, so that 3032 lies between the two though it does not go on from 3030,
// as over the loss of 3031. Seed 817 sent the third's 2105 after the first's 2106, both having lost 2104: 2106 goes on
// from 2103 by PID 256, which 2105 does not carry, and 2105 breaks from 2103 on PID 257 only over 2104, so that it
// may lie between the two. Where nothing tells, one of the two may be lost. Seed 715 sent 1652 before 1649: each
// carries the video's PID only in a packet with the clock reference alone, which keeps the counter, so the counters
// tied them either way round; the clock references tell. Seeds 758 (1977 before 1975) and 898 of the denser stream
// (2329 before 2327): both members lost the one between, and the later datagram's end went on into the earlier one's
// start by a counter that came round over exactly sixteen packets; the true order has more seams that the counters
// tell. Seed 1335 sent the second's 1254 before the third's 1252, streaks with nothing in common, each the first of its
// streak after a loss of its own and 10 ms apart: 1254 went on into 1252 by a counter that came round, and so was taken
// to come right before it, while only 1252 went on from the last datagram sent. Seed 1339 sent the first's 1063 before
// the third's 1061, both having lost 1060 and 1062: the counters went on from the last sent, 1056, into 1063 by one
// that came round, though the first member had 1056 and lost what came after it, before 1063, and 1061 reached the
// fastest member 9 ms earlier. Seed 1231 sent the first's 1995 and 1996 before the second's 1994: the first had lost
// 1993 and 1994, and its streak was weighed only against what the second still held from before its stall, long since
// sent, behind which its 1994 waited. Seed 1874 of the denser stream sent the second's 2974 before the first's 2968:
// 2968 went on from the second's 2967, which the second held right before 2974 over a loss of its own, and 2974 went
// on into 2968 by a counter that came round, which kept the second's share together across its loss, though 2974 does
// not keep the counter from 2967 to 2968 going and so cannot lie between them.
TEST(MergingAfterLongStalls, StreaksAlignedOverLossesOnBothKeepTheirOrder) {
  const struct {
    sweep_family family;
    std::uint32_t seed;
  } runs[] = {{long_stall_random_loss_on_three(), 164},       {long_stall_random_loss_on_three_dense(), 200},
              {long_stall_random_loss_on_three(), 149},       {long_stall_random_loss_on_three(), 129},
              {long_stall_random_loss_on_three(), 355},       {long_stall_random_loss_on_three(), 550},
              {starved_random_loss_on_three(), 487},          {starved_random_loss_on_three(), 653},
              {long_stall_random_loss_on_three_dense(), 851}, {long_stall_random_loss_on_three(), 715},
              {long_stall_random_loss_on_three(), 758},       {long_stall_random_loss_on_three_dense(), 898},
              {long_stall_random_loss_on_three_dense(), 817}, {long_stall_random_loss_on_three(), 1335},
              {long_stall_random_loss_on_three(), 1339},      {long_stall_random_loss_on_three(), 1231},
              {long_stall_random_loss_on_three_dense(), 1874}};
  for (const auto& [family, seed] : runs) {
    sweep_counts counts;
    run_once(family, seed, counts);
    EXPECT_EQ(counts.out_of_order, 0) << family.name << " " << counts.first_fault;
  }
}

// Runs of the denser stream that once lost what a member whose thread had stalled handed over after a loss of its
// own: no mark placed its datagram, and its pace, which held it, told only the earliest it may have come, hundreds of
// milliseconds before the last sent reached the fastest member. It was taken for one held past its time and dropped,
// though it had come in time (seeds 687, 901, 2002, 2120, 3055 and 3451).
TEST(MergingAfterLongStalls, SendsWhatAHeldMemberHadInTimeAfterALossOfItsOwn) {
  for (const std::uint32_t seed : {687U, 901U, 2002U, 2120U, 3055U, 3451U})
    expect_clean_run(long_stall_random_loss_on_three_dense(), seed);
}

// Runs that once put a datagram after a later one where a member came back from a long silence in the middle of the
// other's loss: the other held a few datagrams before its loss, and the one coming back began with datagrams that the
// other had lost. Its first went on from the last datagram sent by a counter that came round, and the other's fourth,
// which had three of its own before it, did not, so the comeback's datagrams were put before it (seeds 1128 and
// 1161). That a streak's later datagram does not go on from the last sent tells nothing against another streak.
TEST(MergingAfterALongSilence, AMemberThatComesBackAmidTheOthersLossKeepsTheOrder) {
  sweep_counts counts;
  for (const std::uint32_t seed : {1128U, 1161U}) run_once(long_silence_latency_300(), seed, counts);
  EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
}

// A run that once lost what the member that stayed had after its own loss, where the other came back from a long
// silence a few datagrams on: neither streak's first datagram went on from the last sent, and the two came too close
// together to place by time. But the one coming back lost nothing from its first datagram up to one that both held,
// so it held every datagram between, and the other's, which lay before that one and were none of them, lay before
// them all (seed 7450).
TEST(MergingAfterALongSilence, KeepsWhatTheOtherHadBeforeTheComebacksUnbrokenRun) {
  expect_clean_run(long_silence_latency_300(), 7450);
}

// Runs a seed of the family over its own paths, each losing only what is given for its member.
sweep_counts run_losing_only(const sweep_family& family, std::uint32_t seed,
                             const std::vector<std::set<std::size_t>>& lost) {
  std::vector<member_path> paths = paths_of(family, seed, index_at(family.duration_ms, family.bitrate));
  for (std::size_t member = 0; member < paths.size(); ++member) paths[member].lost = lost.at(member);
  sweep_counts counts;
  run_once(family, seed, counts, paths);
  return counts;
}

// Three members of the looping stream with tables of their own, each losing only what the run that found it lost
// around the place (27788): the third member sent two datagrams in a row of its own, the second right after its copy
// of the first; the first two members had that first one, lost the second, and went on with two more that the third
// lost. The counters of one of those two and of the first two members' next after a loss of their own tied them round
// the second one sent, as one in sixteen does by chance, which took the two for datagrams that lie before it, passed
// over. But they came to their members after those members' copies of the first one sent, and nothing lies between
// that one and the second in the stream: they lie after it.
TEST(MergingLoops, WhatAMemberHadAfterItsCopyOfADatagramSentLiesPastTheOneSentRightAfterIt) {
  const std::vector<std::set<std::size_t>> lost = {
      {3150, 3157, 3160, 3164}, {3157, 3162, 3166}, {3150, 3158, 3159, 3166}};
  const sweep_counts counts = run_losing_only(loop_2_s_random_loss_over_tables(), 27788, lost);
  EXPECT_EQ(counts.missing, 0) << counts.first_fault;
  EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
}

// Three members of the dense stream, the last two losing some of what the run that found it lost before the place
// (45219), while the first member's thread stalls: the other two share 1993 and then two null datagrams, each after a
// loss of its own, and nothing more up to 2003. The second has 2001 after another loss of its own, the third 1999
// right after the nulls and 2002 after a loss. The video's counter steps exactly sixteen times over 1999 to 2001, so
// it goes on from 2001 into 1999 by coming round, and the times are too near to tell; but 1999 may as well follow the
// nulls that both held, inside the second member's loss before 2001. The counter tells nothing, and 1999 may not go
// out after 2001.
TEST(MergingStarved, ACounterThatPutsADatagramPastAnotherMembersAfterNullDatagramsThatBothHeldTellsNothing) {
  const std::vector<std::set<std::size_t>> lost = {
      {},
      {1812, 1830, 1837, 1850, 1867, 1874, 1888, 1901, 1904, 1910,
       1920, 1940, 1951, 1967, 1980, 1991, 1996, 1999, 2000, 2002},
      {1823, 1844, 1857, 1863, 1880, 1903, 1909, 1925, 1934, 1945, 1971, 1983, 1994, 1995, 1996, 2000, 2001}};
  const sweep_counts counts = run_losing_only(long_stall_random_loss_on_three_dense(), 45219, lost);
  EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
}

// The group's thread starves for seconds while its members go on receiving, and when it wakes, what it holds from each
// member is long overdue. Each case keeps only the losses around the place where the run that found it went wrong:
// - the member sent from hands over its backlog, which no mark places, right after a loss of its own, while another
//   member's datagram, placed by its PCR some 60 ms of the stream past the last sent, is overdue too: that one went
//   first, as the earliest that a mark places, and the member's older datagrams after it, though it had them only a
//   few milliseconds after the last sent;
// - no streak goes on from the last sent but by a counter of the video that came round by chance, after more than a
//   second of the stream, in the streak of the slowest member, whose first datagram it handed over late and unpaced:
//   it went first, and the fastest member's datagrams before it after it, one of them twice. Those reached the fastest
//   member clearly before the slowest member's next datagrams, which its pace puts where their PCRs lie;
// - the member sent from had held its backlog for more than a second, so that the time it had each datagram after the
//   last sent placed it nowhere, while another member's datagram, placed by its PCR, was overdue too: that one went
//   first, and the member's backlog after it, though the member's own PCR that ends that backlog lies before it.
TEST(MergingStarved, WhatCameClearlyBeforeAnOverdueDatagramGoesBeforeIt) {
  const struct {
    const char* name;
    std::uint32_t seed;
    std::vector<std::set<std::size_t>> lost;
  } cases[] = {
      {"the backlog of the member sent from", 20439, {{2839, 2849, 2861}, {2860, 2861}, {2850, 2862}}},
      {"a counter that came round", 20976, {{1661, 2059, 2063, 2066}, {2069, 2192}, {2067, 2070}}},
      {"the end of the backlog of the member sent from", 12273, {{2274, 2288}, {2278, 2279, 2288}, {2280}}},
  };
  for (const sweep_family& family : {starved_random_loss_on_three(), starved_random_loss_on_three_started_late()}) {
    for (const auto& [name, seed, lost] : cases) {
      SCOPED_TRACE(std::string(family.name) + ": " + name);
      const sweep_counts counts = run_losing_only(family, seed, lost);

      EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
      EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
    }
  }
}

// The group's thread and two members' starve. When the group wakes, the member sent from holds, after its loss of the
// datagram right after the last sent, null datagrams and its next of the video, whose counters go on from what was
// sent; another member holds a table after a loss of its own, whose counter goes on too. Handed over in clumps, the
// two reached the fastest member a millisecond apart, and the member sent from went first, though the other's PCRs on
// both sides of the table, eleven datagrams apart, leave room for it only before that next datagram: the table went
// out after it (seed 33375).
TEST(MergingStarved, ATableThatTheClockPutsBeforeTheNextOfTheMemberSentFromGoesBeforeIt) {
  const std::vector<std::set<std::size_t>> lost = {{2361}, {2362}, {2361, 2364}};
  for (const sweep_family& family : {starved_random_loss_on_three(), starved_random_loss_on_three_started_late()}) {
    SCOPED_TRACE(family.name);
    const sweep_counts counts = run_losing_only(family, 33375, lost);

    EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
    EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
  }
}

// The group's thread and one member's starve, while another member hands over in clumps some 100 ms apart. When the
// group wakes, the starved member's backlog, which its pace dates as far back as it can, is nearly due; the other's
// next datagram, which lies before the first of that backlog in the stream, came a few milliseconds after it by the
// pace and is just short of nearly due. Left out as a member too far ahead, its datagrams among the backlog's went out
// after the backlog's later ones, or were dropped as copies. The losses are those of the run that found it around that
// place (26543).
TEST(MergingStarved, AMemberWhoseNextCameWithinWhatAnotherHandsOverIsStitchedWithIt) {
  const std::vector<std::set<std::size_t>> lost = {
      {3121, 3122, 3128, 3131, 3133, 3136}, {3121, 3125, 3132, 3134, 3135, 3136}, {3126, 3130, 3134}};
  for (const sweep_family& family : {starved_random_loss_on_three(), starved_random_loss_on_three_started_late()}) {
    SCOPED_TRACE(family.name);
    const sweep_counts counts = run_losing_only(family, 26543, lost);

    EXPECT_EQ(counts.missing, 0) << counts.first_fault;
    EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
    EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
  }
}

// The member that catches up, more than a second behind at first, had its own copy of the last sent and lost nothing
// since, while the other member lost a burst right after it. By the lateness measured before the rush, that member's
// next came later than the other's first after the burst, but its own order ties that one to the last sent: its
// counters that go on from there came round by no chance, and the burst goes out from it. The other's path loses only
// that burst, as in the run that found it (274).
TEST(MergingCatchingUp, WhatTheMemberThatCatchesUpHadRightAfterTheLastSentGoesOnFromIt) {
  std::set<std::size_t> burst;
  for (std::size_t datagram = 2363; datagram <= 2403; ++datagram) burst.insert(datagram);
  const sweep_counts counts = run_losing_only(catches_up_over_tables(), 274, {{}, burst});

  EXPECT_EQ(counts.missing, 0) << counts.first_fault;
  EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
}

// Filler right after a loss of the fastest member, the last datagram of its streak, has the bytes of one that the
// slowest holds five datagrams on, past a datagram with a PCR that the fastest lost: the streaks' ends are not even
// there, and the fastest member's filler may not go out in the place of the slowest's copy, after what lies between.
// The losses are those of the run that found it around that place; each path's jitter is that run's too.
TEST(MergingStreakEnds, FillerAtTheEndOfAStreakIsNotTakenForTheSameBytesAFewDatagramsOn) {
  const sweep_counts counts =
      run_losing_only(random_loss_on_filler_in_pieces("random_loss_on_three_cut_at_random_filler", {0, 10, 25}), 13012,
                      {{3413, 3423, 3425, 3430, 3439, 3443, 3452},
                       {3409, 3420, 3425, 3438, 3441, 3450, 3453},
                       {3401, 3407, 3419, 3435, 3439, 3440, 3442, 3444}});

  EXPECT_EQ(counts.missing, 0) << counts.first_fault;
  EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
}

// The slowest member lost the two datagrams sent last, and delivered before that loss filler that has the bytes of the
// one sent two before them: its path's jitter put it a little further from the copy that went out than copies may
// lie, and as the datagrams are cut at random, its counters go on from the last sent. The fastest member had the last
// sent and, losing nothing, its next, before which stitching puts that filler: nothing lies between the two, so the
// filler lies before the last sent and goes out no more, nor does the output take the fastest member's next, and what
// follows, for lying behind it. The losses are those of the run that found it around that place; each path's jitter is
// that run's too.
TEST(MergingStreakEnds, FillerThatStitchingPutsBeforeTheNextOfTheLastSentIsNotSentAgain) {
  const sweep_counts counts =
      run_losing_only(random_loss_on_filler_in_pieces("random_loss_on_three_cut_at_random_filler", {0, 10, 25}), 16826,
                      {{4664, 4692, 4693, 4699, 4706, 4710, 4713, 4721, 4724, 4726, 4733},
                       {4660, 4678, 4697, 4705, 4711, 4714, 4717, 4722, 4723, 4740},
                       {4665, 4669, 4672, 4673, 4680, 4682, 4694, 4713, 4718, 4726, 4727, 4736, 4738, 4739}});

  EXPECT_EQ(counts.missing, 0) << counts.first_fault;
  EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
  EXPECT_EQ(counts.copies_dropped, 0U) << counts.first_fault;
}

// Runs that once lost a datagram that one member alone had: the member sent from lost a datagram of filler data, which
// went out from the other, and later filler of its own with the bytes of that one, the next round of them, was taken
// for its copy, and let go of with what the member had between, though the member's own datagram before its loss had
// gone out and nothing lay between that one and the one copied (seeds 123, 228 and 25351 of two cut at random, 53 and
// 78 of three, 266 and 25533 of two at the clip's rate); or stitching, taking the member's streak, cut it at that
// filler for a copy (seeds 63 and 25521 of two at the clip's rate); also where a third member had the datagram that
// went out (seed 23642 of three cut at random, 25127 of three at the clip's rate).
TEST(MergingFillerInPieces, KeepsWhatAMemberHadAfterItsOwnDatagramThatWentOutBeforeTheNextRoundOfFiller) {
  const sweep_family two_cut =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_two_cut_at_random_filler", {17, 11}));
  const sweep_family three_cut =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_three_cut_at_random_filler", {0, 10, 25}));
  const sweep_family two_at_the_clip_rate =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_two_at_the_clip_rate", {17, 11}, 0));
  const sweep_family three_at_the_clip_rate =
      holding_everything(random_loss_on_filler_in_pieces("random_loss_on_three_at_the_clip_rate", {0, 10, 25}, 0));
  const struct {
    const sweep_family& family;
    std::uint32_t seed;
  } runs[] = {{two_cut, 123},
              {two_cut, 228},
              {two_cut, 25351},
              {three_cut, 53},
              {three_cut, 78},
              {two_at_the_clip_rate, 266},
              {two_at_the_clip_rate, 25533},
              {two_at_the_clip_rate, 63},
              {two_at_the_clip_rate, 25521},
              {three_cut, 23642},
              {three_at_the_clip_rate, 25127}};
  for (const auto& [family, seed] : runs) expect_clean_run(family, seed);
}

// The member sent from lost a datagram of filler data, which went out from the other member, and delivered four more
// before filler with the bytes of that one, the next round of them, which the level took for its copy of the one that
// went out, letting go of the four with it: the other member lost the last of them. But the member's own datagram
// before its loss went out, and the one after that came from the other member right after that member's own copy of
// it: nothing lies between the two, so the member's filler, four datagrams past its own that went out, is the next
// round. The losses are those of the run that found it around that place (seed 123: 4920); each path's jitter is that
// run's too.
TEST(MergingFillerInPieces, FillerFourPastAMembersOwnDatagramThatWentOutIsTheNextRound) {
  const sweep_counts counts = run_losing_only(
      random_loss_on_filler_in_pieces("random_loss_on_two_cut_at_random_filler", {17, 11}), 123, {{4916}, {4920}});

  EXPECT_EQ(counts.missing, 0) << counts.first_fault;
  EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
}

// The same where stitching takes the member's filler with its streak: the member sent from lost a datagram, which went
// out from the other member right after that member's own copy of the one before, and its filler four datagrams past
// its own that went out has the bytes of the one it lost. The stitched streak is not cut there for a copy of that one,
// letting go of the three before it, the first of which the other member lost. The losses are those of the run that
// found it around that place (seed 63 of two at the clip's rate: 4031); each path's jitter is that run's too.
TEST(MergingFillerInPiecesAtTheClipRate, AStitchedStreakKeepsWhatItsMemberHadBeforeTheNextRoundOfFiller) {
  const sweep_counts counts = run_losing_only(
      random_loss_on_filler_in_pieces("random_loss_on_two_at_the_clip_rate", {17, 11}, 0), 63, {{4030}, {4031}});

  EXPECT_EQ(counts.missing, 0) << counts.first_fault;
  EXPECT_EQ(counts.doubled, 0) << counts.first_fault;
  EXPECT_EQ(counts.out_of_order, 0) << counts.first_fault;
}

}  // namespace
}  // namespace ulvo::testing
