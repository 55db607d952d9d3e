// A one-shot timer of a source. Its job runs on the I/O context under the source's lock, with the source kept alive,
// and never after cancel, a later arm or the source's end, even if its completion was already queued.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/asio.h"

namespace ulvo {

class data_source;

// It is a member of `owner`, and is used under the owner's source_lock.
class source_timer {
 public:
  source_timer(asio::io_context& io, data_source& owner) : timer_(io), owner_(owner) {}

  void arm(std::chrono::milliseconds delay, std::function<void()> job);
  // Runs the job as soon as the current call stack has unwound.
  void post(std::function<void()> job) { arm(std::chrono::milliseconds::zero(), std::move(job)); }
  void cancel();

 private:
  asio::steady_timer timer_;
  data_source& owner_;
  std::uint64_t round_ = 0;
};

}  // namespace ulvo
