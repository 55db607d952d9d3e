/*
 * Runs a whole stream scenario inside the constructor, one simulated millisecond at a time.
 * Packets and their parity go down a faulty link into the chain, the chain's requests come back
 * over a second link, and answer() resends from sent_. That list is also the reference that
 * qos_packet_ready() compares each delivery with, so its entries must stay as they were first
 * sent. Results are ready once the constructor returns.
 */
#include "simulated_stream.h"

#include <gtest/gtest.h>

namespace ulvo::testing {

// The link is clean for the first packet, whose loss nothing could reveal, and for a tail that reveals the last ones.
simulated_stream::simulated_stream(stream_scenario scenario) : scenario_(std::move(scenario)) {
  constexpr uint32_t clean_tail = 100;
  // A fixed latency starts at its maximum; otherwise it starts at 0 and has to grow.
  chain_.configure(this, {.recovery = scenario_.receiver,
                          .initial_latency_ms = scenario_.fixed_latency ? scenario_.receiver.max_latency_ms : 0});
  chain_.set_retransmission_interval(scenario_.interval_ms, scenario_.link.delay_ms);

  while (sent_.size() < scenario_.packets) {
    for (uint32_t i = 0; i < scenario_.packets_per_ms && sent_.size() < scenario_.packets; ++i) {
      send_next_packet();
      if (sent_.size() == 1) downstream_.set_profile(scenario_.link);
      // This needs more than 100 packets: with 100 or fewer the sum never matches and the link
      // keeps its faults to the end.
      if (sent_.size() + clean_tail == scenario_.packets)
        downstream_.set_profile({.delay_ms = scenario_.link.delay_ms});
    }
    step();
  }
  // Runs past the longest latency, so that what is still held or requested can come out before the
  // statistics are read.
  for (uint32_t ms = 0; ms < scenario_.receiver.max_latency_ms + 1000; ++ms) step();
  statistics_ = chain_.get_stats();
}

void simulated_stream::send_next_packet() {
  const auto index = static_cast<uint32_t>(sent_.size());
  // Starting at 1000 brings the 10-bit wrap early: with 10 packets to a block, packet 240 opens
  // block 0.
  const uint32_t block = scenario_.parity_packets > 0 ? (1000 + index / scenario_.block_packets) % 1024 : 0;
  sent_.push_back(packet_bytes({.type = scenario_.receiver.high_bitrate ? 'p' : 'V',
                                .sequence = scenario_.first_sequence + index,
                                .stamp = static_cast<uint32_t>(now_90khz()),
                                .block = block,
                                .payload_size = scenario_.payload_size > 0 ? scenario_.payload_size : 8 + index % 7}));
  traffic_.data_bytes += sent_.back().size();
  // A withheld packet is still in sent_, so the parity covers it and a request can bring it.
  if (!scenario_.withheld(index)) downstream_.send(sent_.back());

  // Parity follows only a full block; a shorter one at the end gets none.
  if (scenario_.parity_packets == 0 || sent_.size() % scenario_.block_packets != 0) return;
  const std::vector<byte_vector> data(sent_.end() - scenario_.block_packets, sent_.end());
  const auto type = static_cast<char>(scenario_.receiver.fec_type);
  for (const byte_vector& parity : parity_for(data, type, block, scenario_.parity_packets)) {
    traffic_.parity_bytes += parity.size();
    downstream_.send(parity);
  }
}

void simulated_stream::answer(const byte_vector& request) {
  const bool high = scenario_.receiver.high_bitrate;
  for (const uint32_t sequence : requested_in(request, high ? 4 : 2)) {
    // A copy, since only the resent packet may change its type letter. The top bit of that byte is
    // kept.
    byte_vector packet = sent_.at(index_of(sequence));
    packet[1] = static_cast<uint8_t>((packet[1] & 0x80) | (high ? 'q' : 'X'));
    if (!scenario_.resends) continue;
    traffic_.resent_bytes += packet.size();
    downstream_.send(packet);
  }
}

void simulated_stream::step() {
  clock_.advance_ms(1);
  while (const auto request = upstream_.receive()) answer(*request);
  while (const auto packet = downstream_.receive()) chain_.put(copy_to_buffer(*packet), stream_time(), now_90khz());
  // An empty put hands over the time alone, so the chain can act in a millisecond in which nothing
  // arrived.
  chain_.put({}, stream_time(), now_90khz());
}

// The most recent packet with these low 16 bits.
uint32_t simulated_stream::index_of(uint32_t sequence) const {
  // With first_sequence 64000 and newest 2000, the newest number is 66000. For 460 the distance is
  // 65540, or 4 in 16 bits, which gives index 1996.
  const auto newest = static_cast<uint32_t>(sent_.size() - 1);
  return newest - static_cast<uint16_t>(scenario_.first_sequence + newest - sequence);
}

// As an owner learns it: a packet that took the usual time has the age 0.
uint32_t simulated_stream::stream_time() const {
  return static_cast<uint32_t>(now_90khz() - scenario_.link.delay_ms * ticks_90khz_per_ms) & 0x7FFF'FFFF;
}

bool simulated_stream::qos_packet_ready(const buffer_ptr& packet, uint32_t sequence, uint32_t previous_stamp) {
  // A refusal leaves delivered_ untouched, so the same packet is expected again at the next offer.
  if (scenario_.owner_refuses_every > 0 && ++offers_ % scenario_.owner_refuses_every == 0) return false;
  const uint32_t index = index_of(sequence);
  const bool first = delivered_.empty();
  if (::testing::Test::HasFailure()) return true;  // one wrong packet says enough

  // Resent and rebuilt packets must match too, so the chain has to give them back their first type
  // letter.
  EXPECT_EQ(to_vector(packet), sent_.at(index));
  // flag_a is expected on the first packet and after each gap, flag_b on the first packet only.
  EXPECT_EQ(packet.flag_a(), first || delivered_.back() + 1 != index) << index;
  EXPECT_EQ(packet.flag_b(), first);
  EXPECT_EQ(previous_stamp, first ? no_previous_stamp : read_u31_at4(sent_[delivered_.back()].data()));
  delivered_.push_back(index);
  std::ranges::fill(packet.bytes(), uint8_t{0xEE});  // owners edit in place
  return true;
}

bool simulated_stream::send_recovery_request(const buffer_ptr& request) {
  ++traffic_.requests;
  traffic_.request_bytes += request.size();
  upstream_.send(to_vector(request));
  return true;
}

}  // namespace ulvo::testing
