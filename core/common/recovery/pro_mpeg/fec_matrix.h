// Queues column and row FEC packets, works out from them where the sender's blocks of L x D media packets
// begin, and hands out those that belong to the current block.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "recovery/pro_mpeg/parity_packet.h"

namespace ulvo::pro_mpeg {

class fec_matrix {
 public:
  void add(parity_packet packet);
  // Forgets the queues and the current block. The next block found starts at or after `first_sequence`.
  void restart(uint16_t first_sequence);
  // Keeps the start of detection within comparing distance of the stream.
  void follow(uint16_t newest_sequence);

  // Whether this packet shows that the current block is over, and that all its parity has been sent.
  bool closes_block(const parity_packet& packet, uint16_t media_sequence) const;
  // Takes the current block's FEC packets from the queues, rows first.
  std::vector<parity_packet> take_block_parity();
  // Moves on to the next block. If the stream has skipped whole blocks, detection starts again, and the
  // result is the sequence number below which nothing can be repaired any more.
  std::optional<uint16_t> advance(uint16_t last_sent);

  // L x D of the last column that detection saw; 0 before that.
  int block_size() const { return block_size_; }
  // One past the current block's last sequence number.
  uint16_t block_end() const { return static_cast<uint16_t>(block_start_.value_or(0) + block_size_); }

 private:
  void handle_new_block(const parity_packet& column);
  void detect_from_columns(const parity_packet& column);
  void detect_from_rows(const parity_packet& column);
  bool is_relevant(const parity_packet& packet) const;
  void take_relevant(std::deque<parity_packet>& queue, std::vector<parity_packet>& taken) const;

  std::deque<parity_packet> columns_;
  std::deque<parity_packet> rows_;
  std::optional<uint16_t> block_start_;  // nothing while detection runs
  int block_size_ = 0;
  uint16_t first_sequence_ = 0;
  bool dual_ = false;  // detection has seen rows
};

}  // namespace ulvo::pro_mpeg
