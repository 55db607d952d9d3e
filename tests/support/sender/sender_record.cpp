/*
 * Answers questions about the recorded messages by searching the lists by id.
 */
#include "support/sender/sender_record.h"

#include <algorithm>

namespace ulvo::testing {

std::size_t sender_record::request_count(std::uint32_t id) const {
  return static_cast<std::size_t>(std::ranges::count(requests, id, &seen_message::id));
}

std::optional<std::uint32_t> sender_record::reply_status(std::uint32_t id) const {
  // Searches from the back, so that a later reply hides earlier ones with the same id.
  const auto latest = std::ranges::find(replies.rbegin(), replies.rend(), id, &seen_message::id);
  if (latest == replies.rend()) return std::nullopt;
  return latest->status;
}

}  // namespace ulvo::testing
