// A network source without a socket: the test hands it packets, moves its clock and runs its timers' jobs.
#pragma once

#include <gtest/gtest.h>

#include "foundation/time/clock.h"
#include "recording_owner.h"
#include "sources/native/network_source.h"
#include "support/manual_clock.h"
#include "support/sender/fields.h"

namespace ulvo::testing {

// Stands in for the network: what the source sends is copied into `sent`, one entry per datagram,
// and reported as sent.
class recording_channel : public sendrecv_logic {
 public:
  explicit recording_channel(asio::io_context& io) : sendrecv_logic(io, false) {}

  std::vector<byte_vector> sent;

 private:
  bool send(std::span<const buffer_ptr> parts, bool /*synchronous*/) override {
    // The parts are joined as they would be on the wire, so a test can compare offsets across
    // them.
    byte_vector& datagram = sent.emplace_back();
    for (const buffer_ptr& part : parts) datagram.insert(datagram.end(), part.bytes().begin(), part.bytes().end());
    return true;
  }

  bool send_packet(const buffer_ptr& first, const buffer_ptr& second, const buffer_ptr& third, bool) override {
    // The temporary array lives until send() has returned, which is as long as the span over it is
    // used.
    return send(std::array{first, second, third}, false);
  }
};

class scripted_source : public network_source {
 public:
  static constexpr std::uint32_t ssrc = 0x0102'0304;

  scripted_source(asio::io_context& io, const network_source_settings& settings) : network_source(io, settings) {}

  using network_source::options;
  using network_source::set_source_description;

  // The keep-alive timeout is derived from the latency, so init_qos() has to come before this
  // call, as it does in the fixture's start().
  void run(const std::shared_ptr<sendrecv_logic>& channel, std::optional<std::uint32_t> multiplex_count) {
    attach_channel(ssrc, channel);
    set_keepalive_timeout_for(get_latency());
    start(multiplex_count);
    set_status(connection_state::connected);
  }

  source_type get_source_type() const override { return source_type::test; }
};

class scripted_source_test : public ::testing::Test {
 protected:
  ~scripted_source_test() override {
    // Stops the source while the owner and the channel still exist. A test that never called
    // start() has no source.
    if (source) source->stop();
  }

  // Without a latency the source gets no QoS chain.
  void start(std::optional<std::int32_t> latency_ms = std::nullopt,
             std::optional<std::uint32_t> multiplex_count = std::nullopt) {
    // A second call builds a new source on the same owner, channel and clock. The caller stops the
    // old one first, and what the owner has recorded stays.
    source = std::make_shared<scripted_source>(io, settings);
    source->set_data_handler(&owner);
    if (latency_ms) {
      qos.params.max_latency = *latency_ms;
      ASSERT_TRUE(source->init_qos(qos));
    }
    source->mark_started();
    source->run(channel, multiplex_count);
  }

  // The sender's clock is the receiver's.
  static std::uint32_t stamp() { return static_cast<std::uint32_t>(now_90khz()); }

  static byte_vector media(std::uint32_t sequence, std::string_view flags_hex, byte_view payload, char type = 'V',
                           std::uint32_t timestamp = stamp()) {
    // The flags begin at offset 12, right behind the header, and the payload follows them. Empty
    // `flags_hex` makes a packet without even a flags byte.
    field_writer packet;
    packet.u8(0).u8(type).u16(sequence).u32(timestamp).u32(scripted_source::ssrc);
    return packet.raw(from_hex(flags_hex)).raw(payload).bytes();
  }

  // Copies the datagram, since the source may change the buffer it is given; the caller can send
  // the same bytes again.
  void receive(byte_view datagram) { source->on_message(copy_to_buffer(datagram)); }

  // The status of the answer, if there is one.
  std::optional<std::uint32_t> ask(byte_view message) {
    const buffer_ptr answer = source->on_orva_message(control(message));
    return answer ? std::optional(field_reader(answer.bytes()).skip(24).u32()) : std::nullopt;
  }

  static buffer_ptr control(byte_view message) {
    // Twelve zero bytes stand where a media packet has its header, and the message begins behind
    // them.
    return copy_to_buffer(field_writer().u64(0).u32(0).raw(message).bytes());
  }

  // Time passes with the QoS chain being served.
  void pass(std::int64_t duration_ms) {
    // Goes in steps of 5 ms, so 150 makes 30 services and a duration between two steps is rounded
    // up: 12 moves the clock by 15. The clock moves first, so that each service sees the new time.
    for (std::int64_t passed = 0; passed < duration_ms; passed += 5) {
      clock.advance_ms(5);
      source->check_qos_buffers();
    }
  }

  // The order of these members matters: `settings` points to `owner`, and the source, declared
  // last, is released before what it uses.
  manual_clock clock;
  asio::io_context io;
  recording_owner owner;
  network_source_settings settings{.name = "scripted", .status_handler = &owner};
  qos_setup qos{.params = {.interval = 10}, .max_packet_rate = 1000, .make_raw_pool = true};
  std::shared_ptr<recording_channel> channel = std::make_shared<recording_channel>(io);
  std::shared_ptr<scripted_source> source;
};

}  // namespace ulvo::testing
