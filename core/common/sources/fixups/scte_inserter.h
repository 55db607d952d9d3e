// Gives the first program of a transport stream an SCTE 35 stream, and holds the cues that wait to be sent on it.
// One thread may call add_scte; everything else belongs to the thread that delivers the stream.
#pragma once

#include <atomic>
#include <boost/lockfree/spsc_queue.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/buffer/buffer_ptr.h"
#include "foundation/status/data_error.h"
#include "ts/packet/ts_header.h"
#include "ts/psi/pat_section.h"
#include "ts/psi/pmt_section.h"

namespace ulvo {

class scte_inserter {
 public:
  // `error` is the source's. It says "muxing error" for as long as the PMT cannot be rebuilt.
  scte_inserter(std::string source_id, std::atomic<data_error>& error);

  // The packets may follow an RTP header. They are changed in place; when the PMT needs more of them than it had,
  // the buffer is replaced by a longer one with the same headroom.
  void fix_pmt_in_buffer(buffer_ptr& packets);

  // False before the first PMT, for a section that does not fit one packet, and when the queue is full.
  bool add_scte(std::string_view base64_section);
  std::size_t queued_packets() const { return queue_.read_available(); }
  // The oldest cue, numbered in one sequence with the packets that the stream itself has on that PID.
  std::optional<ts_packet> take_packet();

 private:
  static constexpr std::size_t max_queued_packets = 100;

  bool follow_pat(const std::uint8_t* packet);
  // What goes out in place of one packet of the PMT.
  std::span<const ts_packet> follow_pmt(const std::uint8_t* packet);
  bool adopt_listed_pid();
  bool choose_free_pid();
  bool rebuild_pmt();
  void stamp_inserted_cc(std::uint8_t* packet, std::uint8_t first_cc);

  const std::string source_id_;
  std::atomic<data_error>& error_;
  pat_section pat_;
  pmt_section pmt_{true};
  std::optional<std::uint16_t> pmt_pid_;
  std::optional<std::uint8_t> pmt_cc_;
  std::atomic<std::uint16_t> scte_pid_ = 0;  // 0 until it is known.
  std::optional<std::uint8_t> scte_cc_;
  boost::lockfree::spsc_queue<ts_packet> queue_{max_queued_packets};
};

}  // namespace ulvo
