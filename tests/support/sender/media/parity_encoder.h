// Groups data packets into FEC blocks and makes each block's parity packets.
#pragma once

#include <cstdint>
#include <vector>

#include "support/sender/codec/packet_header.h"
#include "support/sender/sender_settings.h"

namespace ulvo::testing::sending {

/// Throws when the code cannot have blocks of this size.
void check_fec(const sender_fec& fec);

/// What a live pull gets: the sender's own parity if it has any, else what the receiver asked for,
/// in blocks of the span it asked for, cut down until the code can hold them.
sender_fec granted_fec(const sender_fec& own, const seen_fec& asked, std::uint64_t bitrate, std::size_t payload_size);

/// The settings as a receiver is told them: a percentage, and the time that a block takes.
seen_fec announced_fec(const sender_fec& fec, std::uint64_t bitrate, std::size_t payload_size);

class parity_encoder {
 public:
  explicit parity_encoder(const sender_fec& fec) : fec_(fec) {}

  /// For the header of the next data packet.
  std::uint32_t block_number() const { return header_.fec_block; }

  void add(const packet_header& header, octet_view packet);
  bool block_full() const { return rows_.size() >= fec_.data_packets; }

  /// Also closes a block that is not full; an empty one has no parity.
  std::vector<octets> close_block();

 private:
  sender_fec fec_;
  parity_header header_;
  std::vector<octets> rows_;
};

}  // namespace ulvo::testing::sending
