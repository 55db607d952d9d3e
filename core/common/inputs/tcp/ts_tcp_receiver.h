// Pulls a stream over raw TCP, HTTP or HTTPS on a thread of its own, and queues the bytes for one reader. It does not
// look into the stream and does not reconnect.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "inputs/tcp/chunk_queue.h"
#include "inputs/tcp/tcp_address.h"

namespace ulvo {

// An HTTP server counts as connected once it has answered with success. The peer's close is a failure like any other.
enum class ts_receiver_state { idle = 0, connecting = 1, connected = 2, failed = 3 };

// One thread starts, waits and disconnects; another may read at any time.
class TsTcpReceiver {
 public:
  TsTcpReceiver();
  ~TsTcpReceiver();

  // Returns at once. A receiver is started only once.
  void start(const tcp_address& address);

  // How the connect has ended, or `connecting` after the time-out. It is `connected` also if the peer has closed since.
  ts_receiver_state wait_state_change(std::chrono::milliseconds timeout);

  // Moves at most one received chunk, or as much of it as fits, and gives the count: 0 while nothing is waiting.
  // Gives nothing once the connection is gone and all its bytes have been read.
  std::optional<std::size_t> read(byte_span room);

  // Closes the socket and ends the thread, without waiting for the peer.
  void disconnect();

 private:
  class transfer;

  void set_state(ts_receiver_state state);

  chunk_queue queue_;
  std::mutex state_mutex_;
  std::condition_variable state_changed_;
  std::atomic<ts_receiver_state> state_ = ts_receiver_state::idle;
  bool has_connected_ = false;
  std::unique_ptr<transfer> transfer_;
};

}  // namespace ulvo
