// How the C API reports the client's last error.
#pragma once

#include "client/core/client_error.h"
#include "ulvo.h"

namespace ulvo {

ulvo_status last_error_status(client_error error);

// The statistics record has a table of its own, in which "server full" covers more.
ulvo_status statistics_error_status(client_error error);

}  // namespace ulvo
