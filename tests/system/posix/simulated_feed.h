// Hours of a native live stream in seconds. It takes the place of a handle's socket, relays the control messages of a
// real test sender, and makes the media itself, moving the clock on by one interval for each packet.
//
// Its clock runs a little fast, it loses a packet now and then, and it sends again what it is asked for.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>

#include "support/bytes.h"
#include "support/loopback_socket.h"
#include "support/manual_clock.h"
#include "support/sender/codec/packet_header.h"
#include "ulvo.h"
#include "wire/byte_writer.h"

namespace ulvo::testing {

struct feed_settings {
  std::uint32_t first_sequence = 0;
  bool wide_sequences = false;
  std::int64_t interval_ms = 0;
  // How long after the start the timestamp, the PCR and the receiver's millisecond tick wrap.
  std::int64_t wraps_after_ms = 0;
};

// It must outlive the connection. All but the public calls run on the handle's thread.
class simulated_feed {
 public:
  static constexpr std::size_t payload_size = 188;

  explicit simulated_feed(const feed_settings& settings);

  ulvo_status serve(ulvo_handle* handle);
  // Where a sender has to push to.
  std::uint16_t port() const { return socket_.socket.local_endpoint().port(); }

  void start(std::uint32_t ssrc);
  // The feed runs no further ahead of the reader than a handle can hold.
  void note_read(std::uint32_t payloads) { payloads_read_ = payloads; }

  // One transport-stream packet with a PCR.
  byte_vector payload(std::uint32_t index) const;

 private:
  std::int32_t read(byte_span room, sockaddr* sender);
  std::int32_t send(byte_view datagram, const sockaddr* destination);

  std::optional<byte_vector> next_control();
  std::optional<byte_vector> next_media();
  byte_vector packet(std::uint32_t index, bool again) const;
  std::int64_t ticks_past_the_wraps(std::uint32_t index) const;

  const feed_settings settings_;
  manual_clock clock_;
  loopback_socket socket_;
  asio::ip::udp::endpoint peer_;

  std::atomic<std::uint32_t> ssrc_ = 0;
  std::atomic<bool> started_ = false;
  std::atomic<std::uint32_t> payloads_read_ = 0;

  std::optional<std::int64_t> start_ms_;
  std::uint32_t next_index_ = 0;
  std::deque<std::uint32_t> requested_;
  bool awaiting_reply_ = false;
  bool pass_served_ = false;
};

}  // namespace ulvo::testing
