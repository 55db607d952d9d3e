// The C API: steering a stream.
#include "client/api/handle.h"

using namespace ulvo;

namespace {

ulvo_status set_pause(ulvo_handle* handle, bool pause) {
  return while_connected(handle,
                         [&] { return ok_or(ULVO_ERROR_UNSUPPORTED_FEATURE, handle->client->set_pause(pause)); });
}

ulvo_status seek(ulvo_handle& handle, seek_mode mode, int64_t position) {
  return ok_or(ULVO_ERROR_UNSUPPORTED_FEATURE, handle.client->seek(mode, static_cast<uint64_t>(position)));
}

}  // namespace

ulvo_status ulvo_stream_pause(ulvo_handle* handle) { return set_pause(handle, true); }

ulvo_status ulvo_stream_resume(ulvo_handle* handle) { return set_pause(handle, false); }

ulvo_status ulvo_stream_seek(ulvo_handle* handle, float percent) {
  constexpr float steps_per_percent = 100;
  return while_connected(handle, [&]() -> ulvo_status {
    const bool in_range = percent >= -1 && percent <= 100;  // False for a NaN.
    if (!in_range) return ULVO_INVALID_PARAMETER;
    return seek(*handle, seek_mode::hundredths_of_percent, static_cast<int64_t>(percent * steps_per_percent));
  });
}

ulvo_status ulvo_stream_bytes_seek(ulvo_handle* handle, int64_t offset) {
  return while_connected(handle, [&]() -> ulvo_status {
    if (offset < 0) return ULVO_INVALID_PARAMETER;
    return seek(*handle, seek_mode::byte_offset, offset);
  });
}

ulvo_status ulvo_manual_migrate(ulvo_handle* handle, int32_t stream_index, int32_t smooth) {
  return with_handle(
      handle, [&] { return ok_or(ULVO_ERROR_FAILED, handle->client->manual_migrate(stream_index, smooth != 0)); });
}

ulvo_status ulvo_adaptive_bitrate_switch(ulvo_handle* handle, int32_t index) {
  return with_handle(handle, [&] { return ok_or(ULVO_ERROR_FAILED, handle->client->adaptive_bitrate_switch(index)); });
}
