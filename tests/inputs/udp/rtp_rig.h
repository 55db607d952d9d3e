// Equipment for the tests of the UDP/RTP and RIST sources: numbered packets, an owner that keeps what it is given, and
// a source whose I/O runs on the test's own thread.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <type_traits>
#include <vector>

#include "inputs/udp/ts_udp_source_2.h"
#include "support/bytes.h"
#include "support/ports.h"
#include "support/wait.h"
#include "wire/byte_writer.h"

namespace ulvo::testing {

using number_list = std::vector<int>;

inline number_list numbers_from(int first, int count) {
  number_list numbers(static_cast<std::size_t>(count));
  std::iota(numbers.begin(), numbers.end(), first);
  for (int& number : numbers) number &= 0xFFFF;
  return numbers;
}

inline udp_endpoint loopback_port(int port) {
  return {asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port)};
}

// Transport-stream packets that carry a 16-bit number in their bytes 4 and 5.
inline byte_vector numbered_stream(int number, std::size_t packets = ts_packets_per_datagram) {
  byte_vector stream = seeded_bytes(packets * ts_packet_size, static_cast<std::uint16_t>(number));
  for (std::uint8_t* packet : ts_packets(byte_span(stream))) {
    byte_writer out({packet, ts_packet_size});
    out.u32_be(0x47'0100'10);
    out.u16_be(static_cast<std::uint16_t>(number));
  }
  return stream;
}

struct rtp_fields {
  int sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0x1234;
  std::uint8_t type = 33;
};

// Its payload is numbered by its sequence number.
inline byte_vector rtp_packet(const rtp_fields& fields) {
  byte_vector packet(rtp_fixed_header_size + ts_datagram_size);
  byte_writer out(packet);
  out.u8(0x80);
  out.u8(fields.type);
  out.u16_be(static_cast<std::uint16_t>(fields.sequence));
  out.u32_be(fields.timestamp);
  out.u32_be(fields.ssrc);
  out.bytes(numbered_stream(fields.sequence));
  return packet;
}

// A well-formed FEC packet that protects nothing.
inline byte_vector idle_parity() {
  byte_vector packet = rtp_packet({.ssrc = 0, .type = 96});
  packet.insert(packet.begin() + rtp_fixed_header_size, 16, 0);
  return packet;
}

class stream_owner : public data_source_data_handler {
 public:
  bool on_data_source_new_data(const delivery& data) override {
    {
      const std::lock_guard lock(mutex_);
      deliveries_.push_back(data);
    }
    if (on_data) on_data();
    return true;
  }
  bool on_data_source_new_info(std::shared_ptr<data_source>, const std::optional<source_description>&) override {
    return true;
  }
  void on_data_source_alert(std::shared_ptr<data_source>, stream_health alert, bool raised) override {
    if (raised) alerts.push_back(alert);
  }

  std::vector<delivery> deliveries() const {
    const std::lock_guard lock(mutex_);
    return deliveries_;
  }
  std::size_t count() const {
    const std::lock_guard lock(mutex_);
    return deliveries_.size();
  }

  // These three are for plain packets, whose flag area is one byte.
  byte_vector stream() const {
    byte_vector all;
    for (const delivery& each : deliveries()) {
      all.insert(all.end(), each.packet.bytes().begin() + 1, each.packet.bytes().end());
    }
    return all;
  }
  number_list numbers() const { return numbers_where(false); }
  number_list marked_numbers() const { return numbers_where(true); }

  std::function<void()> on_data;
  std::vector<stream_health> alerts;

 private:
  number_list numbers_where(bool only_marked) const {
    number_list found;
    for (const delivery& each : deliveries()) {
      if (!only_marked || each.packet.flag_a()) found.push_back(reader_at(each.packet.bytes(), 1 + 4).u16_be());
    }
    return found;
  }

  mutable std::mutex mutex_;
  std::vector<delivery> deliveries_;
};

template <class Source>
class counting_source final : public Source {
 public:
  using Source::Source;

  std::size_t handled = 0;

 private:
  bool handlePacket(const input_datagram& datagram) override {
    ++handled;
    return Source::handlePacket(datagram);
  }
};

template <class Source = ts_udp_source_2>
class source_rig {
  // Only `send` needs the count.
  using made_source = std::conditional_t<std::is_final_v<Source>, Source, counting_source<Source>>;

 public:
  // The owner and a name are filled in.
  template <class Settings = ts_udp_settings>
  explicit source_rig(Settings settings) {
    settings.source.name = "test";
    settings.source.data_handler = &owner;
    if (settings.bitrate == 0) settings.bitrate = 2'000'000;
    source = std::make_shared<made_source>(io, settings);
  }
  ~source_rig() { source->stop(); }

  // On free loopback ports.
  bool start(ts_udp_start_options options = {}) {
    options.port = port;
    options.local_interface = "127.0.0.1";
    return source->start(options);
  }

  // Hands the source a datagram as its network would, in a buffer that ends where the datagram does.
  void receive(byte_view bytes, const udp_endpoint& from = loopback_port(9), std::uint32_t socket = 0) {
    constexpr std::size_t headroom = 13;
    buffer_ptr buffer = make_buffer(headroom + bytes.size());
    buffer.set_offset(headroom);
    buffer.set_size(bytes.size());
    std::ranges::copy(bytes, buffer.data());
    source->handleReceive({.wire_bytes = bytes.size(), .buffer = buffer, .socket_index = socket, .sender = from});
  }

  void receive_rtp(const number_list& sequences, rtp_fields fields = {}) {
    for (const int sequence : sequences) {
      fields.sequence = sequence;
      receive(rtp_packet(fields));
    }
  }

  // Sends through the real socket that lies `offset` above the first, and returns when the source has handled it.
  void send(byte_view bytes, int offset = 0) {
    const std::size_t before = source->handled;
    peer.send_to(asio::buffer(bytes.data(), bytes.size()), loopback_port(port + offset));
    io.restart();
    while (source->handled == before) ASSERT_EQ(io.run_one_for(patience), 1U);
  }

  [[nodiscard]] bool run_until(auto condition) {
    return wait_until([&] {
      io.restart();
      io.poll();
      return condition();
    });
  }

  source_statistics statistics() const { return source->get_statistics().value(); }

  asio::io_context io;
  asio::ip::udp::socket peer{io, loopback_port(0)};
  const std::uint16_t port = free_ports();
  stream_owner owner;
  std::shared_ptr<made_source> source;
};

}  // namespace ulvo::testing
