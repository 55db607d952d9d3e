// Starts the source with which a listener receives RIST.
#pragma once

#include <memory>

#include "client/listener/listener_config.h"
#include "platform/asio_fwd.h"

namespace ulvo {

class chunked_buffer_pool;
class data_source;
class data_source_data_handler;

// `mode` is one of the RIST modes. Null when the source cannot start.
std::shared_ptr<data_source> start_rist_input(accept_mode mode, const single_stream_listener_config& config,
                                              asio::io_context& io, data_source_data_handler& handler,
                                              std::shared_ptr<chunked_buffer_pool> pool);

}  // namespace ulvo
