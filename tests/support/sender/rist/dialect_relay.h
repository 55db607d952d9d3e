// Lets the receiver work with `ristsender`, whose main profile knows only reduced headers and no keep-alives, and
// which answers a caller only once it has had RTCP. The relay greets each side as that side expects, reduces the
// receiver's headers, and loses media on the way. It runs on its own thread, on 127.0.0.1.
#pragma once

#include <cstdint>
#include <memory>

#include "support/sender/lossy_link.h"

namespace ulvo::testing {

struct dialect_relay_settings {
  std::uint16_t target_port = 0;  ///< Of the side that listens; the other calls the relay.
  bool receiver_listens = true;
  link_conditions media{};  ///< For first transmissions; everything else passes.
};

class dialect_relay {
 public:
  explicit dialect_relay(const dialect_relay_settings& settings);
  ~dialect_relay();

  std::uint16_t port() const;
  link_counters media() const;
  /// Whether the sender has had the receiver's own RTCP, after which it takes media.
  bool connected() const;

 private:
  class engine;
  std::unique_ptr<engine> engine_;
};

}  // namespace ulvo::testing
