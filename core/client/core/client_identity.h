// The names under which a client is known to servers.
#pragma once

#include <optional>
#include <string>

#include "foundation/text/ulvo_guid.h"

namespace ulvo {

struct client_identity {
  node_guid node_id;        // As given, and numbered from the process's second identity on.
  std::string unique_id;    // As given, with a random suffix.
  std::string user_id;      // As given.
  session_guid session_id;  // The stream's password: never log it.

  bool is_set() const { return !unique_id.empty(); }
};

// Nothing, with the reason logged, unless the id is at most 100 printable ASCII characters.
std::optional<client_identity> make_client_identity(const node_guid& id, const session_guid& session);

}  // namespace ulvo
