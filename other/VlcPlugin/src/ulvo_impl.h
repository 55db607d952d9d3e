// The module's side of the C API: a handle configured from the player's options, connecting, and the library's log.
#pragma once

#include <memory>

#include "host.h"
#include "ulvo.h"

namespace ulvo::plugin {

struct handle_deleter {
  void operator()(ulvo_handle* handle) const { ulvo_delete_connection_handle(handle); }
};
using unique_handle = std::unique_ptr<ulvo_handle, handle_deleter>;

// Sends the library's log to this stream and makes a handle for it. On failure the result is empty and the reason is
// in the player's log. Either way, stop_logging_to must be called before the stream goes.
unique_handle ulvo_first_time_init(stream_t* stream);

// Makes a few attempts where another may help, and gives up as soon as the player stops the stream.
bool ulvo_open_url(stream_t* stream, ulvo_handle* handle, const char* url);

// Once this has returned, no line of the library reaches the stream.
void stop_logging_to(stream_t* stream);

}  // namespace ulvo::plugin
