// A RIST main-profile sender on its own thread. It serves pulls, or pushes, with a sender report every 100 ms and a
// keep-alive every second, and resends what it is asked for. It goes on answering after the end of the content.
//
//   rist_test_sender sender({.content = clip(), .to_receiver = {.loss = 0.05}});  // pull it from sender.url()
#pragma once

#include <memory>
#include <string>

#include "support/sender/rist/rist_sender_settings.h"

namespace ulvo::testing {

class rist_test_sender {
 public:
  explicit rist_test_sender(rist_sender_settings settings);
  ~rist_test_sender();

  std::uint16_t port() const;
  std::string url() const;
  rist_sender_record record() const;

  /// Says farewell to every receiver, and sends them nothing more.
  void leave();
  /// Sends every receiver these bytes as a datagram of the tunnel.
  void inject(octet_view datagram);
  /// Sends them from the sender's port in the clear, past DTLS and the link's chances: what anyone who forges the
  /// sender's address can send.
  void inject_forged(octet_view datagram);

 private:
  class engine;
  std::unique_ptr<engine> engine_;
};

}  // namespace ulvo::testing
