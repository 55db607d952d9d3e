/*
 * Queues row and column parity packets, finds out where the blocks of the matrix begin, and hands
 * out the parity that belongs to the current block. Until a start is known, each arriving column
 * is used to look for one, from the queued rows if there are any and otherwise from earlier
 * columns. Once closes_block holds, take_block_parity has to come before advance, because
 * relevance is judged against the current start. Both need a known start. All positions are
 * compared as wrapped 16-bit distances.
 */
#include "recovery/pro_mpeg/fec_matrix.h"

#include <utility>

#include "foundation/log/log.h"
#include "recovery/order/wrapped_distance.h"
#include "recovery/pro_mpeg/media_ring.h"

namespace ulvo::pro_mpeg {
namespace {

constexpr size_t max_queued = 8291;
constexpr size_t max_queued_while_detecting = 100;
constexpr size_t max_per_dimension = 20;

void keep_newest(std::deque<parity_packet>& queue, size_t count) {
  while (queue.size() > count) queue.pop_front();
}

int dimension_of(const parity_packet& packet) { return packet.is_row ? 2 : 1; }

}  // namespace

void fec_matrix::add(parity_packet packet) {
  // Detection runs before the packet is queued, so that a column is compared only with those that
  // came before it.
  if (!block_start_ && !packet.is_row) handle_new_block(packet);

  std::deque<parity_packet>& queue = packet.is_row ? rows_ : columns_;
  if (queue.size() == max_queued) {
    ULVO_LOG_DEBUG(log_module::fec) << "pro_mpeg_receiver_fec::handle_fec_packet - too many fec packets on dim"
                                    << dimension_of(packet) << ", erasing oldest";
    queue.pop_front();
  }
  queue.push_back(std::move(packet));
}

void fec_matrix::restart(uint16_t first_sequence) {
  columns_.clear();
  rows_.clear();
  block_start_.reset();
  first_sequence_ = first_sequence;
}

void fec_matrix::follow(uint16_t newest_sequence) {
  // Left more than 32767 behind, first_sequence_ would seem to lie ahead of the newest packet, as
  // the 16-bit distance changes sign.
  if (distance16(newest_sequence, first_sequence_) > media_ring::size) {
    first_sequence_ = static_cast<uint16_t>(newest_sequence - media_ring::size);
  }
}

bool fec_matrix::closes_block(const parity_packet& packet, uint16_t media_sequence) const {
  // Both the media and the parity must have reached the end of the block; a column starting there
  // belongs to a later one.
  return block_start_ && !packet.is_row && distance16(media_sequence, block_end()) >= 0 &&
         distance16(packet.first, block_end()) >= 0;
}

std::vector<parity_packet> fec_matrix::take_block_parity() {
  std::vector<parity_packet> taken;
  if (dual_) take_relevant(rows_, taken);
  take_relevant(columns_, taken);
  return taken;
}

std::optional<uint16_t> fec_matrix::advance(uint16_t last_sent) {
  block_start_ = block_end();
  if (columns_.empty()) {
    ULVO_LOG_DEBUG(log_module::fec)
        << "pro_mpeg_receiver_fec::handle_fec_packet - unexpected m_agg_fec_1_buffer.empty(). m_block_from="
        << *block_start_;
    block_start_.reset();
    first_sequence_ = last_sent;
    return std::nullopt;
  }
  // A larger distance means that whole blocks went by without a column. With a block size of 100,
  // a start of 1000 and a front column at 1250, the result is 1150, and detection starts over with
  // first_sequence_ at 1149.
  if (distance16(columns_.front().first, *block_start_) <= block_size_) return std::nullopt;

  const auto repairable_from = static_cast<uint16_t>(columns_.front().first - block_size_);
  block_start_.reset();
  first_sequence_ = static_cast<uint16_t>(repairable_from - 1);
  return repairable_from;
}

void fec_matrix::handle_new_block(const parity_packet& column) {
  block_size_ = column.step * column.count;
  keep_newest(rows_, max_queued_while_detecting);
  const bool has_rows = !rows_.empty();
  // Stays set once rows have been seen, even across a restart.
  dual_ = dual_ || has_rows;
  if (!has_rows) keep_newest(columns_, max_queued_while_detecting);

  if (distance16(column.last, first_sequence_) < 0) {
    ULVO_LOG_DEBUG(log_module::fec) << "pro_mpeg_receiver_fec::handle_new_block "
                                    << (has_rows ? "(dual fec) ," : "(single fec),")
                                    << " detect irrelevant fec packet , from=" << column.first;
  } else if (has_rows) {
    detect_from_rows(column);
  } else if (!columns_.empty()) {
    detect_from_columns(column);
  }
}

// The first column that does not interleave with an earlier one opens a block.
void fec_matrix::detect_from_columns(const parity_packet& column) {
  const parity_packet& oldest = columns_.front();
  // With 5 columns of 4 packets, the first block's columns run from 100 to 115, 101 to 116 and so
  // on. Column 101 starts before 115 and so overlaps the oldest; column 120 does not, and opens a
  // block at 120.
  if (distance16(column.first, oldest.last) < 0 || distance16(column.last, oldest.first) < 1) {
    ULVO_LOG_DEBUG(log_module::fec)
        << "pro_mpeg_receiver_fec::handle_new_block - overlapping blocks, waiting for more... ";
    return;
  }
  block_start_ = column.first;
  columns_.pop_front();
  ULVO_LOG_DEBUG(log_module::fec) << "pro_mpeg_receiver_fec::handle_new_block - found first block - from="
                                  << column.first;
}

// A block opens with the row in which this column starts, and any row shows where rows begin.
void fec_matrix::detect_from_rows(const parity_packet& column) {
  while (!rows_.empty() && distance16(rows_.front().last, column.first) < 0) rows_.pop_front();
  if (rows_.empty()) {
    ULVO_LOG_DEBUG(log_module::fec) << "pro_mpeg_receiver_fec::handle_new_block , fec_2 agg buffer is empty";
    return;
  }
  const int row_length = column.step;
  // The second modulo keeps the place positive when the column starts before the row. With rows of
  // 10, a front row at 200 and a column at 187, -13 becomes place 7, and the block starts at 180.
  const int place_in_row = (distance16(column.first, rows_.front().first) % row_length + row_length) % row_length;
  const auto start = static_cast<uint16_t>(column.first - place_in_row);
  // Detection stays open here, so the next column tries again.
  if (distance16(start, first_sequence_) < 0) return;
  block_start_ = start;
  ULVO_LOG_DEBUG(log_module::fec) << "pro_mpeg_receiver_fec::set first block, m_block_from=" << start;
}

bool fec_matrix::is_relevant(const parity_packet& packet) const {
  const int first = distance16(packet.first, *block_start_);
  const int last = distance16(packet.last, *block_start_);
  // A row must lie wholly inside: in a block of 50, places 40 to 49 qualify and 50 to 59 do not.
  if (packet.is_row) return first >= 0 && last < block_size_ && first <= last;
  // If the column that opens a block was lost during detection, the blocks are taken to start too late for good, and
  // some columns straddle them.
  const auto in_block = [this](int place) { return place >= 0 && place < block_size_; };
  return in_block(first) || in_block(last);
}

// Also drops the packets that lie before the block.
void fec_matrix::take_relevant(std::deque<parity_packet>& queue, std::vector<parity_packet>& taken) const {
  size_t count = 0;
  for (auto packet = queue.begin(); packet != queue.end();) {
    if (is_relevant(*packet)) {
      // The 21st relevant packet ends the scan; it and what follows stay queued.
      if (count++ == max_per_dimension) {
        ULVO_LOG_DEBUG(log_module::fec) << "pro_mpeg_receiver_fec::calc_num_needed_fec_dual(" << dimension_of(*packet)
                                        << "). more packets than we can handle. m_relevants_fec_"
                                        << dimension_of(*packet) << "=" << max_per_dimension;
        return;
      }
      taken.push_back(std::move(*packet));
    } else if (distance16(packet->last, *block_start_) >= 0) {
      // Not relevant but ending at or after the block's start, so it is kept for a later block.
      ++packet;
      continue;
    }
    packet = queue.erase(packet);
  }
}

}  // namespace ulvo::pro_mpeg
