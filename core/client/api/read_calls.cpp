// The C API: taking the stream's bytes.
#include <algorithm>
#include <optional>

#include "client/api/handle.h"

using namespace ulvo;

namespace {

// Tells two empty outcomes apart: no value means that the connection is gone, while a size of 0
// means that nothing has arrived yet and gives ULVO_NOT_READY.
ulvo_status read_receiver(TsTcpReceiver& receiver, byte_span room, read_result& result) {
  const std::optional<std::size_t> size = receiver.read(room);
  if (!size) return ULVO_ERROR_NOT_CONNECTED;
  result.size = *size;
  return ok_or(ULVO_NOT_READY, *size > 0);
}

ulvo_status read_core(ulvo_handle& handle, byte_span room, bool adaptive, read_result& result) {
  if (!handle.is_connected()) return ULVO_ERROR_NOT_CONNECTED;
  const std::optional<read_result> copied = handle.client->read(room, adaptive);
  // Without data, `result` keeps its initial values, which ulvo_read() still hands to the caller.
  if (copied) result = *copied;
  return ok_or(ULVO_NOT_READY, copied.has_value());
}

}  // namespace

ulvo_status ulvo_read(ulvo_handle* handle, char* buffer, int32_t size, int32_t* bytes_read, uint8_t* end_of_stream,
                      uint8_t* discontinuity, uint8_t full_frames, int32_t* index) {
  read_result result;
  const ulvo_status status = with_handle(handle, [&]() -> ulvo_status {
    if (buffer == nullptr) return ULVO_INVALID_PARAMETER;
    // A negative size would become a huge std::size_t, so it is raised to 0 first: -5 gives an
    // empty room, not one of nearly 2^64 bytes.
    const byte_span room(reinterpret_cast<uint8_t*>(buffer), static_cast<std::size_t>(std::max(size, 0)));
    // The shared pointer keeps the receiver alive through the read, even if the controlling thread
    // disconnects it meanwhile.
    if (const auto receiver = handle->receiver.get()) return read_receiver(*receiver, room, result);
    return read_core(*handle, room, full_frames != 0, result);
  });
  // The outputs are set on failure too, even for a null handle, so that the caller does not take
  // leftovers of an earlier read for new ones.
  set_if_given(bytes_read, result.size);
  set_if_given(end_of_stream, result.end_of_stream);
  set_if_given(discontinuity, result.discontinuity);
  set_if_given(index, result.bitrate);
  return status;
}

ulvo_status ulvo_get_ready_buffer(ulvo_handle* handle, void** data, int32_t* size, uint8_t* end_of_stream,
                                  uint8_t* discontinuity, int32_t* frames_remaining) {
  return while_connected(handle, [&] {
    // Nothing is copied: `data` points into the lent buffer. No frame at all is a failure, a frame
    // without a buffer means "not yet", and in both cases the outputs stay untouched.
    const std::optional<output_frame> frame = handle->client->lend_frame();
    if (!frame) return ULVO_ERROR_FAILED;
    if (!frame->buffer) return ULVO_NOT_READY;
    set_if_given(data, frame->buffer.bytes().data());
    set_if_given(size, frame->buffer.bytes().size());
    set_if_given(end_of_stream, frame->end_of_file);
    set_if_given(discontinuity, frame->discontinuity);
    set_if_given(frames_remaining, frame->remaining);
    return ULVO_OK;
  });
}
