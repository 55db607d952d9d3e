// What all control messages begin with: magic, length, id, then a request's build or a reply's status.
#pragma once

#include <cstdint>
#include <optional>

#include "support/sender/sender_record.h"

namespace ulvo::testing::sending {

enum class message_kind { request, reply };

/// The build is left out where the id predates it.
octets frame_message(message_kind kind, std::uint32_t id, std::uint32_t build_or_status, octet_view body,
                     octet_view blocks);

std::optional<seen_message> read_message(message_kind kind, octet_view bytes);

std::uint32_t id_of_message(octet_view bytes);

}  // namespace ulvo::testing::sending
