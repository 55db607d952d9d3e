// Writes retransmission requests as an RTCP compound packet that ends in a generic NACK (RFC 4585, section 6.2.1).
// It also reads one NACK packet back: a generic one, or RIST's range NACK.
#pragma once

#include <cstdint>
#include <map>

#include "inputs/rist/rtcp/rtcp_records.h"
#include "recovery/arq/request_packet_builder.h"

namespace ulvo {

class rist_nack_packet_builder final : public request_packet_builder {
  // While building: group of 16 sequence numbers -> mask of its members.
  // After reading: first sequence number -> mask, or number, of those that follow.
  using entry_map = std::map<std::uint16_t, std::uint16_t>;

 public:
  // Walks the sequence numbers that `deserialize` has read. Any change to the builder invalidates it.
  class iterator {
   public:
    explicit iterator(const rist_nack_packet_builder& builder);

    bool at_end() const { return entry_ == end_; }
    std::uint16_t get() const;
    void next();

   private:
    entry_map::const_iterator entry_;
    entry_map::const_iterator end_;
    bool mask_mode_;
    std::uint16_t offset_ = 0;
  };

  static constexpr int unreadable = -1;

  rist_nack_packet_builder(std::uint32_t sender_ssrc, std::uint32_t media_ssrc)
      : sender_ssrc_(sender_ssrc), media_ssrc_(media_ssrc) {}

  std::uint32_t media_ssrc() const { return media_ssrc_; }
  void set_media_ssrc(std::uint32_t ssrc) { media_ssrc_ = ssrc; }

  void reset(byte_span room) override;
  void push(std::uint32_t sequence) override;
  // A NACK packet is never cut.
  void set_count(std::uint32_t /*count*/) override {}
  // Read these two before `finish`, which empties the builder.
  std::uint32_t byte_size() const override;
  std::uint32_t count() const override { return count_; }
  bool full() const override;
  void finish() override;

  // Reads the RTCP packet at the start of `bytes` and returns its size, or `unreadable`. A sound packet of another
  // kind names no sequence numbers, and can be skipped by the result.
  int deserialize(byte_view bytes);

 private:
  void clear();
  bool read_subject(const RTCP_header& header, byte_reader& in);
  void read_entries(byte_reader& in);

  std::uint32_t sender_ssrc_;
  std::uint32_t media_ssrc_;
  byte_span room_;
  std::uint32_t count_ = 0;
  entry_map entries_;
  bool mask_mode_ = true;
};

}  // namespace ulvo
