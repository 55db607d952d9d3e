// Reads and compares the sequence numbers of one packet format, so that the same filters serve native
// packets of every width, DTLS records and RTP. Sequencers have no state.
#pragma once

#include <cstdint>

#include "recovery/order/wrapped_distance.h"
#include "wire/byte_reader.h"
#include "wire/packet_header.h"
#include "wire/rtp_header.h"

namespace ulvo {

class sequencer_interface {
 public:
  virtual ~sequencer_interface() = default;

  // The packet holds a whole header. Unlike the arithmetic, the reading is not cut to the width.
  virtual uint32_t get_sequence(byte_view packet) const = 0;

  int bits() const { return bits_; }
  uint32_t wrap(uint32_t sequence) const { return sequence & (UINT32_MAX >> (32 - bits_)); }
  uint32_t add(uint32_t a, uint32_t b) const { return wrap(a + b); }
  uint32_t next(uint32_t sequence) const { return wrap(sequence + 1); }
  uint32_t prev(uint32_t sequence) const { return wrap(sequence - 1); }
  // Positive when a comes after b.
  int32_t diff(uint32_t a, uint32_t b) const { return wrapped_distance(a, b, bits_); }

 protected:
  explicit sequencer_interface(int bits) : bits_(bits) {}

 private:
  int bits_;
};

struct LiveHeader {
  static uint32_t get_sequence(byte_view packet, int bits = 16) {
    constexpr size_t high_byte = 10;  // its top five bits
    const uint32_t high = bits > 16 ? reader_at(packet, high_byte).u8() >> 3 : 0;
    return packet_header::seq16(packet) | high << 16;
  }
};

// On-demand content has no FEC, so the bits of the block number carry on the sequence number.
struct ProgressiveHeader {
  static uint32_t get_sequence(byte_view packet, int /*bits*/ = 32) {
    constexpr size_t top_byte = 11;  // its low six bits
    return packet_header::seq16(packet) | uint32_t{packet_header::block10(packet)} << 16 |
           uint32_t{reader_at(packet, top_byte).u8()} << 26;
  }
};

template <typename Header, int Bits>
class sequencer : public sequencer_interface {
 public:
  sequencer() : sequencer_interface(Bits) {}
  uint32_t get_sequence(byte_view packet) const override { return Header::get_sequence(packet, Bits); }
};

// The low 32 bits of a record's 48-bit sequence number (RFC 6347, section 4.1).
class dtls_sequencer final : public sequencer_interface {
 public:
  dtls_sequencer() : sequencer_interface(32) {}
  uint32_t get_sequence(byte_view record) const override {
    constexpr size_t low_bits_offset = 7;
    return reader_at(record, low_bits_offset).u32_be();
  }
};

class rtp_sequencer final : public sequencer_interface {
 public:
  rtp_sequencer() : sequencer_interface(16) {}
  uint32_t get_sequence(byte_view packet) const override { return rtp_get_seq(packet); }
};

}  // namespace ulvo
