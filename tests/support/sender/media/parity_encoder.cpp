/*
 * Chooses the shape of error correction blocks and makes their parity packets. A receiver asks in
 * percent and milliseconds; granted_fec turns that into packet counts, and announced_fec turns
 * counts back into those terms. While sending, add collects one row for each data packet in
 * sequence order, and close_block makes parity of the rows and opens the next block.
 */
#include "support/sender/media/parity_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "support/sender/codec/reed_solomon.h"
#include "support/sender/fields.h"

namespace ulvo::testing::sending {
namespace {

constexpr std::uint32_t most_parity_packets = 127;
constexpr std::uint32_t most_gf16_data_packets = 2048;
constexpr std::uint32_t most_gf8_packets = 256;

// GF8 counts data and parity together, so 200 + 56 fits and 200 + 57 does not. Otherwise only the
// data packets count against the larger limit. The parity limit holds for both.
bool code_holds(const sender_fec& fec) {
  const bool fits = fec.code == sender_fec_code::gf8 ? fec.data_packets + fec.parity_packets <= most_gf8_packets
                                                     : fec.data_packets <= most_gf16_data_packets;
  return fits && fec.data_packets != 0 && fec.parity_packets != 0 && fec.parity_packets <= most_parity_packets;
}

}  // namespace

void check_fec(const sender_fec& fec) {
  if (fec.code != sender_fec_code::none && !code_holds(fec)) {
    throw std::invalid_argument("test sender: the FEC code has no block of this size");
  }
}

// A code set on the sender's own side wins over the request. Otherwise, 8,000,000 bits a second,
// 100 ms and payloads of 1000 bytes give 100 data packets, and 20 percent adds 20 of parity.
sender_fec granted_fec(const sender_fec& own, const seen_fec& asked, std::uint64_t bitrate, std::size_t payload_size) {
  constexpr std::uint64_t bits_per_millisecond_and_byte = 8 * 1000;
  constexpr std::uint64_t whole = 100;
  if (own.code != sender_fec_code::none || !asked.enabled || asked.overhead_percent == 0) return own;
  const std::uint64_t packets_in_span = bitrate * asked.block_ms / (bits_per_millisecond_and_byte * payload_size);
  sender_fec granted{
      .code = asked.code == static_cast<char>(sender_fec_code::gf8) ? sender_fec_code::gf8 : sender_fec_code::gf16,
      .data_packets =
          static_cast<std::uint32_t>(std::clamp<std::uint64_t>(packets_in_span, 1, most_gf16_data_packets))};
  // Shrinks the block until the full overhead fits, instead of granting less overhead. At 50
  // percent, GF8 ends at 170 + 85 at most, as 171 + 86 makes 257. One data packet is granted in
  // any case, which ends the loop.
  for (;; --granted.data_packets) {
    const std::uint64_t parity = (std::uint64_t{granted.data_packets} * asked.overhead_percent + whole - 1) / whole;
    granted.parity_packets = static_cast<std::uint32_t>(std::min<std::uint64_t>(parity, most_parity_packets));
    if (granted.data_packets == 1 || (granted.parity_packets == parity && code_holds(granted))) return granted;
  }
}

seen_fec announced_fec(const sender_fec& fec, std::uint64_t bitrate, std::size_t payload_size) {
  constexpr std::uint32_t shortest_block_ms = 30;
  if (fec.code == sender_fec_code::none) {
    return {.block_ms = shortest_block_ms, .code = static_cast<char>(sender_fec_code::gf16)};
  }
  // Adding 1 keeps the rounded-down span from being too short: the 100 ms block above is announced
  // as 101 ms.
  const auto block_ms = static_cast<std::uint32_t>(std::uint64_t{fec.data_packets} * payload_size * 8000 / bitrate + 1);
  return {.enabled = true,
          .overhead_percent = (fec.parity_packets * 100 + fec.data_packets - 1) / fec.data_packets,
          .block_ms = std::max(block_ms, shortest_block_ms),
          .code = static_cast<char>(fec.code)};
}

// A row is the packet's length and then the whole packet.
void parity_encoder::add(const packet_header& header, octet_view packet) {
  if (rows_.empty()) header_.first_sequence = header.sequence;
  header_.last_sequence = header.sequence;
  header_.ssrc = header.ssrc;
  // The length in front tells where a rebuilt packet ends, since close_block pads the rows.
  rows_.push_back(field_writer().counted(packet).bytes());
}

std::vector<octets> parity_encoder::close_block() {
  if (rows_.empty()) return {};
  std::size_t row_size = std::ranges::max_element(rows_, {}, &octets::size)->size();
  // GF16 works on symbols of two bytes, so a row of 1319 bytes grows to 1320.
  if (fec_.code == sender_fec_code::gf16) row_size += row_size % 2;
  for (octets& row : rows_) row.resize(row_size);

  header_.code = static_cast<char>(fec_.code);
  header_.count = fec_.parity_packets;
  header_.index = 0;
  // A block closed early, at the end of a stream, still gets the full number of parity packets.
  std::vector<octets> packets = parity_rows(fec_.code, rows_, fec_.parity_packets);
  for (octets& packet : packets) {
    packet.insert(packet.begin(), packet_header_size, 0);
    write_header(header_, packet);
    ++header_.index;
  }
  rows_.clear();
  // An empty block returned above, so the number rises only for blocks that had packets.
  ++header_.fec_block;
  return packets;
}

}  // namespace ulvo::testing::sending
