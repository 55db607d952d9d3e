/*
 * Tells a request pass, loss by loss, whether to ask for a packet again or leave it to FEC. judge
 * finds the block that covers the sequence number, then weighs its received and missing parity
 * against the time waited. It uses up blocks and counts as it goes, so a verdict depends on the
 * ones before it.
 */
#include "recovery/arq/fec_arbiter.h"

#include "foundation/log/log.h"
#include "recovery/order/wrapped_distance.h"

namespace ulvo {

fec_arbiter::verdict fec_arbiter::judge(uint32_t sequence, int64_t waited_ms) {
  const bool patient = waited_ms < patience_ms_;
  fec_block_status* block = block_covering(sequence);
  if (!block) {
    if (!patient) return verdict::request;
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::request_retransmissions - fec block pending; seq="
                                        << sequence;
    return verdict::wait;
  }
  if (block->received == 0) {
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::request_retransmissions - "
                                        << (patient ? "fec pending" : "gave up on fec") << "; seq=" << sequence
                                        << " time=" << waited_ms << " fec=" << block->number;
    return patient ? verdict::wait : verdict::request;
  }
  if (block->fec_missing == 0) return block->decodable ? verdict::decodable : verdict::covered;
  if (patient) {
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::request_retransmissions - more fec pending; seq="
                                        << sequence;
    return verdict::wait;
  }
  ULVO_LOG_DEBUG(log_module::packets)
      << "recovery_filter::request_retransmissions - not skipping; num_recieved_fec_packets=" << block->received
      << " seq=" << sequence << " needed_arq=" << block->fec_missing << " fec=" << block->number;
  // The requested packet stands in for one missing parity packet. With fec_missing at 2, two
  // losses are requested and a third is then covered or decodable.
  --block->fec_missing;
  return verdict::request;
}

// Blocks that end before the sequence number are dropped for good; a number between two blocks
// gets nullptr.
fec_block_status* fec_arbiter::block_covering(uint32_t sequence) {
  while (!blocks_.empty() && distance16(blocks_.front().last, sequence) < 0) blocks_ = blocks_.subspan(1);
  return !blocks_.empty() && distance16(sequence, blocks_.front().first) >= 0 ? &blocks_.front() : nullptr;
}

}  // namespace ulvo
