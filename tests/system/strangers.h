// What a stranger sends to a RIST main-profile listener: RTP of transport stream in the tunnel, a farewell, and all of
// it through a DTLS session of its own when the listener asks for one.
#pragma once

#include <array>
#include <chrono>
#include <optional>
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

  // False if the handshake has not finished in time. The client resends as OpenSSL's timer says.
  bool shake_hands(std::chrono::milliseconds limit = patience) {
    session_.emplace(context(), [this](octet_view datagram) { send_clear(datagram); });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!session_->established()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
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

}  // namespace ulvo::testing
