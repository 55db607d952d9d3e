#include "failover/packets/stream_continuity.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "failover/packets/datagrams.h"
#include "ts/packet/pcr.h"

namespace ulvo {
namespace {

struct pid_counter {
  std::uint16_t pid = 0;
  const std::uint8_t* last = nullptr;  // The datagram's last packet of the PID.
};

bool counts(const std::uint8_t* packet) { return ts_has_sync_byte(packet) && ts_get_pid(packet) != ts_null_pid; }

// A packet without payload repeats the counter of the one before it.
std::uint8_t expected_cc(const std::uint8_t* packet, std::uint8_t last) {
  return ts_has_payload(packet) ? ts_next_cc(last) : last;
}

// Whether the packet's clock reference lies before the earlier one's of its PID, where it does not announce a jump.
bool clock_goes_back(const std::uint8_t* earlier, const std::uint8_t* packet) {
  const std::optional<ts_pcr> from = ts_get_pcr(earlier);
  const std::optional<ts_pcr> to = ts_get_pcr(packet);
  if (!from || !to || ts_af_has_discontinuity(ts_adaptation_field(packet))) return false;
  return (to->base - from->base + ts_clock_modulus) % ts_clock_modulus >= ts_clock_modulus / 2;
}

// Whether the packet can come next after the earlier one of its PID. Packets without payload all carry the counter of
// the last one with payload, which tells nothing about their order among themselves: a multiplexer often sends the
// clock reference alone in such packets, and that tells.
bool goes_on(const std::uint8_t* earlier, const std::uint8_t* packet) {
  if (ts_get_cc(packet) != expected_cc(packet, ts_get_cc(earlier))) return false;
  return ts_has_payload(packet) || !clock_goes_back(earlier, packet);
}

// The last counter of each PID of the datagram; a longer datagram's further PIDs are left out.
struct last_counters {
  std::array<pid_counter, ts_packets_per_datagram> last{};
  std::size_t known = 0;
};

last_counters last_counters_of(byte_view datagram) {
  last_counters counters;
  auto& [last, known] = counters;
  for (const std::uint8_t* packet : ts_packets(without_rtp_header(datagram))) {
    if (!counts(packet)) continue;
    const auto end = last.begin() + static_cast<std::ptrdiff_t>(known);
    const auto found = std::ranges::find(last.begin(), end, ts_get_pid(packet), &pid_counter::pid);
    if (found != end) {
      found->last = packet;
    } else if (known < last.size()) {
      last[known++] = {.pid = ts_get_pid(packet), .last = packet};
    }
  }
  return counters;
}

// Hands `meet` each PID's last packet of the earlier datagram, whose counters these are, with the first packet of that
// PID in `later`, in the later's order, until it returns false: only the first packet of each PID meets the earlier
// datagram. What is left in `counters` is what no packet of the later met.
template <typename Meet>
void meet_first_of_each_pid(last_counters& counters, byte_view later, Meet meet) {
  auto& [last, known] = counters;
  for (const std::uint8_t* packet : ts_packets(without_rtp_header(later))) {
    if (known == 0) return;
    if (!counts(packet)) continue;
    const auto end = last.begin() + static_cast<std::ptrdiff_t>(known);
    const auto found = std::ranges::find(last.begin(), end, ts_get_pid(packet), &pid_counter::pid);
    if (found == end) continue;
    if (!meet(*found, packet)) return;
    *found = last[--known];
  }
}

}  // namespace

std::optional<bool> continues_stream(byte_view earlier, byte_view later) {
  last_counters counters = last_counters_of(earlier);
  std::optional<bool> verdict;
  meet_first_of_each_pid(counters, later, [&](const pid_counter& counter, const std::uint8_t* packet) {
    verdict = goes_on(counter.last, packet);
    return *verdict;
  });
  return verdict;
}

pid_list pids_broken_between(byte_view earlier, byte_view later) {
  last_counters counters = last_counters_of(earlier);
  pid_list broken;
  meet_first_of_each_pid(counters, later, [&](const pid_counter& counter, const std::uint8_t* packet) {
    if (ts_get_cc(packet) != expected_cc(packet, ts_get_cc(counter.last))) broken.pids[broken.size++] = counter.pid;
    return true;
  });
  return broken;
}

pid_list pids_missing_from(byte_view earlier, byte_view later) {
  last_counters counters = last_counters_of(earlier);
  meet_first_of_each_pid(counters, later, [](const pid_counter&, const std::uint8_t*) { return true; });
  pid_list missing;
  for (std::size_t index = 0; index < counters.known; ++index) missing.pids[missing.size++] = counters.last[index].pid;
  return missing;
}

std::optional<std::uint8_t> last_counter(byte_view datagram, std::uint16_t pid) {
  std::optional<std::uint8_t> last;
  for (const std::uint8_t* packet : ts_packets(without_rtp_header(datagram))) {
    if (counts(packet) && ts_get_pid(packet) == pid) last = ts_get_cc(packet);
  }
  return last;
}

std::optional<bool> goes_on_from(std::uint8_t last, byte_view datagram, std::uint16_t pid) {
  for (const std::uint8_t* packet : ts_packets(without_rtp_header(datagram))) {
    if (counts(packet) && ts_get_pid(packet) == pid) return ts_get_cc(packet) == expected_cc(packet, last);
  }
  return std::nullopt;
}

std::size_t payloads_skipped(byte_view earlier, byte_view later) {
  last_counters counters = last_counters_of(earlier);
  std::size_t skipped = 0;
  meet_first_of_each_pid(counters, later, [&](const pid_counter& counter, const std::uint8_t* packet) {
    const std::uint8_t expected = expected_cc(packet, ts_get_cc(counter.last));
    skipped = std::max(skipped, static_cast<std::size_t>((ts_get_cc(packet) - expected) & ts_cc_mask));
    return true;
  });
  return skipped;
}

bool fits_between(byte_view earlier, byte_view between, byte_view later) {
  return std::ranges::none_of(ts_packets(without_rtp_header(between)), [&](const std::uint8_t* packet) {
    if (!counts(packet)) return false;
    const std::uint16_t pid = ts_get_pid(packet);
    const std::optional<std::uint8_t> left_off = last_counter(earlier, pid);
    if (!left_off || goes_on_from(*left_off, later, pid) != true) return false;
    const std::optional<std::uint8_t> own = last_counter(between, pid);
    return goes_on_from(*left_off, between, pid) != true || goes_on_from(*own, later, pid) != true;
  });
}

}  // namespace ulvo
