// One stream that a client may pull: its name, and its bitrate or 0.
#pragma once

#include "session/session_settings.h"

namespace ulvo {

using channel_entry = rendition;

}  // namespace ulvo
