// The C API: the library as a whole, and the life of a handle.
#include <cstdlib>

#include "client/api/handle.h"
#include "client/api/status_codes.h"
#include "foundation/log/log_config.h"
#include "foundation/time/clock.h"
#include "foundation/version.h"

using namespace ulvo;

ulvo_status ulvo_init() {
  // The tick count is cut to unsigned, which is what srand takes. The seed belongs to the whole
  // process, so a second call restarts the sequence that std::rand gives.
  std::srand(static_cast<unsigned>(monotonic_ticks()));
  return ULVO_OK;
}

ulvo_status ulvo_destroy() { return ULVO_OK; }

ulvo_status ulvo_client_version(int32_t* major, int32_t* minor, int32_t* patch, int32_t* build) {
  set_if_given(major, version_major());
  set_if_given(minor, version_minor());
  set_if_given(patch, version_patch());
  set_if_given(build, version_build());
  return ULVO_OK;
}

// The level is looked at first, so ULVO_LOG_LEVEL_OFF silences the log even when a callback is
// given. At another level, a null callback selects the default output.
ulvo_status ulvo_client_configure_logging(int32_t level, ulvo_log_callback callback, void* context) {
  return api_call([&] {
    if (level == ULVO_LOG_LEVEL_OFF) {
      log_off();
    } else if (callback != nullptr) {
      log_set_callback_and_levels(log_level{level}, callback, context);
    } else {
      log_use_default_output(log_level{level});
    }
    log_set_prefix_flags({.process_id = false, .thread_id = true, .date_time = true});
    return ULVO_OK;
  });
}

ulvo_status ulvo_init_connection_handle(ulvo_handle** handle) {
  if (handle == nullptr) return ULVO_INVALID_PARAMETER;
  return api_call([&] {
    *handle = new ulvo_handle;
    return ULVO_OK;
  });
}

// A null handle gives ULVO_ERROR_NOT_INITIALIZED, and a refused one is left as it was. After
// ULVO_OK the pointer must not be used again.
ulvo_status ulvo_delete_connection_handle(ulvo_handle* handle) {
  return with_handle(handle, [&] {
    // Either would crash: a thread cannot join itself, and a group uses its members until it is deleted.
    if (handle->group_member || handle->is_own_thread()) return ULVO_INVALID_PARAMETER;
    delete handle;
    return ULVO_OK;
  });
}

// The group passes as the handle it derives from. The virtual is_own_thread() extends the check to
// its members' threads, and the virtual destructor runs the group's own.
ulvo_status ulvo_delete_failover_group(ulvo_group_handle* group) { return ulvo_delete_connection_handle(group); }

ulvo_status ulvo_get_last_error(ulvo_handle* handle) {
  return with_handle(handle, [&] { return last_error_status(handle->client->last_error()); });
}
