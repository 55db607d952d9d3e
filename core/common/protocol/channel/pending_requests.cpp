#include "protocol/channel/pending_requests.h"

#include <utility>

namespace ulvo {

void pending_requests::add_reliable(std::uint32_t id, std::int64_t now_ms, buffer_ptr message, buffer_ptr packet) {
  entries_[id] = {.sent_ms = now_ms, .message = std::move(message), .packet = std::move(packet)};
}

pending_requests::due_work pending_requests::service(std::int64_t now_ms) {
  due_work work;
  for (auto next = entries_.begin(); next != entries_.end();) {
    const pending_request& request = next->second;
    if (request.sent_ms + timeout_ms < now_ms) {
      if (request.message) work.timed_out.push_back(request.message);
      next = entries_.erase(next);
    } else {
      if (request.packet) work.repeats.push_back(request.packet);
      ++next;
    }
  }
  return work;
}

}  // namespace ulvo
