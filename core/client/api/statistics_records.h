// A connection's statistics in the records of the C API.
#pragma once

#include "session/session_statistics.h"
#include "ulvo.h"

namespace ulvo {

ulvo_connection_statistics connection_record(ulvo_handle& handle, const connection_statistics& connection);
ulvo_network_statistics network_record(const session_statistics& statistics);
ulvo_error_correction_statistics error_correction_record(const session_statistics& statistics);

}  // namespace ulvo
