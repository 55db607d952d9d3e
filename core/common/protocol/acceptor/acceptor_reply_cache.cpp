#include "protocol/acceptor/acceptor_reply_cache.h"

namespace ulvo {

buffer_ptr acceptor_reply_cache::find(const acceptor_reply_key& key, std::int64_t now_ms) {
  while (!expiries_.empty() && expiries_.begin()->first < now_ms) {
    replies_.erase(expiries_.begin()->second);
    expiries_.erase(expiries_.begin());
  }
  const auto found = replies_.find(key);
  return found == replies_.end() ? buffer_ptr{} : found->second;
}

bool acceptor_reply_cache::save(const acceptor_reply_key& key, const buffer_ptr& packet, std::int64_t expiry_ms) {
  if (!replies_.try_emplace(key, copy_to_buffer(packet.bytes())).second) return false;
  expiries_.emplace(expiry_ms, key);
  return true;
}

void acceptor_reply_cache::clear_replies() {
  replies_.clear();
  expiries_.clear();
}

}  // namespace ulvo
