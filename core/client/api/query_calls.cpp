// The C API: asking about a connection.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "client/api/handle.h"
#include "client/api/statistics_records.h"

using namespace ulvo;

namespace {

// HTTP, HTTPS and TCP tell nothing about their stream, and cannot seek.
constexpr ulvo_stream_info unknown_live_stream{
    .length = -1, .duration = -1, .name = "", .label = "", .address = "", .valid = 1};

// A caller may have declared the record without the padding that follows its last field.
constexpr std::size_t network_record_size = offsetof(ulvo_network_statistics, latency_ms) + sizeof(uint32_t);

}  // namespace

// A receiver in the handle is asked about first, because the mirror's status belongs to the core's
// connection and may be disconnected while the receiver runs. The connection is checked before
// `info`, so a null `info` without a connection gives ULVO_ERROR_NOT_CONNECTED. The record is
// written even when the result is ULVO_NOT_READY; its `valid` is then 0.
ulvo_status ulvo_query_stream_info(ulvo_handle* handle, ulvo_stream_info* info) {
  return with_handle(handle, [&]() -> ulvo_status {
    const bool has_receiver = handle->receiver.get() != nullptr;
    if (!has_receiver && !handle->is_connected()) return ULVO_ERROR_NOT_CONNECTED;
    if (info == nullptr) return ULVO_INVALID_PARAMETER;
    *info = has_receiver ? unknown_live_stream : handle->mirror->get_stream_info();
    return ok_or(ULVO_NOT_READY, info->valid != 0);
  });
}

ulvo_status ulvo_query_adaptive_info(ulvo_handle* handle, int32_t* bitrates, int32_t* count, int32_t* current) {
  return while_connected(handle, [&] {
    const std::optional<rendition_ladder> ladder = handle->client->query_adaptive_info();
    if (!ladder) return ULVO_NOT_READY;
    // Written even if the caller leaves out the array or its count.
    set_if_given(current, ladder->current);
    // The array is filled if its count can be given too. The caller's array needs room for
    // ULVO_MAX_RENDITIONS entries, since `count` is written here and not read as a capacity; a
    // longer ladder is cut to its first entries.
    if (bitrates != nullptr && count != nullptr) {
      *count = static_cast<int32_t>(std::min<std::size_t>(ladder->bitrates.size(), ULVO_MAX_RENDITIONS));
      std::copy_n(ladder->bitrates.begin(), *count, bitrates);
    }
    return ULVO_OK;
  });
}

ulvo_status ulvo_query_latency(ulvo_handle* handle, int32_t* latency_ms, int32_t* round_trip_ms) {
  if (latency_ms == nullptr || round_trip_ms == nullptr) return ULVO_INVALID_PARAMETER;
  return while_connected(handle, [&] {
    const ulvo_network_statistics network = network_record(handle->client->get_statistics());
    *latency_ms = static_cast<int32_t>(network.latency_ms);
    *round_trip_ms = static_cast<int32_t>(network.round_trip_ms);
    return ULVO_OK;
  });
}

ulvo_status ulvo_query_pdl(ulvo_handle* handle, uint8_t* is_progressive, float* fullness, int32_t* duration_ms) {
  if (is_progressive == nullptr || fullness == nullptr || duration_ms == nullptr) return ULVO_INVALID_PARAMETER;
  return while_connected(handle, [&] {
    *is_progressive = handle->mirror->is_on_demand();
    // A live stream has no progressive download to measure, so `fullness` and `duration_ms` keep
    // what the caller had in them, although the result is ULVO_OK.
    if (*is_progressive == 0) return ULVO_OK;
    const queue_fullness progress = handle->client->query_progressive();
    *fullness = static_cast<float>(progress.percent);
    *duration_ms = progress.duration_ms;
    return ULVO_OK;
  });
}

ulvo_status ulvo_query_statistics(ulvo_handle* handle, ulvo_connection_statistics* connection,
                                  ulvo_network_statistics* network,
                                  ulvo_error_correction_statistics* error_correction) {
  if (connection == nullptr || network == nullptr || error_correction == nullptr) return ULVO_INVALID_PARAMETER;
  return while_connected(handle, [&] {
    const session_statistics statistics = handle->client->get_statistics();
    const ulvo_network_statistics padded = network_record(statistics);
    *connection = connection_record(*handle, statistics.connection);
    // A plain assignment would write sizeof the record, with its trailing padding, and could run
    // past the end of a shorter record in the caller. The copy stops after the four bytes of
    // `latency_ms`.
    std::memcpy(network, &padded, network_record_size);
    *error_correction = error_correction_record(statistics);
    return ULVO_OK;
  });
}

ulvo_status ulvo_get_descriptors(ulvo_handle* handle, int32_t* reserved, int32_t* thread_id, int32_t* socket) {
  return with_handle(handle, [&] {
    // Each output is optional, but a call that asks for none is refused. No connected status is
    // needed here: the core decides, and having no descriptors gives ULVO_ERROR_FAILED.
    if (reserved == nullptr && thread_id == nullptr && socket == nullptr) return ULVO_INVALID_PARAMETER;
    const std::optional<session_descriptors> descriptors = handle->client->get_descriptors();
    if (!descriptors) return ULVO_ERROR_FAILED;
    set_if_given(reserved, 0);
    set_if_given(thread_id, descriptors->thread_id);
    set_if_given(socket, descriptors->socket);
    return ULVO_OK;
  });
}
