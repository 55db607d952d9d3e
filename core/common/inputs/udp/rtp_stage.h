// Takes a source's checked RTP packets, puts them in order, repairs losses from SMPTE 2022-1 parity while the sender
// sends any, and counts the gaps and restarts that remain. The packet after either has flag A set.
// It is used under the source's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/udp/input_meter.h"
#include "inputs/udp/rtp_reorder_heap.h"
#include "inputs/udp/ts_udp_settings.h"
#include "recovery/pro_mpeg/pro_mpeg_receiver_fec.h"

namespace ulvo {

class rtp_stage_handler {
 public:
  // One media packet, from its RTP header on.
  virtual bool filter_rtp_packet(const buffer_ptr& packet, std::optional<std::uint32_t> packet_time) = 0;
  // The timestamps that follow may have nothing to do with the earlier ones.
  virtual void on_stream_restart() = 0;
  virtual std::unique_ptr<pro_mpeg_receiver_fec> make_fec_receiver() = 0;

 protected:
  ~rtp_stage_handler() = default;
};

class rtp_stage {
 public:
  using arrival_time = std::optional<std::uint32_t>;

  rtp_stage(const data_source& source, const ts_udp_settings& settings, input_meter& meter, rtp_stage_handler& handler);

  // Call it for every good packet, before either of the next two.
  void watch_for_fec(const RTP_header& header, std::int64_t now_ms);
  void reorder(const buffer_ptr& packet, arrival_time arrival);
  // For parity, and for packets that need no reordering.
  void pass(const buffer_ptr& packet, arrival_time arrival);

  // Null while no parity arrives.
  const pro_mpeg_statistics* fec_statistics() const { return fec_ ? &fec_->statistics() : nullptr; }
  void reset_fec_statistics();

 private:
  struct position {
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
  };
  // A packet against the one before it.
  struct step {
    position from;
    position to;
    std::int32_t missing = 0;  // Negative for a step backwards.
    bool timestamp_jump = false;
  };

  void flush_reorder_buffer(arrival_time arrival);
  void pass_from_heap(std::string_view operation, const buffer_ptr& packet, arrival_time arrival);
  void handle_rtp_packet(const buffer_ptr& packet, arrival_time arrival);
  void handle_rtp_packet_w_fec(const buffer_ptr& packet, arrival_time arrival);
  void handle_repaired_packets(const std::vector<buffer_ptr>& packets, arrival_time arrival);
  void start_fec();
  void stop_fec(arrival_time arrival);

  step step_to(const buffer_ptr& packet) const;
  void note_gap(std::string_view operation, const step& gap);
  void note_step_backwards(std::string_view operation, const step& back);
  void note_restart();
  void deliver(const buffer_ptr& packet, const step& taken, arrival_time arrival);

  std::optional<std::uint16_t> last_sequence() const;
  std::string describe(const step& taken) const;
  std::string describe(const buffer_ptr& packet, arrival_time arrival) const;

  const data_source& source_;
  const bool with_fec_;
  const bool fast_;
  input_meter& meter_;
  rtp_stage_handler& handler_;

  rtp_reorder_heap heap_;
  std::optional<position> last_;  // Of the last packet that left.

  std::unique_ptr<pro_mpeg_receiver_fec> fec_;
  std::optional<std::int64_t> last_fec_ms_;  // Nothing while the sender is taken to send no parity.
  std::uint64_t media_since_fec_ = 0;
};

}  // namespace ulvo
