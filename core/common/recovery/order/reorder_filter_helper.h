// Tells the reorder filter which packets of a protocol it orders, and how they are numbered.
#pragma once

#include <memory>
#include <utility>

#include "recovery/order/sequencer.h"

namespace ulvo {

class reorder_filter_helper {
 public:
  virtual ~reorder_filter_helper() = default;

  // Both kinds are ordered; any other packet is refused.
  virtual bool is_data_packet(byte_view packet) const = 0;
  virtual bool is_extra_packet(byte_view /*packet*/) const { return false; }

  const sequencer_interface& numbering() const { return *sequencer_; }

 protected:
  explicit reorder_filter_helper(std::unique_ptr<sequencer_interface> numbering) : sequencer_(std::move(numbering)) {}

 private:
  std::unique_ptr<sequencer_interface> sequencer_;
};

// Live streams are ordered by 16 bits even when they carry 20: reordering never reaches that far.
class ulvo_reorder_filter_helper final : public reorder_filter_helper {
 public:
  explicit ulvo_reorder_filter_helper(bool progressive) : reorder_filter_helper(make_sequencer(progressive)) {}

  bool is_data_packet(byte_view packet) const override { return live_packet_type_is_V_e_p(packet); }
  bool is_extra_packet(byte_view packet) const override {
    return packet_header::payload_type(packet) == packet_type::progressive_data;
  }

 private:
  static std::unique_ptr<sequencer_interface> make_sequencer(bool progressive) {
    if (progressive) return std::make_unique<sequencer<ProgressiveHeader, 32>>();
    return std::make_unique<sequencer<LiveHeader, 16>>();
  }
};

class dtls_reorder_filter_helper final : public reorder_filter_helper {
 public:
  dtls_reorder_filter_helper() : reorder_filter_helper(std::make_unique<dtls_sequencer>()) {}

  bool is_data_packet(byte_view /*record*/) const override { return true; }
};

}  // namespace ulvo
