/*
 * Both functions act on the core through while_connected(), so a null or unconnected handle is
 * turned away before the result or the configuration is touched.
 */
#include "client/api/reading.h"

namespace ulvo {

ulvo_status ulvo_read_pointer(ulvo_handle* handle, pointer_read& result) {
  return while_connected(handle, [&] {
    result = handle->client->read_pointer();
    result.discontinuity = true;
    return ULVO_NOT_READY;
  });
}

ulvo_status ulvo_set_session_flag(ulvo_handle* handle) {
  return while_connected(handle, [&] {
    handle->client->configuration().set_session_flag();
    return ULVO_NOT_READY;
  });
}

}  // namespace ulvo
