// Hand-made media packets, and an owner that notes what a ready queue tells it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "session/queue/ready_queue.h"
#include "support/bytes.h"

namespace ulvo::testing {

inline constexpr const char* queue_key = "000102030405060708090a0b0c0d0e0f";

inline byte_vector joined(byte_view front, byte_view back) {
  byte_vector bytes(front.begin(), front.end());
  bytes.insert(bytes.end(), back.begin(), back.end());
  return bytes;
}

// As a source delivers it: the view starts at the flag area, behind a packet header.
inline delivery media_packet(std::uint32_t sequence, byte_view flags, byte_view payload) {
  const byte_vector header(12);
  buffer_ptr packet = copy_to_buffer(joined(header, joined(flags, payload)));
  packet.set_offset(header.size());
  return {.packet = std::move(packet), .sequence = sequence};
}

// `flags` has the encrypted bit set; the counter, which is the low byte of the sequence, is added here.
inline delivery encrypted_packet(std::uint32_t sequence, byte_view flags, byte_view payload) {
  byte_vector iv(16);
  iv[0] = iv[8] = static_cast<std::uint8_t>(sequence);
  byte_vector text(payload.begin(), payload.end());
  const auto cipher = encryption::create("aes128", queue_key);
  EXPECT_TRUE(cipher->set_iv(iv) && cipher->encrypt(text));
  return media_packet(sequence, joined(flags, std::span(iv).first(5)), text);
}

inline byte_vector read_all(ready_queue& queue) {
  byte_vector bytes;
  for (output_frame frame = queue.GetFrame(); frame.buffer; frame = queue.GetFrame()) {
    std::ranges::copy(frame.buffer.bytes(), std::back_inserter(bytes));
  }
  return bytes;
}

struct queue_owner final : ready_queue_handler {
  void on_first_ready() override { ++first_ready; }
  bool on_ready_buffer(const delayed_buffer&, bool, bool) override { return takes_packets; }
  bool on_progressive_buffer(const buffer_ptr&, std::uint32_t) override { return takes_packets; }
  void on_speed_update(double factor) override { speeds.push_back(factor); }
  void on_output_stream_changed(std::uint32_t index) override { stream_changes.push_back(index); }
  void on_last_packet() override { ++last_packets; }
  void on_frames_available() override { ++frames_available; }

  bool takes_packets = false;
  int first_ready = 0;
  int last_packets = 0;
  int frames_available = 0;
  std::vector<double> speeds;
  std::vector<std::uint32_t> stream_changes;
};

}  // namespace ulvo::testing
