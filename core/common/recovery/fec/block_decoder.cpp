/*
 * Rebuilds lost packets by solving for the missing rows of a block. fec_proc lines up one source
 * row per data position, with a parity row standing in for each packet that is absent, takes an
 * output buffer per gap, runs the code and then checks each result. The row tables and positions_
 * are members that are refilled for every block, so the steps must run in this order. The caller
 * is expected to have passed the header through accepts first.
 */
#include "recovery/fec/block_decoder.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "recovery/fec/fec_code_rs_quad_16.h"
#include "recovery/fec/fec_code_rs_quarn.h"
#include "wire/byte_writer.h"

namespace ulvo {
namespace {

std::unique_ptr<fec_code> make_code(bool eight_bit) {
  if (eight_bit) return std::make_unique<fec_code_rs_quarn>();
  return std::make_unique<fec_code_rs_quad_16>();
}

}  // namespace

block_decoder::block_decoder(bool eight_bit_code, const fec_data_store& data)
    : data_(data),
      code_(make_code(eight_bit_code)),
      max_rows_(eight_bit_code ? fec_code_rs_quarn::positions : max_fec_block_packets) {}

bool block_decoder::accepts(const fec_header& header) const {
  return header.data_packets() >= 1 && header.data_packets() <= max_rows_;
}

bool block_decoder::fec_proc(const fec_block_t& block, std::vector<buffer_ptr>& packets) {
  // The block must hold at least one parity packet, as the first one sets the row size for the
  // whole block.
  const uint32_t parity_size = block.parity.begin()->second.size();
  if (parity_size <= fec_row_offset) {
    ULVO_LOG_ERROR(log_module::fec) << "receiver_fec::arrange_data_for_fec - packet too small. payload_size="
                                    << parity_size;
    return false;
  }
  const uint32_t row_size = parity_size - fec_row_offset;
  if (!arrange_data_for_fec(block, row_size)) return false;

  const fec_header& header = block.header;
  const int k = header.data_packets();
  // Positions from k upwards belong to parity, and each stands for one gap. With k = 4 and packet
  // 2 lost, positions 0, 1, 4, 3 give one missing.
  const auto missing =
      static_cast<size_t>(std::ranges::count_if(positions_, [k](int position) { return position >= k; }));
  ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::arrange_data_for_fec - block=" << header.block
                                  << " first=" << header.first << " last=" << header.last << " missing=" << missing
                                  << " has=" << block.received();
  std::vector<buffer_ptr> rebuilt;
  // Nothing has been appended to the caller's packets yet, so a failure here leaves them as they
  // were.
  if (!take_output_buffers(missing, row_size, rebuilt) || !decode(block, row_size)) return false;

  bool complete = true;
  size_t output = 0;
  for (uint32_t row = 0; row < positions_.size(); ++row) {
    if (const buffer_ptr* received = data_.find(header.first + row, header.block)) {
      packets.push_back(*received);
      continue;
    }
    const buffer_ptr& packet = rebuilt[output];
    // The outputs lie in the order of the gaps. The index therefore moves on for every gap, even
    // when the packet is rejected, or later gaps would be matched with the wrong row.
    if (finish_packet(packet, outputs_.length_fields[output++], row_size, header.first + row)) {
      // This also mends bytes 0-1, which a retransmitted row with its other payload type has spoilt.
      packet_header::set_payload_type(packet.bytes(), packet_type::rebuilt);
      packet_header::set_block10(packet.bytes(), header.block);
      packets.push_back(packet);
    } else {
      // One bad row does not hold back the others; the caller learns of it from the result.
      complete = false;
    }
  }
  return complete;
}

bool block_decoder::arrange_data_for_fec(const fec_block_t& block, uint32_t row_size) {
  const int k = block.header.data_packets();
  // Sizes all the length fields up front, because add_data_row stores pointers to them that a
  // later reallocation would leave dangling.
  sources_.restart(static_cast<size_t>(k));
  positions_.clear();

  auto parity = block.parity.begin();
  for (int position = 0; position < k; ++position) {
    const uint32_t sequence = data_.wrap(block.header.first + static_cast<uint32_t>(position));
    if (const buffer_ptr* packet = data_.find(sequence, block.header.block)) {
      if (!add_data_row(*packet, position, row_size)) return false;
      continue;
    }
    ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::arrange_data_for_fec - missing=" << sequence;
    // More packets are missing than there are parity rows to replace them, so the block cannot be
    // solved.
    if (parity == block.parity.end()) {
      ULVO_LOG_ERROR(log_module::fec) << "receiver_fec::arrange_data_for_fec - not enough fec packets!";
      return false;
    }
    const auto& [index, packet] = *parity++;
    // A parity packet carries the coded length field straight after its header and the coded
    // payload from fec_row_offset on.
    sources_.lengths.push_back(packet.data() + packet_header::size);
    sources_.payloads.push_back(packet.data() + fec_row_offset);
    // With k = 4, parity index 1 takes position 5, while its place in the table stays that of the
    // missing packet.
    positions_.push_back(k + index);
  }
  return true;
}

bool block_decoder::add_data_row(const buffer_ptr& packet, int position, uint32_t row_size) {
  // The padding is written into the packet's own buffer, so that must have room for a full row,
  // not just for the packet.
  if (packet.size() > row_size || packet.room().size() < row_size) {
    ULVO_LOG_ERROR(log_module::fec) << "receiver_fec::arrange_data_for_fec - payload_size too large. payload_size="
                                    << row_size << " size=" << packet.size();
    return false;
  }
  // The code works on rows of equal length. A packet of 1000 bytes in a row of 1300 gets 300 zero
  // bytes behind it, while its own size stays 1000.
  std::ranges::fill(packet.room().first(row_size).subspan(packet.size()), uint8_t{0});
  length_field& length = sources_.length_fields[static_cast<size_t>(position)];
  // Padding hides where a packet ends, so its size is coded as a row of its own; finish_packet
  // reads the rebuilt one back.
  byte_writer(length).u16(static_cast<uint16_t>(packet.size()));
  sources_.lengths.push_back(length.data());
  sources_.payloads.push_back(packet.data());
  positions_.push_back(position);
  return true;
}

bool block_decoder::take_output_buffers(size_t count, uint32_t row_size, std::vector<buffer_ptr>& buffers) {
  outputs_.restart(count);
  for (length_field& length : outputs_.length_fields) {
    buffer_ptr buffer = data_.take_buffer();
    if (!buffer) {
      ULVO_LOG_ERROR(log_module::fec) << "receiver_fec::fec_proc - out of buffers. packet " << buffers.size() << " of "
                                      << count;
      return false;
    }
    if (buffer.room().size() < row_size) {
      ULVO_LOG_ERROR(log_module::fec) << "receiver_fec::arrange_data_for_fec - payload_size too large. payload_size="
                                      << row_size;
      return false;
    }
    outputs_.lengths.push_back(length.data());
    // Taken before the buffer moves into the list, which then owns the memory that the code writes
    // to.
    outputs_.payloads.push_back(buffer.data());
    buffers.push_back(std::move(buffer));
  }
  return true;
}

bool block_decoder::decode(const fec_block_t& block, uint32_t row_size) {
  const fec_header& header = block.header;
  const int k = header.data_packets();
  ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::fec_proc - block=" << header.block << " packets=" << k
                                  << " fec=" << int{header.parity_count};
  // Lengths and payloads are two regions of the same rows, solved together with one set of
  // positions.
  const std::array regions{fec_region{fec_length_size, sources_.lengths, outputs_.lengths},
                           fec_region{row_size, sources_.payloads, outputs_.payloads}};
  // If the code does not accept these dimensions, decoding is not attempted and the block counts
  // as unsolvable.
  const fec_result result =
      code_->init(k, k + header.parity_count) ? code_->fec_decode_x(regions, positions_) : fec_result::unsolvable;
  if (result == fec_result::ok) return true;
  ULVO_LOG_WARNING(log_module::fec) << "receiver_fec::fec_proc - fec_decode_x; err=" << static_cast<int>(result)
                                    << " block=" << header.block << " needed=" << outputs_.payloads.size()
                                    << " received=" << block.received();
  return false;
}

// The code cannot tell when its input was damaged, but a wrong length or sequence number gives that away.
bool block_decoder::finish_packet(const buffer_ptr& packet, const length_field& length, uint32_t row_size,
                                  uint32_t sequence) const {
  const uint32_t size = byte_reader(length).u16();
  // The lower bound ensures that there is a header to read the sequence number from; the upper
  // ones keep the size within a packet and within the coded part of the row.
  if (size >= packet_header::size && size <= data_.max_packet_size() && size <= code_->coded_size(row_size)) {
    packet.set_size(size);
    // The header holds only 16 bits of the number, so the two are compared by distance16 and not
    // for plain equality.
    if (distance16(packet_header::seq16(packet.bytes()), sequence) == 0) return true;
  }
  ULVO_LOG_WARNING(log_module::fec) << "receiver_fec::fec_proc - failed!!; size=" << size;
  return false;
}

}  // namespace ulvo
