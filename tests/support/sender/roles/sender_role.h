// What a test sender does with its connections, be they pulled or pushed.
#pragma once

#include <cstdint>
#include <vector>

#include "support/sender/net/peer_path.h"
#include "support/sender/roles/stream_session.h"

namespace ulvo::testing::sending {

/// A client's path, or one link of a push.
struct link_handle {
  peer_path& path;
  control_channel& channel;
  stream_session* carries_alone;  ///< Null for a link of a bonded push.
};

struct session_handle {
  stream_session& session;
  control_channel& channel;
};

class sender_role {
 public:
  virtual ~sender_role() = default;

  virtual std::uint16_t port() const = 0;
  virtual void advance(steady_clock::time_point now) = 0;
  virtual std::vector<link_handle> links() = 0;
  virtual std::vector<session_handle> sessions() = 0;
};

}  // namespace ulvo::testing::sending
