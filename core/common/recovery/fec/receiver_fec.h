// Collects the data and parity packets of a native stream block by block, and rebuilds a block's missing
// packets when asked. It has no timer: the recovery filter decides when to ask. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "recovery/fec/block_decoder.h"
#include "recovery/fec/fec_block.h"
#include "recovery/fec/fec_data_store.h"
#include "recovery/fec/parity_meter.h"
#include "recovery/order/indexed_queue.h"
#include "recovery/order/sequencer.h"

namespace ulvo {

struct fec_receiver_settings {
  packet_type type = packet_type::fec_16bit;
  std::shared_ptr<chunked_buffer_pool> pool;  // may be empty
  bool use_8bit = false;                      // the 8-bit code even for type 'T'
  uint32_t max_packet_size = 1500;
  bool high_bitrate = false;  // 20-bit sequence numbers
};

struct sequence_run {
  uint32_t first = 0;
  uint32_t count = 0;
};

class receiver_fec {
 public:
  static bool supports(uint8_t parity_payload_type);

  explicit receiver_fec(const fec_receiver_settings& settings);

  // A data or parity packet.
  void put(const buffer_ptr& packet);

  // Repairs the block that holds this sequence number, if it has enough packets and has not been tried,
  // and appends all its packets in order. False when no block holds it.
  bool get(uint32_t sequence, std::vector<buffer_ptr>& packets);

  // What the last put or get gave up on, once. Its blocks may have been reported as decodable.
  std::optional<sequence_run> take_abandoned();

  // The blocks that lack data and can be expected to be repaired, oldest first. Valid until the next call.
  std::span<fec_block_status> pending_blocks();

  // Call for each packet delivered: frees what lies before its block.
  void update_relevant_fec_block_num(uint16_t block, uint32_t sequence);

  // Forgets the stream, so that its packets cannot serve as rows for another.
  void reset();

  // Leaves `recovered` at 0: only the recovery filter knows which rebuilt packets were of use.
  fec_statistics get_statistics() { return meter_.read(); }
  void reset_statistics() { meter_.reset(); }

 private:
  using block_ptr = std::unique_ptr<fec_block_t>;

  void put_data(const buffer_ptr& packet);
  void track_open_block(uint16_t block, uint32_t sequence);
  void put_parity(const buffer_ptr& packet);
  void handle_new_block(const fec_header& header, const buffer_ptr& packet);
  int32_t missing_in_block_by_header(const fec_header& header) const;
  void fec_proc(fec_block_t& block, std::vector<buffer_ptr>& packets);
  void abandon(const fec_block_t& block, bool and_later_blocks);
  void release_before(uint32_t sequence);
  bool covers(const fec_block_t& block, uint32_t sequence) const;

  bool high_bitrate_;
  std::unique_ptr<const sequencer_interface> numbering_;
  fec_data_store data_;
  block_decoder decoder_;
  indexed_queue<block_ptr> blocks_;  // by block number

  std::optional<uint32_t> relevant_;  // older data is of no use; nothing before the first data packet
  uint16_t last_delivered_block_ = 0;
  std::optional<uint16_t> newest_block_;
  std::optional<fec_block_status> open_block_;  // the newest block, until its first parity packet arrives
  std::optional<sequence_run> abandoned_;
  // Cleared by a failed repair, until one succeeds. A block is tried only when the stream has stopped at it, so
  // if all of them failed, requests that waited for that would go out at only one block for each round trip.
  bool repairs_work_ = true;
  std::vector<fec_block_status> pending_;
  parity_meter meter_;
};

}  // namespace ulvo
