/*
 * Wraps one connection handle of the C library for the bench programs: the constructor makes and
 * configures the handle, connect() or accept() opens the stream, and read() is then polled for
 * bytes. A status other than ULVO_OK becomes an exception through require(), except for the two
 * that read() reports as an empty span.
 */
#include "support/client.h"

#include <stdexcept>

namespace ulvo::bench {
namespace {

// Both FEC values are passed even when FEC is off; settings.fec changes only the mode argument.
constexpr std::uint32_t fec_overhead_percent = 20;
constexpr std::uint32_t fec_block_ms = 50;

void require(ulvo_status status, const char* action) {
  if (status != ULVO_OK) throw std::runtime_error(std::string(action) + " gave status " + std::to_string(status));
}

ulvo_handle* make_handle() {
  ulvo_handle* handle = nullptr;
  require(ulvo_init_connection_handle(&handle), "making a handle");
  return handle;
}

}  // namespace

// handle_ is complete before the body runs, so if a configuration call throws here, the handle is
// still deleted.
client::client(const client_settings& settings)
    : handle_(make_handle(), ulvo_delete_connection_handle), dtls_(settings.dtls) {
  require(ulvo_configure_id(handle_.get(), "bench", nullptr), "setting the identifier");
  require(ulvo_configure_error_correction(handle_.get(), static_cast<std::uint32_t>(settings.latency.count()),
                                          ULVO_LATENCY_STATIC, settings.fec ? ULVO_FEC_FIXED : ULVO_FEC_OFF,
                                          fec_overhead_percent, fec_block_ms, /*fec_content_aware=*/0,
                                          /*stuff_null_on_unrecovered=*/0, /*max_jitter_ms=*/0,
                                          /*fixed_end_to_end_delay=*/0, ULVO_ARQ_ON),
          "setting the latency");
  if (!settings.aes128_key.empty()) {
    require(ulvo_configure_decryption(handle_.get(), ULVO_CIPHER_AES128, settings.aes128_key.c_str()),
            "setting the key");
  }
}

void client::connect(const std::string& url) {
  require(ulvo_connect_url(handle_.get(), url.c_str(), /*connect_option=*/1, /*callbacks=*/nullptr,
                           /*no_certificate_check=*/1, dtls_, /*skip_rtp=*/0, /*ciphers=*/nullptr),
          "connecting");
}

void client::accept(std::uint16_t port, ulvo_accept_mode mode) {
  require(ulvo_configure_local_nic(handle_.get(), "127.0.0.1", 0), "setting the local address");
  require(ulvo_accept(handle_.get(), port, /*callbacks=*/nullptr, /*skip_rtp=*/0, mode), "accepting");
  // Set only once the accept call has succeeded. Until the first successful read, read() then
  // takes ULVO_ERROR_NOT_CONNECTED to mean that the sender has yet to come; after connect() the
  // same status throws.
  awaits_sender_ = true;
}

std::span<const std::uint8_t> client::read(std::span<std::uint8_t> room) {
  std::int32_t size = 0;
  std::uint8_t discontinuity = 0;
  const ulvo_status status =
      ulvo_read(handle_.get(), reinterpret_cast<char*>(room.data()), static_cast<std::int32_t>(room.size()), &size,
                /*end_of_stream=*/nullptr, &discontinuity, /*full_frames=*/0, /*index=*/nullptr);
  // Stored before the early return, so that an empty read updates the gap mark too.
  after_gap_ = discontinuity != 0;
  if (status == ULVO_NOT_READY || (awaits_sender_ && status == ULVO_ERROR_NOT_CONNECTED)) return {};
  require(status, "reading");
  // From the first successful read on, ULVO_ERROR_NOT_CONNECTED is an error here as well.
  awaits_sender_ = false;
  return room.first(static_cast<std::size_t>(size));
}

client::figures client::statistics() const {
  figures now{};
  require(ulvo_query_statistics(handle_.get(), &now.connection, &now.network, &now.repairs), "querying the statistics");
  return now;
}

}  // namespace ulvo::bench
