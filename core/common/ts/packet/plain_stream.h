// Whether a datagram's payload is transport stream as it stands: neither compressed nor enciphered.
#pragma once

#include "wire/byte_reader.h"

namespace ulvo {

// One or more whole packets with their sync bytes, from the start or from the end of an RTP header that says so.
bool is_plain_transport_stream(byte_view payload);

// As is_plain_transport_stream, and no header has the error flag, neither payload nor adaptation field, or an
// adaptation field longer than the packet. Noise behind sync bytes, as an expander writes them, passes that for about
// one packet in three.
bool is_sound_transport_stream(byte_view payload);

// Whether bytes cut from a transport stream at any point, as a file is cut into segments whose size need not be a
// multiple of a packet, hold whole packets at some offset that are all sound, as is_sound_transport_stream asks.
bool is_sound_transport_stream_slice(byte_view bytes);

}  // namespace ulvo
