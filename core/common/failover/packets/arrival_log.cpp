#include "failover/packets/arrival_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "failover/packets/datagrams.h"
#include "failover/packets/table_sections.h"
#include "foundation/code_layout.h"
#include "ts/packet/pcr.h"

namespace ulvo {
namespace {

// Stuffing, and filler data.
bool is_padding(const std::uint8_t* packet) { return ts_get_pid(packet) == ts_null_pid || is_filler_packet(packet); }

}  // namespace

ULVO_HOT void arrival_log::note(saved_buffer& record, const table_reading* tables_read) {
  if (record.arrival_order == 0 || !record.raw_data) return;
  if (record.raw_data.flag_a()) [[unlikely]] {
    last_loss_noted_ = record.arrival_order;
    last_after_loss_.store(record.arrival_order, std::memory_order_release);
  }
  record.last_after_loss = last_loss_noted_;
  // Its member has mostly read it already, going through its packets.
  if (!record.place_read) [[unlikely]] {
    const byte_view datagram = record.raw_data.bytes();
    record.place_read = true;
    record.tells_place = tells_place(datagram);
    if (record.tells_place) record.fingerprint = place_fingerprint(datagram);
  }
  record.filler_since_previous_place = filler_since_place_;
  if (record.tells_place) {
    const table_reading tables = tables_read != nullptr ? *tables_read : table_reading::of(record.raw_data.bytes());
    record.sections = tables.sections();
    // A loss counts from the first datagram after it that tells a place: the one right after the loss, as stuffing,
    // may tell none, and the spacing of a table's copies across it would take in a copy that never came.
    if (last_loss_noted_ > last_place_order_) [[unlikely]]
      spacing_.take_loss();
    last_place_order_ = record.arrival_order;
    if (!record.sections.unknown) {
      for (const std::uint16_t pid : record.sections.pids) {
        if (pid == ts_null_pid) break;
        const std::uint64_t out_of_time =
            spacing_.copy_out_of_time(pid, record.arrival_order, record.report_time, record.fingerprint);
        if (out_of_time != 0) {
          out_of_time_[out_of_time_noted_++ % out_of_time_.size()].store(out_of_time, std::memory_order_release);
          latest_out_of_time_.store(out_of_time, std::memory_order_release);
        }
      }
    }
  }
  if (!record.tells_place) {
    filler_since_place_ = filler_since_place_ || !is_stuffing(record.raw_data.bytes());
    return;
  }
  notes_.push({.order = record.arrival_order,
               .fingerprint = record.fingerprint,
               .arrival_ms = record.report_time,
               .lost_before = record.lost_since_previous_place,
               .breaks_continuity = record.breaks_continuity,
               .filler_before = filler_since_place_});
  filler_since_place_ = false;
}

bool tells_place(byte_view datagram) {
  const auto packets = ts_packets(without_rtp_header(datagram));
  if (packets.begin() == packets.end()) return !datagram.empty();
  return !std::ranges::all_of(packets, is_padding);
}

bool carries_content_of(byte_view datagram, std::uint16_t pid) {
  constexpr std::array<std::uint8_t, 4> filler_unit_start{0x00, 0x00, 0x01, 0x0C};
  constexpr std::uint8_t filler_unit_end = 0x80;
  if (pid == ts_null_pid) return false;
  return std::ranges::any_of(ts_packets(without_rtp_header(datagram)), [&](const std::uint8_t* packet) {
    if (ts_get_pid(packet) != pid) return false;
    if (ts_get_pcr(packet)) return true;
    if (!ts_has_payload(packet)) return false;
    byte_view payload = ts_payload(packet);
    const auto starts_unit = [&](std::size_t zeros_before) {
      return payload.size() >= zeros_before + filler_unit_start.size() &&
             std::ranges::all_of(payload.first(zeros_before), [](std::uint8_t byte) { return byte == 0x00; }) &&
             std::ranges::equal(payload.subspan(zeros_before, filler_unit_start.size()), filler_unit_start);
    };
    for (const std::size_t zeros_before : {std::size_t{0}, std::size_t{1}}) {
      if (starts_unit(zeros_before)) {
        payload = payload.subspan(zeros_before + filler_unit_start.size());
        break;
      }
    }
    if (!payload.empty() && payload.back() == filler_unit_end) payload = payload.first(payload.size() - 1);
    return !std::ranges::all_of(payload, [](std::uint8_t byte) { return byte == ts_stuffing_byte; });
  });
}

// Each word is folded in with one multiplication and a turn, which brings the high bits that the multiplication
// fills down to where the next one spreads them; the end mixes every bit into every other. It reads every byte, for
// a copy is the same bytes, but costs less than half of mixing each word fully: each member's thread does it for
// every datagram.
ULVO_HOT std::uint64_t place_fingerprint(byte_view datagram) {
  constexpr std::uint64_t multiplier = 0x9E37'79B9'7F4A'7C15;
  constexpr std::size_t word = sizeof(std::uint64_t);
  constexpr int turn = 29;
  std::uint64_t hash = 0xFF51'AFD7'ED55'8CCD ^ datagram.size();
  const auto fold = [&](std::uint64_t value) { hash = std::rotl((hash ^ value) * multiplier, turn); };
  const std::uint8_t* const bytes = datagram.data();
  std::size_t at = 0;
  const auto word_at = [&](std::size_t offset) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes + offset, word);
    return value;
  };
  // Eight words a round: each fold waits for the one before anyway, and the loop's own upkeep is spared.
  for (; at + 8 * word <= datagram.size(); at += 8 * word) {
    fold(word_at(at));
    fold(word_at(at + word));
    fold(word_at(at + 2 * word));
    fold(word_at(at + 3 * word));
    fold(word_at(at + 4 * word));
    fold(word_at(at + 5 * word));
    fold(word_at(at + 6 * word));
    fold(word_at(at + 7 * word));
  }
  for (; at + word <= datagram.size(); at += word) fold(word_at(at));
  if (at < datagram.size()) {
    std::uint64_t rest = 0;
    std::memcpy(&rest, bytes + at, datagram.size() - at);
    fold(rest);
  }
  hash ^= hash >> 33;
  hash *= 0xC4CE'B9FE'1A85'EC53;
  hash ^= hash >> 29;
  return hash;
}

}  // namespace ulvo
