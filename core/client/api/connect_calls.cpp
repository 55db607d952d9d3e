// The C API: connecting to an address, and disconnecting.
#include <optional>
#include <string_view>
#include <utility>

#include "client/address/address_text.h"
#include "client/address/receiver_address.h"
#include "client/address/stream_address.h"
#include "client/api/connecting.h"
#include "foundation/log/log.h"
#include "network/dtls/dtls_context.h"

using namespace ulvo;

namespace {

constexpr std::string_view native_scheme = "ulvo://";
constexpr std::string_view rist_scheme = "rist://";
constexpr uint16_t default_native_port = 2077;

// Nobody listens on port 0, so an address that names it is wrong rather than slow to answer.
std::optional<stream_address> parse_native_url(std::string_view url) {
  address_text::consume(url, native_scheme);
  std::optional<stream_address> address = ulvo_parse_url(url, address_form::native);
  if (!address || address->port == 0) return std::nullopt;
  address->port = address->port.value_or(default_native_port);
  return address;
}

std::optional<stream_address> parse_rist_url(std::string_view url) {
  std::optional<stream_address> address = ulvo_parse_url(url.substr(rist_scheme.size()), address_form::rist);
  return address && address->port.value_or(0) != 0 ? address : std::nullopt;
}

// The number of digits chooses the cipher. A key that suits none is ignored.
void apply_key(Corva_client& client, const std::string& key) {
  constexpr std::size_t bits_per_digit = 4;
  const std::size_t bits = key.size() * bits_per_digit;
  if (bits != 128 && bits != 192 && bits != 256) return;
  client->configuration().configure_decryption({.type = "aes" + std::to_string(bits), .key = key});
}

// The settings stay for later connections. With a latency out of range, only the key is taken.
void apply_options(Corva_client& client, const address_options& options) {
  if (options.decryption_key) apply_key(client, *options.decryption_key);

  error_correction_settings correction = client->read_error_correction_config();
  fec_settings& fec = correction.fec;
  correction.latency_ms = options.latency_ms.value_or(correction.latency_ms);
  correction.latency_mode = options.latency_mode.value_or(correction.latency_mode);
  fec.adaptive = options.fec_adaptive.value_or(fec.adaptive);
  if (options.fec_overhead_percent) fec.overhead_percent = static_cast<uint32_t>(*options.fec_overhead_percent);
  if (options.fec_block_ms) fec.block_ms = static_cast<uint32_t>(*options.fec_block_ms);
  client->configure_error_correction(correction);
}

// What the address leaves out comes from ulvo_configure_id.
ulvo_status apply_identifiers(ulvo_handle& handle, const stream_address& address) {
  if (address.client_id.empty() && address.session_id.empty() && !handle.identifiers) return ULVO_ERROR_NOT_INITIALIZED;
  client_identifiers chosen = handle.identifiers.value_or(client_identifiers{});
  if (!address.client_id.empty()) chosen.client_id.set(address.client_id);
  if (!address.session_id.empty()) chosen.session_id.set(address.session_id);
  return ok_or(ULVO_INVALID_PARAMETER,
               handle.client->configuration().configure_id(chosen.client_id, chosen.session_id));
}

// A RIST address names no streams, and leaves the configured ones alone.
ulvo_status apply_names(ulvo_handle& handle, const stream_address& address) {
  const ulvo_status identified = apply_identifiers(handle, address);
  if (identified != ULVO_OK || address.streams.empty()) return identified;
  return configure_channels(handle, address.streams, true);
}

ulvo_status connect_receiver(ulvo_handle& handle, std::string_view url) {
  const std::optional<tcp_address> address = parse_receiver_url(url);
  return address ? handle.receiver.connect(*address) : ULVO_ERROR_BAD_URL;
}

ulvo_status connect_core(ulvo_handle& handle, std::string_view url, connect_request request,
                         const ulvo_callbacks* callbacks) {
  request.use_rist = url.starts_with(rist_scheme);
  const std::optional<stream_address> address = request.use_rist ? parse_rist_url(url) : parse_native_url(url);
  // A refused address, a RIST one without a port too, leaves the settings that its query names all the same.
  const address_form form = request.use_rist ? address_form::rist : address_form::native;
  apply_options(handle.client, address ? address->options : parse_address_options(url, form));
  if (!address) return ULVO_ERROR_BAD_URL;

  // Otherwise the handshake would not start, and the connect would only time out.
  if (!is_usable_cipher_list(request.ciphers)) {
    ULVO_LOG_ERROR(log_module::general) << "ulvo_connect_url - no cipher of the list can be used for DTLS: "
                                        << request.ciphers;
    return ULVO_INVALID_PARAMETER;
  }

  if (!request.use_rist) {
    ULVO_LOG_DEBUG(log_module::general) << "ulvo_connect_url " << address->host << " port " << *address->port
                                        << " chan " << address->streams.front().name;
  }
  if (const ulvo_status refusal = apply_names(handle, *address); refusal != ULVO_OK) return refusal;

  ULVO_LOG_DEBUG(log_module::general) << "ulvo_connect_url before ";
  request.host = address->host;
  request.port = *address->port;
  return ulvo_connect_impl(handle, request, callbacks);
}

}  // namespace

ulvo_status ulvo_connect_url(ulvo_handle* handle, const char* url, uint8_t connect_option,
                             const ulvo_callbacks* callbacks, uint8_t no_certificate_check, uint8_t use_dtls,
                             uint8_t skip_rtp, const char* ciphers) {
  return api_call([&]() -> ulvo_status {
    ULVO_LOG_DEBUG(log_module::general) << "ulvo_connect_url " << address_text::without_secrets(text_or_empty(url));
    if (handle == nullptr) return ULVO_ERROR_NOT_INITIALIZED;
    if (url == nullptr) return ULVO_INVALID_PARAMETER;

    handle->disconnect();
    if (has_receiver_scheme(url)) return connect_receiver(*handle, url);
    connect_request request{.start_option = connect_option == 0,
                            .no_certificate_check = no_certificate_check != 0,
                            .skip_rtp = skip_rtp != 0,
                            .use_dtls = use_dtls != 0,
                            .ciphers = text_or_empty(ciphers)};
    return connect_core(*handle, url, std::move(request), callbacks);
  });
}

ulvo_status ulvo_download_url(ulvo_handle* handle, const char* url, uint64_t bitrate, uint64_t start_offset,
                              const ulvo_callbacks* callbacks, uint8_t no_certificate_check) {
  return with_handle(handle, [&]() -> ulvo_status {
    if (url == nullptr) return ULVO_INVALID_PARAMETER;
    handle->disconnect();
    std::optional<stream_address> address = parse_native_url(url);
    if (!address) return ULVO_ERROR_BAD_URL;

    if (address->streams.size() == 1) address->streams.front().bitrate = bitrate;
    if (const ulvo_status refusal = apply_names(*handle, *address); refusal != ULVO_OK) return refusal;
    const download_request request{.host = address->host,
                                   .port = *address->port,
                                   .start_offset = start_offset,
                                   .no_certificate_check = no_certificate_check != 0};
    return ulvo_download_impl(*handle, request, callbacks);
  });
}

ulvo_status ulvo_disconnect(ulvo_handle* handle) {
  return api_call([&]() -> ulvo_status {
    ULVO_LOG_ERROR(log_module::general) << "ulvo_disconnect " << handle;
    if (handle == nullptr) return ULVO_ERROR_NOT_INITIALIZED;
    // From a callback the connection could not be ended, and the handle would go on without its callbacks.
    if (handle->is_own_thread()) return ULVO_INVALID_PARAMETER;
    const bool was_connected = handle->disconnect();
    ULVO_LOG_ERROR(log_module::general) << "ulvo_disconnect " << handle << " done";
    handle->mirror->detach();
    return ok_or(ULVO_ERROR_NOT_CONNECTED, was_connected);
  });
}
