// Repairs an RTP stream protected by SMPTE 2022-1 (Pro-MPEG) column and row FEC. Packets pass straight through
// while they arrive in sequence. From the first gap on they are held until their block has been repaired, so
// the output then lags by about two blocks. One thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "recovery/pro_mpeg/fec_matrix.h"
#include "recovery/pro_mpeg/media_ring.h"
#include "recovery/pro_mpeg/xor_repair.h"
#include "wire/rtp_header.h"

namespace ulvo {

struct pro_mpeg_statistics {
  uint64_t lost = 0;       // media packets missing in the input, repaired or not
  uint64_t recovered = 0;  // rebuilt and handed on
  uint64_t fec_bytes = 0;
  uint64_t fec_packets = 0;
};

class pro_mpeg_receiver_fec {
 public:
  // A rebuilt packet has `headroom` free bytes in front, and up to `buffer_size` (at least 1500) bytes.
  pro_mpeg_receiver_fec(uint32_t headroom, uint32_t buffer_size);

  // Takes a media or FEC packet, from its RTP header on, and gives the media packets that are ready, in order:
  // mostly one, to keep the stream's pace. The result is valid until the next call.
  const std::vector<buffer_ptr>& get(const buffer_ptr& packet);
  // Gives every packet that is still held, repaired or not, in the same way.
  const std::vector<buffer_ptr>& flush();

  const pro_mpeg_statistics& statistics() const { return statistics_; }
  void set_lost(uint64_t lost) { statistics_.lost = lost; }
  void reset_statistics() { statistics_ = {}; }

 private:
  void handle_media_packet(const buffer_ptr& packet, const RTP_header& header);
  void count_losses(const RTP_header& header, bool timestamp_jump);
  void start_sequence(uint16_t sequence);
  void store(const buffer_ptr& packet, uint16_t sequence);
  void resynchronise(const buffer_ptr& packet, uint16_t sequence);
  void handle_fec_packet(const buffer_ptr& packet);
  void release_data(uint16_t end);
  void hand_back();

  pro_mpeg::media_ring ring_;
  pro_mpeg::fec_matrix matrix_;
  pro_mpeg::rebuild_settings rebuild_;
  std::deque<buffer_ptr> ready_;
  std::vector<buffer_ptr> result_;
  std::optional<RTP_header> previous_;  // of the last media packet to arrive
  std::optional<uint16_t> last_sent_;   // nothing until a media packet starts, or restarts, the sequence
  uint16_t newest_ = 0;
  pro_mpeg_statistics statistics_;
};

}  // namespace ulvo
