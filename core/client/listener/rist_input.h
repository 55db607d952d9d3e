// Starts the source with which a listener receives RIST.
#pragma once

#include <memory>

#include "client/listener/listener_config.h"

namespace ulvo {

class chunked_buffer_pool;
class data_source;
class data_source_data_handler;
class worker_thread;

// `mode` is one of the RIST modes. The source runs on `thread`, whose passes read its sockets. Null when it cannot
// start.
std::shared_ptr<data_source> start_rist_input(accept_mode mode, const single_stream_listener_config& config,
                                              worker_thread& thread, data_source_data_handler& handler,
                                              std::shared_ptr<chunked_buffer_pool> pool);

}  // namespace ulvo
