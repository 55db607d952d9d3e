// The other end of the native protocol, for tests and benchmarks: a server that is pulled from, or
// a sender that pushes, over real UDP on its own thread. It shares no code with the library, so
// that a mistake cannot cancel out.
//
//   test_sender sender({.streams = {{.content = clip}}, .path = both_ways({.loss = 0.05})});
//   connect(sender.url());
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/sender/sender_record.h"
#include "support/sender/sender_settings.h"

namespace ulvo::testing {

/// The values are the control types on the wire.
enum class reply_wanted : std::uint16_t { no = 0, insist = 1, once = 2 };

/// Any thread may call it. What it sends goes to every connected client. Destroying it sends
/// nothing: to the receiver, the sender was killed.
class test_sender {
 public:
  /// Listens, or starts pushing, at once. Throws on a taken port and on unusable settings.
  explicit test_sender(sender_settings settings);
  ~test_sender();

  std::uint16_t port() const;

  /// "ulvo://127.0.0.1:PORT/STREAM"
  std::string url(const std::string& stream = "stream") const;

  sender_record record() const;

  /// False when the record does not meet the condition in time.
  bool wait_for(const std::function<bool(const sender_record&)>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  /// For all clients and links, present and future.
  void set_path(const sender_path& path);

  /// For one link of a push, or one client by order of arrival.
  void set_link_path(std::size_t link, const sender_path& path);

  /// A silent sender carries on, but nothing leaves it.
  void set_silent(bool silent);

  void set_payload_limit(std::uint64_t limit);

  /// Media go straight to this address (a multicast group, say), past DTLS and the path's chances.
  /// Control and retransmissions keep their way.
  void send_media_to(const sender_address& address);

  /// Sends a message from "support/sender/control_messages.h"; its reply joins the record.
  void send_request(const octets& message, reply_wanted reply = reply_wanted::insist);

  /// Sends the bytes as they are (within DTLS, if that is on).
  void send_datagram(const octets& datagram);
  /// Sends the bytes from the sender's port in the clear, past DTLS and the path's chances: what anyone who forges
  /// the sender's address can send.
  void send_forged(const octets& datagram);
  /// The SSRC of the first link's media, 0 before it has one.
  std::uint32_t media_ssrc() const;

  /// Describes the stream anew in a source update. Media wait for the reply, then go on.
  void announce_stream();

  /// Ends the stream. The reason becomes the receiver's error code.
  void disconnect(std::uint32_t reason);
  void disconnect_link(std::size_t link, std::uint32_t reason);

 private:
  class engine;
  std::unique_ptr<engine> engine_;
};

}  // namespace ulvo::testing
