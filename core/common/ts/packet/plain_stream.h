// Whether a datagram's payload is transport stream as it stands: neither compressed nor enciphered.
#pragma once

#include "wire/byte_reader.h"

namespace ulvo {

// One or more whole packets with their sync bytes, from the start or from the end of an RTP header that says so.
bool is_plain_transport_stream(byte_view payload);

}  // namespace ulvo
