// The C API: waiting for a pushed stream.
#include "client/api/connecting.h"
#include "client/listener/listener_config.h"

using namespace ulvo;

ulvo_status ulvo_accept(ulvo_handle* handle, uint16_t port, const ulvo_callbacks* callbacks, uint8_t skip_rtp,
                        int32_t mode) {
  if (!is_known(static_cast<accept_mode>(mode))) return ULVO_ERROR_UNSUPPORTED_FEATURE;
  return with_handle(handle, [&]() -> ulvo_status {
    if (port == 0) return ULVO_INVALID_PARAMETER;
    if (handle->mirror->is_busy()) return ULVO_ALREADY_CONNECTED;
    handle->receiver.disconnect();
    handle->mirror->set_callbacks(handle, callbacks);
    if (const ulvo_status refusal = use_stored_identifiers(*handle); refusal != ULVO_OK) return refusal;

    return ok_or(ULVO_ERROR_FAILED, handle->client.accept({.end_points = {{port, handle->client.local_nic()}},
                                                           .mode = static_cast<accept_mode>(mode),
                                                           .skip_rtp = skip_rtp != 0}));
  });
}
