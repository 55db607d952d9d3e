// What the system's error numbers mean when a read from a UDP socket fails.
#pragma once

#include <string_view>

namespace ulvo {

// An earlier send drew an ICMP "port unreachable". The socket is sound.
bool is_peer_unreachable(int error_number);

std::string_view receive_error_text(int error_number);

}  // namespace ulvo
