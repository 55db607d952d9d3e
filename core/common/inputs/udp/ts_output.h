// The way of a UDP/RTP source's stream to its data handler: regrouped, paced by PCR, given SCTE 35 cues and
// PID-mapped, each if asked for, and then made into native media packets.
//
// It is fed under the source's lock. With a smoother the handler is called on the smoother's thread, and with an
// aggregator also from the aggregator's timer; both without that lock.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/aggregation/sozu_buffer_ptr.h"
#include "inputs/udp/input_datagram.h"
#include "inputs/udp/input_meter.h"
#include "inputs/udp/native_packer.h"
#include "ts/pacing/smoothed_handler.h"

namespace ulvo {

class pcr_smoother;

class ts_output final : private smoothed_handler, private sozu_buffer_ptr_spill_handler {
 public:
  // A member of `source`. See ts_udp_settings for `output_checks`.
  ts_output(data_source& source, input_meter& meter, bool output_checks)
      : source_(source), meter_(meter), output_checks_(output_checks), packer_(source) {}

  native_packer& packer() { return packer_; }
  const native_packer& packer() const { return packer_; }

  void setup_aggregator(asio::io_context& io, std::uint32_t mtu);
  bool aggregates() const { return aggregator_ != nullptr; }
  void start_smoother(std::uint32_t latency_ms);
  // Null without one. Stopping it waits for its thread, so do that outside the source's lock.
  std::shared_ptr<pcr_smoother> smoother() const { return smoother_; }

  bool put_received(const buffer_ptr& stream, const packet_times& times);
  // Past the aggregator.
  bool put(const buffer_ptr& stream, const packet_times& times);
  // Straight to the handler, as it is. The stream has the output headroom.
  bool put_prepared(const buffer_ptr& stream, const packet_times& times);

 private:
  bool aggregate(const buffer_ptr& stream);
  bool smooth_or_flush(const buffer_ptr& stream, const packet_times& times);
  bool flush_with_cues(buffer_ptr stream, const packet_times& times);
  bool flush(buffer_ptr stream, const packet_times& times);
  bool map_pids(buffer_ptr& stream);
  bool deliver(buffer_ptr packet, buffer_ptr bare, const packet_times& times);

  void on_spill(buffer_ptr& buffer, bool partial) override;
  void on_smoothed(bool late, const buffer_ptr& buffer, std::uint32_t due_time, std::uint8_t flag,
                   std::uint32_t value) override;

  data_source& source_;
  input_meter& meter_;
  const bool output_checks_;
  native_packer packer_;
  std::shared_ptr<sozu_buffer_ptr> aggregator_;
  std::shared_ptr<pcr_smoother> smoother_;  // Last, as its thread uses the rest.
};

}  // namespace ulvo
