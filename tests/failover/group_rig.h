// A failover group on a hand-moved clock, with members that play a list of datagrams over paths of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "failover/group/failover_group.h"
#include "support/bytes.h"
#include "support/manual_clock.h"

namespace ulvo::testing {

using datagram_list = std::vector<byte_vector>;

inline constexpr std::int64_t clip_bitrate = 4'000'000;

// Ten seconds of video at clip_bitrate, cut into datagrams.
const datagram_list& clip_datagrams();
// Any clip of the build, cut into datagrams.
const datagram_list& clip_datagrams(std::string_view name);
// Cut into datagrams of so many transport-stream packets, one count after another, round again; seven each when
// empty.
const datagram_list& clip_datagrams(std::string_view name, const std::vector<std::size_t>& packets_per_datagram);

struct rtp_numbering {
  std::uint16_t first_sequence = 1000;
  std::uint32_t first_timestamp = 90'000;
  std::size_t packets_per_timestamp = 1;
};
datagram_list in_rtp(const datagram_list& datagrams, const rtp_numbering& numbering = {});

// A datagram of null packets alone, and one of filler data: packets of that PID that carry stuffing bytes alone.
byte_vector null_datagram();
byte_vector filler_datagram(std::uint16_t pid);

// When the clip's datagram of that index is sent, and the first that is sent at or after a time.
std::int64_t send_time_ms(std::size_t index, std::int64_t bitrate = clip_bitrate);
std::size_t index_at(std::int64_t time_ms, std::int64_t bitrate = clip_bitrate);

struct member_path {
  std::int32_t priority = 1;
  std::int64_t delay_ms = 0;
  std::set<std::size_t> lost;
  // What is sent in this time does not arrive.
  std::int64_t down_from_ms = std::numeric_limits<std::int64_t>::max();
  std::int64_t down_until_ms = std::numeric_limits<std::int64_t>::max();
  // Each datagram is up to this much later again, but none overtakes another.
  std::int64_t jitter_ms = 0;
  std::uint32_t jitter_seed = 1;
  // What would arrive in this time is held and arrives at its end, all at once, as from a member whose thread
  // starved.
  std::int64_t stall_from_ms = std::numeric_limits<std::int64_t>::max();
  std::int64_t stall_until_ms = std::numeric_limits<std::int64_t>::max();
  // More such times, from and until.
  std::vector<std::pair<std::int64_t, std::int64_t>> stalls;
  // From this time the delay grows by so many ms in each second, up to `longest_growth_ms` more; both negative for a
  // delay that shrinks, as where a path catches up.
  std::int64_t growth_from_ms = std::numeric_limits<std::int64_t>::max();
  std::int64_t growth_ms_per_s = 0;
  std::int64_t longest_growth_ms = 0;
  // The member joins the group only at this time, and receives from then on.
  std::int64_t join_at_ms = 0;
  // At this time the member connects again: a new candidate takes the place of its former one.
  std::int64_t rejoin_at_ms = std::numeric_limits<std::int64_t>::max();
  // Right after the datagram of the key, the member hands over again the one of the value, where it had it, as one
  // whose input lets a replay of what it delivered before pass.
  std::map<std::size_t, std::size_t> replays;
};

class group_rig : data_source_data_handler {
 public:
  struct output_packet {
    delivery data;
    std::int64_t time_ms = 0;  // Since the rig was made.
  };

  // The datagrams are sent at `bitrate`, which is half the group's.
  group_rig(failover_mode mode, std::int64_t latency_ms, std::int64_t bitrate = clip_bitrate);

  // Its channel is named "a", "b"... in the order of joining.
  compound_stream_candidate& join(member_path path = {});
  // As `join`, but the member joins at its path's `join_at_ms`, during `play`.
  void join_later(member_path path);
  // Plays the datagrams on all paths until the group has had time to put out the last. Each one's sequence is its
  // index.
  void play(const datagram_list& datagrams);
  using datagram_source = std::function<const byte_vector&(std::size_t index)>;
  void play(std::size_t count, const datagram_source& datagram_at);
  // Hands each packet that the group puts out to `watch` rather than keeping it.
  void watch_output(std::function<void(const output_packet&)> watch) { watch_ = std::move(watch); }
  // Tells when each member received which datagram, in the rig's time.
  using arrival_watch = std::function<void(std::size_t member, std::size_t index, std::int64_t time_ms)>;
  void watch_arrivals(arrival_watch watch) { watch_arrivals_ = std::move(watch); }
  // One pass for each millisecond, and more while the group is busy; none in the times given to `starve_group`.
  void run_for(std::int64_t duration_ms);
  // The group's thread gets no turn from `from_ms` until `until_ms` while the members go on receiving, as on a machine
  // with far more work than cores.
  void starve_group(std::int64_t from_ms, std::int64_t until_ms) { starved_.push_back({from_ms, until_ms}); }
  // The clock moves by this much at a time, as Windows' does by about 16 ms.
  void tick_by(std::int64_t tick_ms) { tick_ms_ = tick_ms; }

  failover_group& group() { return *group_; }
  const std::vector<output_packet>& output() const { return output_; }
  std::vector<std::size_t> output_indices() const;
  std::uint64_t packets_from(const std::string& channel) const;

 private:
  struct member {
    member_path path;
    group_member name;
    std::shared_ptr<compound_stream_candidate> candidate;
    bool rejoined = false;
    std::size_t next = 0;
    bool after_loss = false;
    std::minstd_rand jitter;
    std::int64_t next_arrival_ms = -1;  // Of `next`, once known.
    std::int64_t last_arrival_ms = 0;
  };

  std::int64_t elapsed_ms() const { return now_ms() - manual_clock::default_start_ms; }
  void feed(member& to, std::size_t count, const datagram_source& datagram_at);
  std::int64_t arrival_ms(member& of);
  void deliver(member& to, std::size_t index, const datagram_source& datagram_at);
  void deliver_again(member& to, std::size_t index, const datagram_source& datagram_at);
  bool on_data_source_new_data(const delivery& data) override;
  bool on_data_source_new_info(std::shared_ptr<data_source>, const std::optional<source_description>&) override {
    return true;
  }

  manual_clock clock_;
  const std::int64_t latency_ms_;
  const std::int64_t bitrate_;
  asio::io_context io_;
  std::shared_ptr<failover_group> group_;
  std::vector<member> members_;
  std::vector<output_packet> output_;
  std::function<void(const output_packet&)> watch_;
  arrival_watch watch_arrivals_;
  std::vector<std::pair<std::int64_t, std::int64_t>> starved_;
  std::int64_t tick_ms_ = 1;
};

}  // namespace ulvo::testing
