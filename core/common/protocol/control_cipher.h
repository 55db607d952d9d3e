// Puts the packet header on a control message and encrypts it; the channel and the acceptor both use it.
//
//   plain:      packet header (0x60) | message
//   encrypted:  packet header ('c')  | 40-bit counter | AES-CTR(check marker | message)
//
// The IV is the counter, widened to 64 bits, twice. Nothing authenticates the packet: the marker only shows that the
// key is right. Safe to use from several threads.
#pragma once

#include <memory>
#include <mutex>

#include "foundation/buffer/buffer_ptr.h"
#include "wire/packet_header.h"

namespace ulvo {

class encryption;

class control_cipher {
 public:
  enum class open_result { opened, no_key, too_short, wrong_key };

  control_cipher();
  ~control_cipher();

  // 16, 24 or 32 bytes choose the AES key size, and none turns encryption off. Any other key is ignored.
  void set_key(byte_view key);

  // Writes `header` in its plain form into the room at the start of `message`, and returns the packet to send: an
  // encrypted copy when the header asks for that and there is a key, else the message itself. Empty on failure.
  buffer_ptr frame(const buffer_ptr& message, control_header header);

  // Decrypts in place and moves the handle on, so that it shows the packet header directly followed by the message.
  // A plain packet is left as it is.
  open_result open(buffer_ptr& packet);

 private:
  buffer_ptr seal(byte_view message, const control_header& header);

  std::mutex mutex_;
  std::unique_ptr<encryption> cipher_;
};

}  // namespace ulvo
