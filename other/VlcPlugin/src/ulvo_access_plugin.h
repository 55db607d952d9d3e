// The callbacks through which the player opens and closes a stream.
#pragma once

#include <array>

#include "host.h"

namespace ulvo::plugin {

// The address schemes that the module serves.
inline constexpr std::array<const char*, 4> shortcuts{"ulvo", "mmt", "ulvommt", "ulvots"};

// The object is a stream_t. A successful open installs the read, control and seek callbacks in it; the player calls
// those, and the close, one at a time.
int AccessOpen(vlc_object_t* object);
void AccessClose(vlc_object_t* object);

}  // namespace ulvo::plugin
