#include "ts/psi/ts_section.h"

#include <algorithm>

#include "ts/packet/crc32_mpeg2.h"
#include "ts/psi/section_in_packet.h"

namespace ulvo {

ts_section::ts_section() { input_.reserve(max_section_packets * ts_packet_size); }

void ts_section::reset() {
  packets_.clear();
  input_.clear();
  expected_size_ = 0;
}

section_status ts_section::put_packet(const std::uint8_t* packet) {
  if (is_complete()) return section_status::already_complete;
  if (!ts_has_sync_byte(packet)) return section_status::bad_packet;
  return has_data() ? continue_section(packet) : start_section(packet);
}

section_status ts_section::start_section(const std::uint8_t* packet) {
  if (!ts_get_payload_unit_start(packet)) return section_status::no_section_start;
  if (ts_section_length(packet) <= 0) return section_status::bad_packet;

  const byte_view start = ts_section_start(packet);
  expected_size_ = section_reader(start).size();
  packets_.clear();
  // What follows the section in its first packet may be another section, so it is not held against it.
  return take(packet, start.first(std::min(start.size(), expected_size_)));
}

section_status ts_section::continue_section(const std::uint8_t* packet) {
  if (packets_.size() == max_section_packets || ts_get_payload_unit_start(packet)) return section_status::overflow;
  if (!ts_has_payload(packet)) return section_status::needs_more_packets;
  return take(packet, ts_payload(packet));
}

section_status ts_section::take(const std::uint8_t* packet, byte_view section_bytes) {
  std::copy_n(packet, ts_packet_size, packets_.emplace_back().begin());
  input_.insert(input_.end(), section_bytes.begin(), section_bytes.end());

  if (!is_complete()) return section_status::needs_more_packets;
  if (!check_stuffing()) return section_status::overflow;
  return check_crc() ? section_status::complete : section_status::crc_mismatch;
}

std::span<ts_packet> ts_section::get_packets() { return {packets_.data(), is_complete() ? packets_.size() : 0}; }

bool ts_section::check_crc() const { return is_complete() && crc32_mpeg2(complete_section()) == 0; }

bool ts_section::check_stuffing() const {
  return input_.size() >= expected_size_ &&
         std::ranges::all_of(input_data().subspan(expected_size_), [](auto byte) { return byte == ts_stuffing_byte; });
}

std::optional<std::uint32_t> ts_section::rewrite_stored_crc() {
  if (!is_complete()) return std::nullopt;

  boost::container::static_vector<byte_span, max_section_packets> pieces;
  std::vector<std::uint8_t> section;
  for (ts_packet& packet : packets_) {
    pieces.push_back(pieces.empty() ? ts_section_start(packet.data())
                                    : byte_span(packet).last(ts_payload(packet.data()).size()));
    section.insert(section.end(), pieces.back().begin(), pieces.back().end());
  }
  section_update_crc(section);

  byte_reader updated(section);
  for (const byte_span piece : pieces) std::ranges::copy(updated.bytes(piece.size()), piece.begin());
  return section_reader(section).crc();
}

}  // namespace ulvo
