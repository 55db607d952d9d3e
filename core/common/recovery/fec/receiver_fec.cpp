/*
 * Keeps the data and parity packets that a repair may need, and rebuilds missing data on request.
 * put stores a data packet and lowers its block's count of missing ones, or files a parity packet
 * under its block, which the first parity header creates. get finds the block that covers a
 * sequence number and decodes it once enough parity is there. update_relevant_fec_block_num
 * follows delivery and advances relevant_, the horizon before which data is released and refused.
 * A failed repair leaves a run for take_abandoned and silences pending_blocks until one succeeds
 * or reset is called.
 */
#include "recovery/fec/receiver_fec.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr uint32_t max_blocks_in_flight = 512;

std::unique_ptr<sequencer_interface> make_sequencer(bool high_bitrate) {
  if (high_bitrate) return std::make_unique<sequencer<LiveHeader, 20>>();
  return std::make_unique<sequencer<LiveHeader, 16>>();
}

bool is_parity(packet_type type) { return type == packet_type::fec_16bit || type == packet_type::fec_8bit; }

int32_t block_distance(uint16_t a, uint16_t b) { return wrapped_distance(a, b, fec_block_number_bits); }

}  // namespace

bool receiver_fec::supports(uint8_t parity_payload_type) {
  return is_parity(static_cast<packet_type>(parity_payload_type));
}

// The sequencer must be initialised before data_, which takes its slot count from bits(), and
// data_ before decoder_; the order of declaration in the class decides this.
receiver_fec::receiver_fec(const fec_receiver_settings& settings)
    : high_bitrate_(settings.high_bitrate),
      numbering_(make_sequencer(settings.high_bitrate)),
      data_(numbering_->bits(), settings.pool, settings.max_packet_size),
      decoder_(settings.use_8bit || settings.type == packet_type::fec_8bit, data_),
      blocks_(max_blocks_in_flight, fec_block_number_bits) {}

void receiver_fec::put(const buffer_ptr& packet) {
  if (packet.bytes().size() < packet_header::size) return;
  if (is_parity(packet_header::payload_type(packet.bytes()))) {
    put_parity(packet);
  } else {
    put_data(packet);
  }
}

void receiver_fec::put_data(const buffer_ptr& packet) {
  const uint32_t sequence = numbering_->wrap(numbering_->get_sequence(packet.bytes()));
  const uint16_t number = packet_header::block10(packet.bytes());
  fec_block_t* block = blocks_.item(number).get();
  const char* operation = block ? "receiver_fec::check_packet" : "receiver_fec::put";
  ULVO_LOG_DEBUG(log_module::fec) << operation << " - new packet; stream seq=" << sequence << " block=" << number;

  if (!relevant_) {
    relevant_ = sequence;
    last_delivered_block_ = number;
  }
  // Releases start at the horizon and move forwards, so a packet stored behind it would linger
  // until the numbering came round again.
  if (numbering_->diff(sequence, *relevant_) < 0) {
    ULVO_LOG_DEBUG(log_module::fec) << operation << " - very late packet; seq=" << sequence << " type=" << std::hex
                                    << static_cast<int>(packet_header::payload_type(packet.bytes()));
    return;
  }

  // A duplicate must not lower needed twice, so find has to run before put fills the slot.
  if (!block) {
    track_open_block(number, sequence);
  } else if (covers(*block, sequence) && !data_.find(sequence, number)) {
    --block->needed;
  }
  data_.put(sequence, packet.bytes());
}

// Follows the newest block while it has no parity, widening its range as packets arrive in any
// order. After block 1023, block 0 counts as newer, its distance being 1.
void receiver_fec::track_open_block(uint16_t block, uint32_t sequence) {
  if (open_block_ && open_block_->number == block) {
    if (numbering_->diff(sequence, open_block_->last) > 0) open_block_->last = sequence;
    if (numbering_->diff(sequence, open_block_->first) < 0) open_block_->first = sequence;
  } else if (!newest_block_ || block_distance(block, *newest_block_) > 0) {
    ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::put - pending update; old block=" << newest_block_.value_or(0)
                                    << " new block=" << block;
    newest_block_ = block;
    open_block_ = fec_block_status{.first = sequence, .last = sequence, .number = block};
  }
}

void receiver_fec::put_parity(const buffer_ptr& packet) {
  meter_.add(packet.size());
  const fec_header header = fec_header::read(packet.bytes(), high_bitrate_);
  if (fec_block_t* block = blocks_.item(header.block).get()) {
    if (block->header.first == header.first && block->header.last == header.last) {
      // Parity of another size cannot be a row of the same repair, and emplace keeps the first
      // packet of an index, so duplicates do not raise received().
      if (packet.size() == block->parity.begin()->second.size()) block->parity.emplace(header.index, packet);
      return;
    }
    ULVO_LOG_INFO(log_module::fec) << "receiver_fec::check_packet - " << (high_bitrate_ ? "high bitrate " : "")
                                   << "incorrect fec packet; block=" << header.block << " saved=" << block->header.first
                                   << "-" << block->header.last << " new=" << header.first << "-" << header.last;
    // Done before handle_new_block, which replaces the entry that block points to.
    if (!block->settled) abandon(*block, /*and_later_blocks=*/false);
  }
  handle_new_block(header, packet);
}

void receiver_fec::handle_new_block(const fec_header& header, const buffer_ptr& packet) {
  // Equality counts too: a block that now has parity must leave open_block_, or pending_blocks
  // could list it twice.
  if (!newest_block_ || block_distance(header.block, *newest_block_) >= 0) {
    ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::handle_new_block - replaced pending block="
                                    << newest_block_.value_or(0);
    newest_block_ = header.block;
    open_block_.reset();
  }

  // A refused header is still stored, with needed at 0, so that more parity for the same range
  // joins it without a repair. For a usable range of 100 to 109 with 8 packets held, needed starts
  // at 2.
  const bool usable = decoder_.accepts(header);
  auto block = std::make_unique<fec_block_t>(fec_block_t{.header = header,
                                                         .needed = usable ? missing_in_block_by_header(header) : 0,
                                                         .settled = !usable,
                                                         .parity = {{header.index, packet}}});
  ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::handle_new_block - block=" << header.block
                                  << " missing=" << block->needed;
  const block_ptr replaced = blocks_.put(header.block, std::move(block));
  ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::handle_new_block - DELETE overwrite="
                                  << (replaced ? "true" : "false");
}

int32_t receiver_fec::missing_in_block_by_header(const fec_header& header) const {
  int32_t missing = 0;
  for (int32_t row = 0; row < header.data_packets(); ++row) {
    if (!data_.find(header.first + static_cast<uint32_t>(row), header.block)) ++missing;
  }
  return missing;
}

// True means only that a block covers the sequence number; packets may have gained nothing.
bool receiver_fec::get(uint32_t sequence, std::vector<buffer_ptr>& packets) {
  const block_ptr* found = blocks_.find_if([&](const block_ptr& block) { return covers(*block, sequence); });
  if (!found) {
    ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::get - no block! seq_num=" << sequence;
    return false;
  }
  ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::get - block=" << (*found)->header.block;
  fec_proc(**found, packets);
  return true;
}

void receiver_fec::fec_proc(fec_block_t& block, std::vector<buffer_ptr>& packets) {
  // Too little parity leaves the block unsettled, so a later call can try again: with 3 needed and
  // 2 received, one more packet of either kind is enough.
  if (block.needed <= 0 || block.received() < block.needed) {
    ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::fec_proc - FAILED; block=" << block.header.block
                                    << " needed=" << block.needed << " received=" << block.received();
  } else if (std::exchange(block.settled, true)) {
    ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::fec_proc - block=" << block.header.block << " already recovered";
  } else {
    const bool repaired = decoder_.fec_proc(block, packets);
    // repairs_work_ is read before it is updated: the first failure after a success gives up the
    // later blocks too, while further failures in a row give up just their own.
    if (!repaired) abandon(block, /*and_later_blocks=*/repairs_work_);
    repairs_work_ = repaired;
  }
}

void receiver_fec::abandon(const fec_block_t& block, bool and_later_blocks) {
  const uint32_t first = block.header.first;
  int32_t count = block.header.data_packets();
  // If the block 100 to 109 fails and others end at 119 and 129, the run is 30 packets from 100.
  // Earlier blocks give smaller counts, which max ignores.
  if (and_later_blocks) {
    blocks_.for_each(
        [&](const block_ptr& other) { count = std::max(count, numbering_->diff(other->header.last, first) + 1); });
  }
  abandoned_ = sequence_run{.first = first, .count = static_cast<uint32_t>(count)};
}

std::optional<sequence_run> receiver_fec::take_abandoned() { return std::exchange(abandoned_, std::nullopt); }

bool receiver_fec::covers(const fec_block_t& block, uint32_t sequence) const {
  // The wrapped difference lets a block cross the end of the numbering: with 16 bits and first at
  // 65534, sequence 1 is row 3.
  const int32_t row = numbering_->diff(sequence, block.header.first);
  return decoder_.accepts(block.header) && row >= 0 && row < block.header.data_packets();
}

// The span refers to pending_, so its contents hold only until the next call.
std::span<fec_block_status> receiver_fec::pending_blocks() {
  pending_.clear();
  if (!repairs_work_) return {};
  blocks_.for_each([this](const block_ptr& block) {
    if (block->settled || block->needed <= 0) return;
    const int32_t fec_missing = std::max(block->needed - block->received(), 0);
    pending_.push_back({.first = block->header.first,
                        .last = block->header.last,
                        .number = block->header.block,
                        .received = block->received(),
                        .fec_missing = fec_missing,
                        .decodable = fec_missing == 0});
  });
  if (open_block_) pending_.push_back(*open_block_);
  return pending_;
}

void receiver_fec::update_relevant_fec_block_num(uint16_t block, uint32_t sequence) {
  uint32_t keep_from = numbering_->wrap(sequence);
  // Frees the blocks older than the delivered one. keep_from ends as the start of the oldest block
  // kept or, when none is left, of the last one freed; without blocks it stays at sequence.
  while (const block_ptr& oldest = blocks_.front()) {
    keep_from = oldest->header.first;
    if (block_distance(block, oldest->header.block) <= 0) break;
    ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::update_relevant_fec_block_num - freed block="
                                    << oldest->header.block;
    blocks_.pop_front();
  }
  ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::update_relevant_fec_block_num - block=" << block
                                  << " seq=" << sequence << " relevant=" << relevant_.value_or(0)
                                  << " keep_from=" << keep_from;

  if (!relevant_) return;

  // A damaged parity header must not move the horizon past packets that are still to be delivered.
  if (numbering_->diff(keep_from, sequence) > 0) keep_from = numbering_->wrap(sequence);
  // Within one block nothing is released here: while it has no parity, keep_from may be sequence
  // itself, in mid-block, and the rows before it may yet serve a repair.
  if (std::exchange(last_delivered_block_, block) != block) release_before(keep_from);
  // Nor may block numbers that stand still, or a block left over from before an outage, hold it back: a lap later
  // the old packets would pass for new ones.
  release_before(numbering_->wrap(sequence - max_fec_block_packets));
}

// Needs relevant_ to be set, and does not move it back. From 100 to 110 it releases 100 to 109, as
// release_data includes both ends.
void receiver_fec::release_before(uint32_t sequence) {
  if (numbering_->diff(sequence, *relevant_) <= 0) return;
  data_.release_data(*relevant_, numbering_->prev(sequence));
  relevant_ = sequence;
}

// last_delivered_block_ can stay, because the next data packet sets it along with relevant_.
void receiver_fec::reset() {
  data_.clear();
  blocks_.clear();
  relevant_.reset();
  newest_block_.reset();
  open_block_.reset();
  abandoned_.reset();
  repairs_work_ = true;
}

}  // namespace ulvo
