// Remembers who sends to a source's media port, and raises "Multiple sources detected" while two senders take turns.
// It is used under the source's lock, except for `current`.
#pragma once

#include <cstdint>

#include "network/udp/network_handler.h"
#include "sources/guarded.h"

namespace ulvo {

class data_source;

struct media_sender {
  udp_endpoint endpoint;  // Stays when the sender is forgotten.
  bool known = false;
};

class sender_watch {
 public:
  explicit sender_watch(data_source& source) : source_(source) {}

  // True when the datagram is from another sender than the last one.
  bool note_datagram(const udp_endpoint& from, std::int64_t now_ms);
  // Whoever sends next counts as the first.
  void forget();
  // The last change of sender was the same sender on another port, and no collision.
  void note_move();

  // Of the last sender's address.
  bool is_private() const { return is_private_; }
  // From any thread.
  media_sender current() const { return published_.load(); }

 private:
  void note_change(const udp_endpoint& from, std::int64_t now_ms);
  void clear_collision();
  void set_sender(const media_sender& sender);

  data_source& source_;
  media_sender sender_;
  bool is_private_ = false;
  guarded<media_sender> published_;
  std::int64_t last_datagram_ms_ = 0;
  std::int64_t last_collision_ms_ = 0;
};

}  // namespace ulvo
