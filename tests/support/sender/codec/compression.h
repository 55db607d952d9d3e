// The run-length code for payloads, with its shorthand for null packets.
#pragma once

#include "support/sender/octets.h"

namespace ulvo::testing::sending {

/// False when the code would be no shorter, or would not expand to the very same bytes.
bool compress_payload(octet_view payload, octets& code);

}  // namespace ulvo::testing::sending
