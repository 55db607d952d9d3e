// How the parts of a session reach the client thread.
#pragma once

#include <functional>

#include "foundation/thread/job_lists.h"

namespace ulvo {

// May be called from any thread. The job runs with the session kept alive, or not at all.
using job_poster = std::function<void(plain_job)>;

}  // namespace ulvo
