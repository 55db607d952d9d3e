// One run of a failover group that merges, from outside: members fed over separate lossy paths, the group read through
// the C API, and its output compared with what was sent. Runs share nothing, so several may go at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/merging/live_paths.h"
#include "system/merging/output_check.h"
#include "system/merging/stream_shape.h"

namespace ulvo::testing {

enum class member_kind {
  rist,    // RIST simple-profile listeners, fed by one live source
  native,  // native pulls, each from a test sender of its own, which resends nothing that its path loses
};

struct run_plan {
  std::string family;
  std::uint32_t seed = 1;
  stream_shape shape{};
  std::shared_ptr<const byte_vector> content{};  // Played in place of a stream of that shape; the bitrate stays.
  bool loop = false;  // The stream is played again and again; otherwise `count` is its length.
  std::uint64_t count = 0;
  std::int32_t latency_ms = 1000;
  std::int32_t mode = 2;  // ULVO_FAILOVER_MERGE_ANY
  member_kind members = member_kind::rist;
  // Where given, the kind of each member in turn, in place of `members`.
  std::vector<member_kind> kinds{};
  bool rtp = false;  // Native members only: an RTP header before each datagram.
  std::vector<path_plan> paths{};
  bool in_pieces = false;  // RIST members only: datagrams of fewer TS packets.
  // After the members are configured, before the stream starts. The group's comparisons come at its own times, so
  // this moves them over the stream.
  std::chrono::milliseconds start_after{0};
  // What must hold from here to there; before it the group is still finding out that the members agree.
  std::uint64_t check_from = 0;
  std::uint64_t check_to = 0;
  // Whether a datagram that some path delivered must come out. Outside what the group promises, only doubled and
  // out-of-order ones count.
  bool inside_envelope = true;
};

struct member_figures {
  std::uint64_t dropped = 0;       // By its own statistics.
  std::uint64_t lost_on_path = 0;  // Of the packets that it could tell were lost.
};

struct run_result {
  verdict output{};
  std::vector<member_figures> members{};
  std::uint64_t group_duplicates = 0;  // Copies that the group itself dropped, by its statistics.
  // Packets that the group's full output gave up because the reader was too slow: a busy machine starved the reader.
  std::uint64_t output_given_up = 0;
  // The members' lag as the group's statistics gave it, each time one changed: "4.12 s: 0 ms, -1".
  std::vector<std::string> timeline{};
  std::string trouble{};  // Why the run could not be judged.

  bool members_match_their_paths() const;
  // Doubled or out of order, and missing too inside the envelope.
  bool failed(const run_plan& plan) const;
};

member_kind kind_of(const run_plan& plan, std::size_t member);

run_result run_merging(const run_plan& plan);

std::string describe(const run_plan& plan);
std::string describe(const run_plan& plan, const run_result& result);

}  // namespace ulvo::testing
