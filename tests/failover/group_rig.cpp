/*
 * Plays a stream to the members of a failover_group over simulated paths with delay, jitter,
 * stalls and losses, on a clock that moves only in run_for. On each tick play lets feed hand every
 * member what has arrived by now, then run_for runs the group's passes and moves the clock on.
 * What the group sends comes back through on_data_source_new_data. Each datagram carries its index
 * in the stream as its sequence, by which the output is matched to the input.
 */
#include "group_rig.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "failover/packets/datagrams.h"
#include "support/fixtures.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {

const datagram_list& clip_datagrams() { return clip_datagrams("dense.ts"); }

const datagram_list& clip_datagrams(std::string_view name) { return clip_datagrams(name, {}); }

const datagram_list& clip_datagrams(std::string_view name, const std::vector<std::size_t>& packets_per_datagram) {
  static std::map<std::pair<std::string, std::vector<std::size_t>>, datagram_list> cut;
  static std::mutex lock;
  // Held while a clip is cut, so that two threads never cut the same one. The reference returned
  // stays good without the lock: a std::map does not move its entries, and a finished list is not
  // changed again.
  const std::lock_guard guard(lock);
  const std::pair<std::string, std::vector<std::size_t>> key(name, packets_per_datagram);
  if (const auto found = cut.find(key); found != cut.end()) return found->second;
  const byte_vector stream = clip(name);
  datagram_list& datagrams = cut[key];
  const std::size_t seven = datagram_bytes / ts_packet_size;
  for (auto from = stream.begin();;) {
    // The sizes are used in turn: 7 and 3 give datagrams of 7, 3, 7, 3 packets and so on.
    const std::size_t packets =
        packets_per_datagram.empty() ? seven : packets_per_datagram[datagrams.size() % packets_per_datagram.size()];
    const auto bytes = static_cast<std::ptrdiff_t>(packets * ts_packet_size);
    // A rest too short for the next datagram is left out.
    if (stream.end() - from < bytes) break;
    datagrams.emplace_back(from, from + bytes);
    from += bytes;
  }
  return datagrams;
}

datagram_list in_rtp(const datagram_list& datagrams, const rtp_numbering& numbering) {
  datagram_list packets;
  for (std::size_t index = 0; index < datagrams.size(); ++index) {
    // A fixed RTP header of 12 bytes: version 2, payload type 33 for an MPEG transport stream,
    // then number, timestamp and SSRC. The first two are written over below.
    byte_vector& packet = packets.emplace_back(from_hex("8021 0000 00000000 12345678"));
    // Datagrams that share a timestamp take the send time of the first of them: with three to a
    // timestamp, 3, 4 and 5 have the time of 3. The casts below let number and timestamp wrap as
    // RTP does.
    const std::int64_t ticks = send_time_ms(index - index % numbering.packets_per_timestamp) * ticks_90khz_per_ms;
    live_header_write_seq(packet, static_cast<std::uint16_t>(numbering.first_sequence + index));
    live_header_write_timestamp(packet, static_cast<std::uint32_t>(numbering.first_timestamp + ticks));
    packet.insert(packet.end(), datagrams[index].begin(), datagrams[index].end());
  }
  return packets;
}

byte_vector null_datagram() {
  byte_vector datagram(ts_datagram_size);
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_null_packet(packet);
  return datagram;
}

byte_vector filler_datagram(std::uint16_t pid) {
  byte_vector datagram(ts_datagram_size, ts_stuffing_byte);
  // The counter is 0 in every packet, so two fillers of one PID are equal byte for byte.
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_header(packet, 0, pid, false);
  return datagram;
}

std::int64_t send_time_ms(std::size_t index, std::int64_t bitrate) {
  // Multiplied before dividing, so that rounding down happens once and does not add up. At 4
  // Mbit/s the datagrams of 1316 bytes go out at 0, 2, 5 and 7 ms.
  return static_cast<std::int64_t>(index) * datagram_bits * ms_per_second / bitrate;
}

std::size_t index_at(std::int64_t time_ms, std::int64_t bitrate) {
  auto index = static_cast<std::size_t>(datagrams_in(time_ms, bitrate));
  // Moves on to the first datagram sent at or after the time, which is also the number sent before
  // it: at 4 Mbit/s, 5 ms gives 2 and 6 ms gives 3.
  return send_time_ms(index, bitrate) < time_ms ? index + 1 : index;
}

group_rig::group_rig(failover_mode mode, std::int64_t latency_ms, std::int64_t bitrate)
    : latency_ms_(latency_ms), bitrate_(bitrate) {
  const failover_settings settings{.name = "rig", .mode = mode, .latency_ms = latency_ms, .bitrate = 2 * bitrate};
  // The group keeps a pointer to the rig as its handler. Its passes are run by run_for rather than
  // through io_.
  group_ = std::make_shared<failover_group>(settings, static_cast<data_source_data_handler*>(this), io_);
}

compound_stream_candidate& group_rig::join(member_path path) {
  join_later(std::move(path));
  member& joining = members_.back();
  joining.candidate = group_->join(joining.name);
  // The rig holds this candidate only until feed has the member rejoin, which puts another in its
  // place.
  return *joining.candidate;
}

void group_rig::join_later(member_path path) {
  // Members are named a, b, c in the order they are added.
  const group_member name{.channel_name = std::string(1, static_cast<char>('a' + members_.size())),
                          .priority = path.priority};
  const std::uint32_t jitter_seed = path.jitter_seed;
  members_.push_back(member{.path = std::move(path), .name = name, .jitter = std::minstd_rand(jitter_seed)});
}

void group_rig::play(const datagram_list& datagrams) {
  play(datagrams.size(), [&](std::size_t index) -> const byte_vector& { return datagrams[index]; });
}

void group_rig::play(std::size_t count, const datagram_source& datagram_at) {
  std::int64_t longest_delay_ms = 0;
  for (const member& each : members_)
    longest_delay_ms = std::max(longest_delay_ms, each.path.delay_ms + each.path.jitter_ms +
                                                      std::max<std::int64_t>(each.path.longest_growth_ms, 0));
  // Lasts until the slowest path has delivered the last datagram and the latency has passed, and
  // 200 ms more. Time spent in stalls is not included. Send times count from the start of the rig
  // and members keep their position, so a second call goes on where the first ended.
  while (elapsed_ms() < send_time_ms(count, bitrate_) + latency_ms_ + longest_delay_ms + 200) {
    for (member& each : members_) feed(each, count, datagram_at);
    run_for(tick_ms_);
  }
}

std::int64_t group_rig::arrival_ms(member& of) {
  // Worked out once for each datagram and kept until feed takes it. feed asks again on every tick,
  // and each new answer would draw another jitter.
  if (of.next_arrival_ms < 0) {
    const std::int64_t jitter =
        of.path.jitter_ms > 0 ? static_cast<std::int64_t>(of.jitter() % (of.path.jitter_ms + 1)) : 0;
    const std::int64_t sent_ms = send_time_ms(of.next, bitrate_);
    std::int64_t growth_ms = 0;
    if (sent_ms > of.path.growth_from_ms) {
      // The delay grows or shrinks with the time since growth_from_ms, up to a limit of the same
      // sign: at 50 ms per second and a limit of 80, it is 50 after one second and 80 after two.
      growth_ms = (sent_ms - of.path.growth_from_ms) * of.path.growth_ms_per_s / 1000;
      growth_ms = of.path.growth_ms_per_s < 0 ? std::max(growth_ms, of.path.longest_growth_ms)
                                              : std::min(growth_ms, of.path.longest_growth_ms);
    }
    // Never before the previous arrival, so jitter delays datagrams but does not reorder them.
    std::int64_t arrival = std::max(of.last_arrival_ms, sent_ms + of.path.delay_ms + growth_ms + jitter);
    if (arrival >= of.path.stall_from_ms && arrival < of.path.stall_until_ms) arrival = of.path.stall_until_ms;
    for (const auto& [from_ms, until_ms] : of.path.stalls) {
      // Works on what the stalls before it have made of the arrival: with 100 to 200 and then 200
      // to 300, an arrival at 150 moves to 300.
      if (arrival >= from_ms && arrival < until_ms) arrival = until_ms;
    }
    of.next_arrival_ms = arrival;
  }
  return of.next_arrival_ms;
}

void group_rig::feed(member& to, std::size_t count, const datagram_source& datagram_at) {
  if (!to.candidate && elapsed_ms() >= to.path.join_at_ms) to.candidate = group_->join(to.name);
  if (!to.rejoined && elapsed_ms() >= to.path.rejoin_at_ms) {
    to.rejoined = true;
    to.candidate = group_->join(to.name, to.candidate);
  }
  for (; to.next < count && arrival_ms(to) <= elapsed_ms(); ++to.next) {
    // Setting the arrival back to -1 makes arrival_ms work out the next datagram's.
    to.last_arrival_ms = std::exchange(to.next_arrival_ms, -1);
    deliver(to, to.next, datagram_at);
    if (const auto replay = to.path.replays.find(to.next); replay != to.path.replays.end())
      deliver_again(to, replay->second, datagram_at);
  }
}

// A member that has not joined yet misses what reaches it.
void group_rig::deliver(member& to, std::size_t index, const datagram_source& datagram_at) {
  const std::int64_t sent_ms = send_time_ms(index, bitrate_);
  // Outages go by the time of sending, not of arrival, and exclude their end.
  const bool lost = !to.candidate || to.path.lost.contains(index) ||
                    (sent_ms >= to.path.down_from_ms && sent_ms < to.path.down_until_ms);
  // Marks only the first datagram to arrive after a loss, so this has to run for lost ones too,
  // before the return. What passed before the member joined is no loss of its own.
  const bool after_loss = std::exchange(to.after_loss, lost && to.candidate);
  if (lost) return;
  if (watch_arrivals_) watch_arrivals_(static_cast<std::size_t>(&to - members_.data()), index, elapsed_ms());
  // A copy for each member, as the flag set on it belongs to that member alone.
  const buffer_ptr datagram = copy_to_buffer(datagram_at(index));
  datagram.set_flag_a(after_loss);
  to.candidate->send_raw_data(
      {.raw_data = datagram, .sequence = static_cast<std::uint32_t>(index), .pass_through = true});
}

void group_rig::deliver_again(member& to, std::size_t index, const datagram_source& datagram_at) {
  const std::int64_t sent_ms = send_time_ms(index, bitrate_);
  if (!to.candidate || to.path.lost.contains(index) ||
      (sent_ms >= to.path.down_from_ms && sent_ms < to.path.down_until_ms))
    return;
  // A replay carries no loss flag, leaves after_loss as it is and is not shown to watch_arrivals_.
  to.candidate->send_raw_data({.raw_data = copy_to_buffer(datagram_at(index)),
                               .sequence = static_cast<std::uint32_t>(index),
                               .pass_through = true});
}

void group_rig::run_for(std::int64_t duration_ms) {
  for (std::int64_t passed = 0; passed < duration_ms; passed += tick_ms_) {
    const std::int64_t now = elapsed_ms();
    const bool starved =
        std::ranges::any_of(starved_, [&](const auto& span) { return now >= span.first && now < span.second; });
    // Passes repeat at a standing clock until one finds nothing to do. In a starved span none run,
    // while time and arrivals go on.
    while (!starved && group_->run_pass()) {
    }
    clock_.advance_ms(tick_ms_);
  }
}

std::vector<std::size_t> group_rig::output_indices() const {
  std::vector<std::size_t> indices;
  for (const output_packet& packet : output_) indices.push_back(packet.data.sequence);
  return indices;
}

std::uint64_t group_rig::packets_from(const std::string& channel) const {
  // Finds members of index 0 only, whose ids have no suffix; at throws for a name that is not in
  // the group.
  return group_->get_component_statistics().at(make_component_id(channel, "rig")).packets;
}

bool group_rig::on_data_source_new_data(const delivery& data) {
  // With a watcher set nothing is stored, so output_indices stays empty.
  if (watch_) {
    watch_({.data = data, .time_ms = elapsed_ms()});
    return true;
  }
  output_.push_back({.data = data, .time_ms = elapsed_ms()});
  return true;
}

}  // namespace ulvo::testing
