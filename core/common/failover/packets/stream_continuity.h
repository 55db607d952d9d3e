// Whether one datagram of a transport stream can follow right after another, by the continuity counters of the
// programme's packets. Copies of a stream that each lost a datagram do not show by themselves in which order the two
// datagrams that survived belong; their counters do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ts/packet/ts_header.h"
#include "wire/byte_reader.h"

namespace ulvo {

// True when every PID that both datagrams carry goes on in `later` where `earlier` left off, false when one does not,
// nothing when they share none. A packet without payload that keeps the counter does not go on where its clock
// reference lies before the earlier one's. An RTP header in front is skipped; stuffing counts for nothing.
std::optional<bool> continues_stream(byte_view earlier, byte_view later);

// A few PIDs, as many as a datagram has packets at most.
struct pid_list {
  std::array<std::uint16_t, ts_packets_per_datagram> pids{};
  std::size_t size = 0;
};
// The PIDs that both datagrams carry and whose counters do not go on in `later` where `earlier` left off.
pid_list pids_broken_between(byte_view earlier, byte_view later);
// The PIDs that `earlier` carries and `later` does not: their counters tell nothing of what lies between the two.
pid_list pids_missing_from(byte_view earlier, byte_view later);
// The counter of the datagram's last packet of the PID; nothing where it carries none.
std::optional<std::uint8_t> last_counter(byte_view datagram, std::uint16_t pid);
// Whether the datagram's first packet of the PID goes on from one of that PID with the counter `last`; nothing where
// it carries none.
std::optional<bool> goes_on_from(std::uint8_t last, byte_view datagram, std::uint16_t pid);

// How many packets with payload the counters tell at least lie between two datagrams, where `later` comes after
// `earlier`: the most that any PID that both carry skips from where `earlier` left off, 0 where they share none. A
// counter counts round every sixteen, so there may be sixteen more of each.
std::size_t payloads_skipped(byte_view earlier, byte_view later);

// Whether `between` can lie between two datagrams whose counters go on from one into the other: every PID that goes on
// so and that it carries goes on from `earlier` into it and from it into `later`, as a packet without payload does.
bool fits_between(byte_view earlier, byte_view between, byte_view later);

}  // namespace ulvo
