// A handle's HTTP, HTTPS or TCP connection, which the reader may be using while the controlling thread ends it.
#pragma once

#include <atomic>
#include <memory>

#include "inputs/tcp/ts_tcp_receiver.h"
#include "sources/guarded.h"
#include "ulvo.h"

namespace ulvo {

class stream_receiver {
 public:
  ~stream_receiver() { disconnect(); }

  // Waits for the outcome.
  ulvo_status connect(const tcp_address& address);
  void disconnect();

  // Null without a connection, which takes no lock to find out.
  std::shared_ptr<TsTcpReceiver> get() const { return held_ ? receiver_.load() : nullptr; }

 private:
  std::atomic<bool> held_{false};
  guarded<std::shared_ptr<TsTcpReceiver>> receiver_;
};

}  // namespace ulvo
