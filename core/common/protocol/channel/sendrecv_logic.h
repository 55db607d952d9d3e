// The request/reply channel to one peer. It numbers and encrypts requests, repeats the reliable ones, matches replies,
// answers a repeated request from its cache, and passes media packets straight on. It owns no socket: a transport
// derives from it, sends for it and calls handle_new_packet.
//
// Hold it by a shared pointer. Every operation may come from any thread, and neither the handler nor the transport is
// called under the lock of the channel's state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>

#include "foundation/buffer/buffer_ptr.h"
#include "network/tls/certificate_report.h"
#include "network/udp/shared_slot.h"
#include "platform/asio.h"
#include "protocol/channel/pending_requests.h"
#include "protocol/channel/sendrecv_handler.h"
#include "protocol/control_cipher.h"
#include "wire/packet_header.h"

namespace ulvo {

class sendrecv_logic : public std::enable_shared_from_this<sendrecv_logic> {
 public:
  static constexpr std::chrono::milliseconds busy_service_interval{150};
  static constexpr std::chrono::milliseconds idle_service_interval{1000};
  static constexpr std::int64_t cached_reply_lifetime_ms = 10'000;

  // `lock_receive` is for packets that arrive on several threads: control packets are then handled one at a time.
  sendrecv_logic(asio::io_context& io, bool lock_receive);
  virtual ~sendrecv_logic();

  // False when it is running already. A transport also begins to listen.
  virtual bool start(std::weak_ptr<sendrecv_handler> handler);
  // Releases every buffer that the channel holds. It may be started again.
  virtual bool stop();
  // Forgets pending requests and cached replies and numbers from 1 again. The handler, key and SSRC stay.
  void reset();
  bool is_running() const { return running_; }

  // The SSRC goes into every control packet. The transports go on taking packets with the previous one.
  void set_ssrc(std::uint32_t ssrc);
  std::uint32_t ssrc() const { return ssrc_; }

  // See control_cipher::set_key. With a key, requests go out encrypted, and replies in the form of their request.
  void set_key(byte_view key) { cipher_.set_key(key); }

  // Sends a message as write_packet leaves it. The channel writes into the buffer and may keep it, so use each buffer
  // for one send only. `synchronous` sends before returning.
  bool send_request(const buffer_ptr& message, control_type type, bool synchronous = false);

  // Only stores `reply`, for when the peer repeats a request that reached the owner some other way, through the
  // acceptor. It may be called before start.
  bool send_reply(const buffer_ptr& request, const buffer_ptr& reply);

  // These send finished packets as one datagram, with no numbering and no control encryption.
  bool send_message(const buffer_ptr& header, const buffer_ptr& body = {}, bool synchronous = false);
  bool send_message(const buffer_ptr& first, const buffer_ptr& second, const buffer_ptr& third,
                    bool synchronous = false);
  bool send_message(std::span<const buffer_ptr> parts, bool synchronous = false);

  // False when the channel is not running or the packet cannot be decrypted.
  bool handle_new_packet(const buffer_ptr& packet);

  // Keeps a framed reply under its request id. The first one for an id stays.
  bool saveReply(const buffer_ptr& packet);
  bool clearReply(std::uint32_t request_id);

  // What the timer does: repeats, times out and expires. Returns how long until it should run again.
  std::chrono::milliseconds service();

  virtual bool is_dtls() const { return false; }
  virtual certificate_report peer_certificate() const { return default_certificate_info(); }

 protected:
  // Each sends one datagram. Only the first buffer is never empty.
  virtual bool send(std::span<const buffer_ptr> parts, bool synchronous) = 0;
  virtual bool send_packet(const buffer_ptr& first, const buffer_ptr& second, const buffer_ptr& third,
                           bool synchronous) = 0;

  // Null when the channel is stopped or its owner has gone.
  std::shared_ptr<sendrecv_handler> handler() const;

  std::uint32_t previous_ssrc() const { return previous_ssrc_; }
  // A channel whose SSRC is 0 takes every packet.
  bool has_current_ssrc(byte_view packet) const;
  bool has_known_ssrc(byte_view packet) const;

 private:
  struct cached_reply {
    std::int64_t saved_ms = 0;
    buffer_ptr packet;
  };

  bool handle_control_packet(buffer_ptr packet);
  bool decrypt(buffer_ptr& packet);
  void handle_reply(const buffer_ptr& reply, const control_header& header);
  void handle_request(const buffer_ptr& request, const control_header& header);
  buffer_ptr find_reply(std::uint32_t request_id);
  bool may_send() const;

  // The caller holds state_mutex_.
  void forget_exchanges();
  void arm_timer(std::chrono::milliseconds delay);
  void on_timer();

  const bool lock_receive_;
  std::mutex receive_mutex_;  // Taken before state_mutex_.

  // The media path reads these without a mutex.
  std::atomic<bool> running_ = false;
  std::atomic<std::uint32_t> ssrc_ = 0;
  std::atomic<std::uint32_t> previous_ssrc_ = 0;
  shared_slot<const std::weak_ptr<sendrecv_handler>> handler_;

  control_cipher cipher_;

  std::mutex state_mutex_;  // Guards what follows, and changes of running_.
  bool stopped_ = false;    // Unlike !running_, not true before the first start.
  std::uint32_t last_request_id_ = 0;
  pending_requests pending_;
  std::map<std::uint32_t, cached_reply> replies_;
  asio::steady_timer timer_;
};

}  // namespace ulvo
