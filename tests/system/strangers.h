// What a stranger sends to a RIST main-profile listener: RTP of transport stream in the tunnel, a farewell, and all of
// it through a DTLS session of its own when the listener asks for one.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <list>
#include <optional>
#include <random>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/asio.h"
#include "support/bytes.h"
#include "support/sender/crypto/dtls_session.h"
#include "support/sender/rist/rist_packets.h"
#include "support/wait.h"
#include "wire/byte_writer.h"
#include "wire/rtp_header.h"

namespace ulvo::testing {

// Of MPEG transport stream, with no timestamp.
inline byte_vector ts_rtp(std::uint16_t sequence, std::uint32_t ssrc, byte_view payload) {
  constexpr std::uint8_t version_2 = 0x80;
  constexpr std::uint8_t mp2t = 33;
  byte_vector packet(rtp_fixed_header_size + payload.size());
  byte_writer out(packet);
  out.u8(version_2);
  out.u8(mp2t);
  out.u16_be(sequence);
  out.u32_be(0);
  out.u32_be(ssrc);
  out.bytes(payload);
  return packet;
}

inline byte_vector tunnelled(sending::tunnel_form form, std::uint16_t port, byte_view payload) {
  return sending::encode({.form = form, .source_port = port, .destination_port = port, .payload = payload});
}

// A keep-alive that says its sender is leaving, as one was seen on the wire.
inline byte_vector farewell() { return from_hex("0000 88B5 0200 0000 0001 2880"); }

// One null packet of transport stream.
inline byte_vector null_ts_packet() {
  byte_vector packet(188, 0xFF);
  packet[0] = 0x47;
  packet[1] = 0x1F;
  packet[2] = 0xFF;
  packet[3] = 0x10;
  return packet;
}

// Sends from a port of its own to a listener on loopback, in the clear or, once it has shaken hands, through DTLS.
class stranger {
 public:
  using udp = asio::ip::udp;

  explicit stranger(std::uint16_t port) : to_(asio::ip::address_v4::loopback(), port) { socket_.non_blocking(true); }

  // False if the handshake has not finished in time. The client resends as OpenSSL's timer says, which gives up after
  // three seconds without progress. A port the system hands out may be one that the listener still holds a session
  // for, of a stranger gone before; the listener then answers the new hello with that session's flight, which leads
  // nowhere, until it lets the session go. So once the handshake has given up the stranger starts again from a new
  // port, as a client that is turned away would.
  bool shake_hands(std::chrono::milliseconds limit = patience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    start_session();
    while (!session_->established()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (session_->given_up()) {
        move_to_a_new_port();
        start_session();
      }
      std::array<std::uint8_t, 2048> answer{};
      udp::endpoint from;
      boost::system::error_code nothing_yet;
      const std::size_t size = socket_.receive_from(asio::buffer(answer), from, 0, nothing_yet);
      if (nothing_yet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        session_->advance();
      } else {
        session_->receive({answer.data(), size}, [](octet_view) {});
      }
    }
    return true;
  }

  // Through DTLS once there is a session.
  void send(byte_view datagram) {
    if (session_) {
      session_->send({datagram.data(), datagram.size()});
    } else {
      send_clear({datagram.data(), datagram.size()});
    }
  }

  // The records that would carry the payloads, in turn; the session then goes, with the memory it took, and what
  // is sent from then on goes as it is given.
  std::vector<byte_vector> seal_and_forget(const std::vector<byte_vector>& payloads) {
    std::vector<byte_vector> sealed;
    sealing_ = &sealed;
    for (const byte_vector& payload : payloads) send(payload);
    sealing_ = nullptr;
    session_.reset();
    return sealed;
  }

 private:
  static const sending::dtls_context& context() {
    static const sending::dtls_context client(sending::dtls_role::client, sender_dtls{});
    return client;
  }

  void start_session() {
    session_.emplace(context(), [this](octet_view datagram) { send_clear(datagram); });
  }

  void move_to_a_new_port() {
    socket_ = udp::socket{io_, udp::endpoint{asio::ip::address_v4::loopback(), 0}};
    socket_.non_blocking(true);
  }

  void send_clear(octet_view datagram) {
    if (sealing_ != nullptr) {
      sealing_->emplace_back(datagram.begin(), datagram.end());
      return;
    }
    boost::system::error_code ignored;
    socket_.send_to(asio::buffer(datagram.data(), datagram.size()), to_, 0, ignored);
  }

  asio::io_context io_;
  udp::socket socket_{io_, udp::endpoint{asio::ip::address_v4::loopback(), 0}};
  const udp::endpoint to_;
  std::optional<sending::dtls_session> session_;
  std::vector<byte_vector>* sealing_ = nullptr;
};

// Strangers who each shake hands with a DTLS listener and send a record of one null packet a second from then on, never
// two in sequence, so that none is taken for the sender. Each keeps to the second at which it joined, so that they do
// not all send at once: nothing tells a sender's first packet from a stranger's, and a burst from a hundred ports just
// then would push it out of what the listener holds for those it has not taken. Each seals its records ahead, so that
// its session does not count in the memory of the process; the records do. It runs on a thread of its own.
class crowd {
 public:
  struct settings {
    std::uint16_t port = 0;
    std::size_t size = 0;
    std::size_t records_per_member = 12;
    std::uint16_t tunnel_port = 1968;
    // Once all have joined, one whose records are spent gives way to a newcomer.
    bool renew = false;
  };

  explicit crowd(const settings& chosen) : settings_(chosen) {
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
  }

  // Of those that joined first.
  std::size_t size() const { return joined_; }
  // Since all have joined.
  std::size_t rounds() const { return rounds_; }
  std::uint64_t records_sent() const { return sent_; }
  // What the crowd itself holds: its records, twice over for what the allocator adds, and each stranger's socket and
  // context.
  std::int64_t own_memory_kb() const {
    constexpr std::int64_t per_stranger_kb = 4;
    return static_cast<std::int64_t>(sealed_bytes_ / 512) + static_cast<std::int64_t>(joined_) * per_stranger_kb;
  }

 private:
  struct member {
    explicit member(std::uint16_t port) : visitor(port) {}
    stranger visitor;
    std::vector<byte_vector> records;
    std::size_t sent = 0;
    std::chrono::steady_clock::time_point next_send;
  };

  void run(const std::stop_token& stop) {
    auto next_round = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
      if (joined_ < settings_.size) {
        if (!join(patience)) return;
        gathered_ = ++joined_ == settings_.size;
      } else if (settings_.renew && members_.size() < settings_.size) {
        // A flood of hellos may keep a newcomer out for a while.
        join(renewal_patience);
      } else if (settings_.renew && members_.front().sent == members_.front().records.size()) {
        members_.pop_front();
      } else {
        std::this_thread::sleep_until(
            std::min(next_round, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
      }
      const auto now = std::chrono::steady_clock::now();
      for (member& each : members_) {
        if (now >= each.next_send) send_next(each);
      }
      if (now >= next_round) {
        if (gathered_) ++rounds_;
        next_round += std::chrono::seconds(1);
      }
    }
  }

  static constexpr std::chrono::seconds renewal_patience{5};

  bool join(std::chrono::milliseconds limit) {
    member& each = members_.emplace_back(settings_.port);
    if (!each.visitor.shake_hands(limit)) {
      members_.pop_back();
      return false;
    }
    std::vector<byte_vector> payloads;
    for (std::size_t round = 0; round < settings_.records_per_member; ++round) {
      const auto sequence = static_cast<std::uint16_t>(random_());
      payloads.push_back(tunnelled(sending::tunnel_form::reduced, settings_.tunnel_port,
                                   ts_rtp(sequence, static_cast<std::uint32_t>(random_()), null_packet_)));
    }
    each.records = each.visitor.seal_and_forget(payloads);
    for (const byte_vector& record : each.records) sealed_bytes_ += record.size();
    send_next(each);
    return true;
  }

  void send_next(member& each) {
    each.next_send = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    if (each.sent == each.records.size()) return;
    each.visitor.send(each.records.at(each.sent++));
    ++sent_;
  }

  const settings settings_;
  const byte_vector null_packet_ = null_ts_packet();
  std::mt19937 random_{7};
  std::list<member> members_;
  std::atomic<std::size_t> joined_ = 0;
  std::atomic<bool> gathered_ = false;
  std::atomic<std::size_t> rounds_ = 0;
  std::atomic<std::uint64_t> sent_ = 0;
  std::atomic<std::size_t> sealed_bytes_ = 0;
  std::jthread thread_;
};

}  // namespace ulvo::testing
