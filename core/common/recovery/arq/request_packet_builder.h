// Collects the sequence numbers of one retransmission request, straight into the packet's buffer.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"
#include "wire/byte_writer.h"

namespace ulvo {

// A zeroed buffer for one request packet, at its full size until the packet is closed. Empty when memory is short.
// `spent`, an earlier request packet, is reused when nobody else holds it any more, so that steady loss
// allocates nothing.
buffer_ptr make_request_buffer(buffer_ptr spent = {});

class request_packet_builder {
 public:
  virtual ~request_packet_builder() = default;

  // Starts a packet. `room` stays valid until the packet has been finished or abandoned.
  virtual void reset(byte_span room) = 0;
  // The caller sends the packet as soon as it is full.
  virtual void push(uint32_t sequence) = 0;
  // Cuts the packet to at most this many sequence numbers.
  virtual void set_count(uint32_t count) = 0;
  virtual uint32_t byte_size() const = 0;
  virtual uint32_t count() const = 0;
  virtual bool full() const = 0;
  virtual void finish() {}
};

// The native form: a plain list of little-endian sequence numbers.
template <typename Entry, uint32_t MaxEntries>
class request_packet_builder_t final : public request_packet_builder {
 public:
  void reset(byte_span room) override {
    room_ = room;
    count_ = spare_entries_ = 0;
  }

  void push(uint32_t sequence) override { write(count_++, sequence); }

  // A cut packet carries one entry beyond those it counts, and senders find the trailer behind it. That entry keeps
  // what was pushed there, the first number cut off, or else the zero of the fresh buffer.
  void set_count(uint32_t count) override {
    count_ = std::min(count_, count);
    spare_entries_ = 1;
  }

  uint32_t byte_size() const override { return (count_ + spare_entries_) * entry_size; }
  uint32_t count() const override { return count_; }
  bool full() const override { return count_ >= MaxEntries; }

 private:
  static constexpr uint32_t entry_size = sizeof(Entry);

  void write(uint32_t index, uint32_t value) { writer_at(room_, index * entry_size).little_endian(value, entry_size); }

  byte_span room_;
  uint32_t count_ = 0;
  uint32_t spare_entries_ = 0;
};

}  // namespace ulvo
