// Two forms of reading that are not exported. Neither ever gives data: on a connected handle they give ULVO_NOT_READY.
#pragma once

#include "client/api/handle.h"

namespace ulvo {

// Leaves `result` without bytes, and marked as following a discontinuity.
ulvo_status ulvo_read_pointer(ulvo_handle* handle, pointer_read& result);

// Sets the flag that the frames of later connections carry to their reader.
ulvo_status ulvo_set_session_flag(ulvo_handle* handle);

}  // namespace ulvo
