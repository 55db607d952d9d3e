// Requests and replies with one receiver: numbering, repetition, encryption, and the same reply to
// a repeated request. It enters all that arrives in the record.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "support/sender/codec/packet_header.h"
#include "support/sender/net/control_cipher.h"
#include "support/sender/sender_context.h"
#include "support/sender/test_sender.h"

namespace ulvo::testing::sending {

class control_channel {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using transmitter = std::function<void(octet_view packet, bool starts_stream)>;

  /// Returns the reply. An empty one leaves the request unanswered, and its repetitions come again.
  using request_handler = std::function<octets(const seen_message& request, bool repeated)>;

  /// Gets no reply when the request was given up.
  using reply_handler = std::function<void(const std::optional<seen_message>& reply)>;

  control_channel(sender_context& context, transmitter transmit, request_handler on_request);

  void set_ssrc(std::uint32_t ssrc) { ssrc_ = ssrc; }
  std::uint32_t ssrc() const { return ssrc_; }
  void set_key(const cipher_key& key) { cipher_.emplace(key); }

  void send(const octets& message, reply_wanted reply, reply_handler on_reply = {});

  /// Five copies that want no reply, as receivers do it.
  void send_disconnect(std::uint32_t reason);

  /// Stops repeating the requests with this message id.
  void withdraw(std::uint32_t message_id);

  void receive(const packet_header& header, octet_view packet);
  void advance(time_point now);

 private:
  struct pending_request {
    std::uint32_t message_id;
    octets packet;
    bool insist;
    time_point first_sent;
    time_point last_sent;
    reply_handler on_reply;
  };

  struct exchange {
    octets request;
    octets reply;
  };

  std::optional<seen_message> decode(const packet_header& header, octet_view packet);
  void take_reply(std::uint32_t request_id, const seen_message& reply);
  void take_request(const packet_header& header, octet_view packet, const seen_message& request);
  octets answer(const seen_message& request, bool repeated);
  octets encode(packet_header header, const octets& message);

  sender_context& context_;
  transmitter transmit_;
  request_handler on_request_;
  std::uint32_t ssrc_ = 0;
  std::optional<control_cipher> cipher_;
  std::uint32_t last_request_id_ = 0;
  std::map<std::uint32_t, pending_request> pending_;
  std::map<std::uint32_t, exchange> answered_;
};

}  // namespace ulvo::testing::sending
