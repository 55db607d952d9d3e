// The C API: settings for a handle's next connection.
#include <optional>
#include <utility>
#include <vector>

#include "client/api/connecting.h"
#include "client/api/custom_io_adapter.h"
#include "client/api/handle.h"
#include "foundation/log/log.h"

using namespace ulvo;

namespace {

static_assert(ULVO_MAX_LATENCY_MS == max_client_latency_ms);

std::optional<latency_mode> core_latency_mode(int32_t mode) {
  switch (mode) {
    case ULVO_LATENCY_STATIC: return latency_mode::fixed;
    case ULVO_LATENCY_INCREASING: return latency_mode::increase_on_errors;
    case ULVO_LATENCY_DYNAMIC: return latency_mode::dynamic;
    default: return std::nullopt;
  }
}

const char* cipher_name(int32_t cipher) {
  switch (cipher) {
    case ULVO_CIPHER_AES128: return "aes128";
    case ULVO_CIPHER_AES192: return "aes192";
    case ULVO_CIPHER_AES256: return "aes256";
    case ULVO_CIPHER_CHACHA20: return "chacha20";
    default: return nullptr;
  }
}

}  // namespace

ulvo_status ulvo_configure_id(ulvo_handle* handle, const char* client_id, const char* session_id) {
  return with_handle(handle, [&] {
    handle->identifiers = {.client_id = node_guid(client_id), .session_id = session_guid(session_id)};
    return ULVO_OK;
  });
}

ulvo_status ulvo_configure_error_correction(ulvo_handle* handle, uint32_t max_latency_ms, int32_t latency_mode,
                                            int32_t fec_mode, uint32_t fec_overhead_percent, uint32_t fec_block_ms,
                                            uint8_t fec_content_aware, uint8_t stuff_null_on_unrecovered,
                                            uint32_t max_jitter_ms, uint8_t fixed_end_to_end_delay, int32_t arq_mode) {
  return api_call([&]() -> ulvo_status {
    ULVO_LOG_DEBUG(log_module::general) << "ulvo_configure_error_correction::  max_latency:" << max_latency_ms
                                        << " latency_mode:" << latency_mode << " fec_mode:" << fec_mode
                                        << " fec_overhead:" << fec_overhead_percent << " fec_block_ms:" << fec_block_ms
                                        << " fec_content_aware:" << int{fec_content_aware}
                                        << "stuff_null_on_unrecovered:" << int{stuff_null_on_unrecovered}
                                        << " max_jitter=" << max_jitter_ms
                                        << " fixed_end_to_end_delay=" << int{fixed_end_to_end_delay}
                                        << " arq_mode=" << arq_mode;
    if (handle == nullptr) return ULVO_ERROR_NOT_INITIALIZED;
    const auto mode = core_latency_mode(latency_mode);
    if (!mode) return ULVO_INVALID_PARAMETER;

    const error_correction_settings correction{.latency_ms = static_cast<int32_t>(max_latency_ms),
                                               .latency_mode = *mode,
                                               .fec = {.enable = fec_mode > ULVO_FEC_OFF && fec_overhead_percent != 0,
                                                       .adaptive = fec_mode == ULVO_FEC_ADAPTIVE,
                                                       .overhead_percent = fec_overhead_percent,
                                                       .block_ms = fec_block_ms},
                                               .stuff_null = stuff_null_on_unrecovered != 0,
                                               .max_jitter_ms = static_cast<int32_t>(max_jitter_ms),
                                               .fixed_delay = fixed_end_to_end_delay != 0,
                                               .arq_enabled = arq_mode != ULVO_ARQ_OFF,
                                               .arq_mode_one = arq_mode == ULVO_ARQ_ON};
    return ok_or(ULVO_INVALID_PARAMETER, handle->client->configure_error_correction(correction));
  });
}

ulvo_status ulvo_configure_decryption(ulvo_handle* handle, int32_t cipher, const char* key) {
  return with_handle(handle, [&] {
    const char* const name = cipher_name(cipher);
    if (name == nullptr) return ULVO_INVALID_PARAMETER;
    handle->client->configuration().configure_decryption({.type = name, .key = text_or_empty(key)});
    return ULVO_OK;
  });
}

ulvo_status ulvo_configure_pdl(ulvo_handle* handle, int32_t size, const char* cache_file, void* buffer) {
  return with_handle(handle, [&]() -> ulvo_status {
    if (cache_file != nullptr && buffer != nullptr) return ULVO_INVALID_PARAMETER;
    return ok_or(ULVO_INVALID_PARAMETER, handle->client->configuration().configure_progressive(
                                             size, text_or_empty(cache_file), static_cast<uint8_t*>(buffer)));
  });
}

ulvo_status ulvo_configure_adaptive(ulvo_handle* handle, uint32_t initial_bitrate, uint32_t max_bitrate,
                                    int32_t adaptive_down_threshold) {
  return api_call([&] {
    ULVO_LOG_DEBUG(log_module::general) << "ulvo_configure_adaptive::  initial_bitrate:" << initial_bitrate
                                        << " max_bitrate:" << max_bitrate
                                        << " adaptive_down_threshold:" << adaptive_down_threshold;
    if (handle == nullptr) return ULVO_ERROR_NOT_INITIALIZED;
    handle->adaptive = {
        .max_bitrate = max_bitrate, .initial_bitrate = initial_bitrate, .down_threshold_ms = adaptive_down_threshold};
    return ULVO_OK;
  });
}

ulvo_status ulvo_configure_channel(ulvo_handle* handle, const char* const* names, const uint64_t* bitrates,
                                   int32_t count, uint8_t automatic_migration) {
  return with_handle(handle, [&]() -> ulvo_status {
    if (names == nullptr || bitrates == nullptr || count < 0) return ULVO_INVALID_PARAMETER;
    std::vector<channel_entry> channels;
    for (int32_t i = 0; i < count; ++i) {
      if (names[i] == nullptr) return ULVO_INVALID_PARAMETER;
      channels.push_back({names[i], bitrates[i]});
    }
    return configure_channels(*handle, channels, automatic_migration != 0);
  });
}

ulvo_status ulvo_configure_ts_output_stream(ulvo_handle* handle, const char* host, uint16_t port) {
  return with_handle(handle, [&] {
    if (host == nullptr) return ULVO_INVALID_PARAMETER;
    handle->client->configure_ts_output_stream({.host = host, .port = port, .local_address = "0.0.0.0"});
    return ULVO_OK;
  });
}

ulvo_status ulvo_configure_local_nic(ulvo_handle* handle, const char* address, int32_t local_port) {
  return with_handle(handle, [&] {
    if (handle->mirror->is_busy()) return ULVO_ALREADY_CONNECTED;
    if (!std::in_range<uint16_t>(local_port)) return ULVO_INVALID_PARAMETER;
    handle->client->configuration().configure_local_nic(text_or_empty(address), static_cast<uint16_t>(local_port));
    return ULVO_OK;
  });
}

ulvo_status ulvo_configure_custom_io(ulvo_handle* handle, ulvo_read_function read, void* read_context,
                                     ulvo_send_function send, void* send_context) {
  return with_handle(handle, [&] {
    if ((read == nullptr) != (send == nullptr)) return ULVO_INVALID_PARAMETER;
    const application_io io{
        .handle = handle, .read = read, .read_context = read_context, .send = send, .send_context = send_context};
    handle->client->configuration().configure_custom_io(read != nullptr ? adapt_custom_io(io) : nullptr);
    return ULVO_OK;
  });
}

ulvo_status ulvo_configure_rist_main_accept(ulvo_handle* handle, int32_t dtls, const char* certificate_file,
                                            const char* private_key_file, const char* pass_phrase, const char* srp_user,
                                            const char* srp_password) {
  return with_handle(handle, [&] {
    handle->client.configure_rist_main_accept({.dtls = dtls != 0,
                                               .certificate_file = text_or_empty(certificate_file),
                                               .private_key_file = text_or_empty(private_key_file),
                                               .pass_phrase = text_or_empty(pass_phrase),
                                               .srp_user = text_or_empty(srp_user),
                                               .srp_password = text_or_empty(srp_password)});
    return ULVO_OK;
  });
}
