// Whether one datagram of a transport stream can follow right after another, by the continuity counters of the
// programme's packets. Copies of a stream that each lost a datagram do not show by themselves in which order the two
// datagrams that survived belong; their counters do.
#pragma once

#include <optional>

#include "wire/byte_reader.h"

namespace ulvo {

// True when every PID that both datagrams carry goes on in `later` where `earlier` left off, false when one does not,
// nothing when they share none. An RTP header in front is skipped; stuffing counts for nothing.
std::optional<bool> continues_stream(byte_view earlier, byte_view later);

}  // namespace ulvo
