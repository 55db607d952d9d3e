// The requests of a channel that wait for their reply. It is handed the time and takes no lock.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

class pending_requests {
 public:
  static constexpr std::int64_t timeout_ms = 10'000;

  struct due_work {
    std::vector<buffer_ptr> repeats;    // Packets to send again.
    std::vector<buffer_ptr> timed_out;  // Messages whose owner must be told.
  };

  // `message` is what the owner gave, `packet` what went out for it.
  void add_reliable(std::uint32_t id, std::int64_t now_ms, buffer_ptr message, buffer_ptr packet);

  // It is neither repeated nor reported, so it keeps no buffer from its pool.
  void add_single(std::uint32_t id, std::int64_t now_ms) { entries_[id] = {.sent_ms = now_ms}; }

  // Whether the request was waiting.
  bool remove(std::uint32_t id) { return entries_.erase(id) != 0; }

  // Forgets the requests that have timed out.
  due_work service(std::int64_t now_ms);

  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

 private:
  struct pending_request {
    std::int64_t sent_ms = 0;
    buffer_ptr message{};
    buffer_ptr packet{};
  };

  std::map<std::uint32_t, pending_request> entries_;
};

}  // namespace ulvo
