// Builds and starts the source of a session that pulls over the RIST main profile. For the client thread, whose passes
// read the source's socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/status/data_error.h"
#include "inputs/rist/main_profile/rist_mp_config.h"
#include "sources/source_handlers.h"

namespace ulvo {

class worker_thread;

struct rist_pull_request {
  rist_mp_config config;
  std::string local_nic;
  std::uint16_t local_port = 0;
  std::uint32_t latency_ms = 0;
};

struct started_rist_pull {
  std::shared_ptr<data_source> source;  // Null after a failure.
  data_error error = data_error::none;
};

started_rist_pull start_rist_pull(worker_thread& thread, const rist_pull_request& request,
                                  data_source_data_handler& handler);

}  // namespace ulvo
