/*
 * Decodes a source's media packets and measures their traffic. set_source_info names the SSRC, the
 * key and the protocol version; decode_buffer then drops foreign packets, decrypts, skips the
 * header and expands compressed payloads. It counts in atomics without taking the lock. The
 * statistics methods turn these counts into rates under sink_lock_ and raise alerts when the rate
 * stays at zero or too high.
 */
#include "sources/sinks/local_sink.h"

#include <array>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "protocol/encoding/message_io.h"
#include "protocol/messages/version_info.h"
#include "ts/compression/ts_compressor.h"

namespace ulvo {
namespace {

constexpr std::uint32_t first_version_with_compression = 2;
constexpr std::uint8_t marker_layer_code = 1;
// Calls within this time get the rates of the previous window, so frequent queries do not measure
// tiny spans.
constexpr std::int64_t min_window_ms = 1000;
// The count must exceed this, so an alert takes three bad windows in a row.
constexpr int max_checks_without_alert = 2;
constexpr std::uint64_t bits_per_byte = 8;

// Writes the block into scratch space just to learn its length for the log. A block that cannot be
// written there shows as 0.
std::uint32_t block_length(const auto& block) {
  std::array<std::uint8_t, UINT8_MAX> room{};
  return write_records(room, block).value_or(0);
}

}  // namespace

local_sink::local_sink(data_sink_settings settings) : data_sink(std::move(settings)), connect_time_ms_(now_ms()) {}

std::string local_sink::identity() const { return "id=" + get_id() + " stream=" + get_stream(); }

// Falls back to the whole id, not to the shortened one of the base class.
std::string local_sink::get_short_name() const {
  std::string name = short_name_.load();
  return name.empty() ? get_id() : name;
}

bool local_sink::set_error(data_error error) {
  store_error(error);
  return true;
}

// Rounds down, so 1999 ms gives 1, and is 0 unless connected. The time runs from the last
// reset_counters, so a flush also starts it anew.
std::int64_t local_sink::get_uptime() const {
  return get_connection_state() == connection_state::connected ? (now_ms() - connect_time_ms_) / ms_per_second : 0;
}

// Decoding

bool local_sink::set_source_info(const std::optional<source_description>& description, std::uint32_t ssrc,
                                 const std::vector<std::uint8_t>& key) {
  clear_encryption_error();
  expected_ssrc_ = ssrc;
  if (description) {
    const std::lock_guard lock(sink_lock_);
    protocol_version_ = description->protocol.protocol_version;
    max_bitrate_ = description->info.max_bitrate;
    reset_counters();
    ULVO_LOG_INFO(log_module::general) << "local_sink::set_source_info - " << identity() << " key.empty=" << key.empty()
                                       << " version=" << protocol_version_ << " max_bitrate=" << max_bitrate_
                                       << " build=" << description->sender.build
                                       << " size1=" << block_length(description->info)
                                       << " size2=" << block_length(description->protocol);
    // Senders above this build may compress, whatever version they announce. The log above still
    // shows the announced one.
    if (description->sender.build > first_build_with_extended_replies) {
      protocol_version_ = first_version_with_compression;
    }
  } else {
    // The counters, the version and the bit rate limit stay as they were.
    set_status(connection_state::offline);
    ULVO_LOG_INFO(log_module::general) << "local_sink::set_source_info - " << identity() << " empty info";
  }
  key_ = key;
  // A cipher made from the former key must go, so that ensure_cipher builds one from the new key.
  // One configured through set_decryption stays and takes precedence over the stream's key.
  if (!configured_cipher_) cipher_.reset();
  return true;
}

// The type "auto" leaves the present cipher alone and only changes where decode_buffer expects the
// payload. An empty type removes the cipher, and the result is then false.
bool local_sink::set_decryption(std::string_view type, std::string_view key_hex) {
  auto_decryption_ = type == "auto";
  if (auto_decryption_) return true;
  cipher_ = type.empty() ? nullptr : encryption::create(type, key_hex);
  configured_cipher_ = cipher_ != nullptr;
  return configured_cipher_;
}

// The result is empty for a foreign SSRC, for unreadable flags and for a header longer than the
// packet. Packets are counted before these last two checks and bytes after expansion, so a packet
// that fails to decrypt adds to the packets but not to the bytes.
decoded_buffer local_sink::decode_buffer(const buffer_ptr& packet, std::uint32_t ssrc, counting count) {
  if (ssrc != expected_ssrc_) {
    ULVO_LOG_DEBUG(log_module::general) << "local_sink::decode_buffer - SSRC ARE NOT EQUAL. " << identity();
    return {};
  }
  if (count == counting::on) packets_.fetch_add(1, std::memory_order_relaxed);

  const auto flags = media_flags::read(packet.bytes());
  if (!flags) return {};
  // With automatic decryption the counter is taken to be there even if the packet is not flagged
  // as encrypted.
  const bool has_counter = flags->encrypted() || auto_decryption_;
  const std::uint32_t payload_start = flags->size_without_iv() + (has_counter ? media_iv_counter_size : 0);
  // Keeps the offset set below inside the packet. A payload of no bytes passes.
  if (payload_start > packet.size()) return {};

  decoded_buffer decoded{.payload = flags->encrypted() ? decrypt(packet) : packet,
                         .marker = flags->high() && flags->layer_code() == marker_layer_code};
  // The marker is still returned when decryption fails.
  if (!decoded.payload) return decoded;
  clear_encryption_error();

  // payload_start was worked out from the flags of the original packet, because decrypt clears the
  // encrypted flag in its copy.
  decoded.payload.set_offset(packet.offset() + payload_start);
  if (flags->compressed()) decoded.payload = expand(decoded.payload, packet.offset());
  if (count == counting::on) bytes_.fetch_add(decoded.payload.bytes().size(), std::memory_order_relaxed);
  return decoded;
}

// The cipher is made at the first encrypted packet and then kept. Without a key the sink goes
// offline; a key of a wrong length leaves the status alone, and the next encrypted packet tries
// again.
bool local_sink::ensure_cipher() {
  if (cipher_) return true;
  if (key_.empty()) {
    ULVO_LOG_WARNING(log_module::general) << "local_sink::decode_buffer - unexpected encrypted packet! " << identity();
    set_status(connection_state::offline);
    return false;
  }
  ULVO_LOG_DEBUG(log_module::general) << "local_sink::decode_buffer - new decryption; " << identity();
  cipher_ = make_aes_encryption(key_);
  if (!cipher_) {
    ULVO_LOG_WARNING(log_module::general)
        << "local_sink::decode_buffer - bad key length; " << identity() << " size=" << key_.size();
  }
  return cipher_ != nullptr;
}

// Works on a copy, because the source's other consumers share the packet.
buffer_ptr local_sink::decrypt(const buffer_ptr& packet) {
  if (ensure_cipher()) {
    buffer_ptr plain = packet.clone();
    // The flags are read again from the copy, so that clearing the encrypted flag does not touch
    // the shared packet.
    const auto flags = media_flags::read(plain.bytes());
    if (flags && decrypt_media_payload(*cipher_, *flags)) {
      flags->set_encrypted(false);
      return plain;
    }
  }
  // Reached without a cipher as well as after a failed decryption. The next packet that gets past
  // decryption clears the error.
  store_error(data_error::data_is_encrypted);
  return {};
}

buffer_ptr local_sink::expand(const buffer_ptr& payload, std::uint32_t flags_offset) const {
  if (protocol_version_ < first_version_with_compression) {
    ULVO_LOG_ERROR(log_module::general) << "local_sink::decode_buffer - using compression with wrong version; "
                                        << identity() << " version=" << protocol_version_;
    return {};
  }
  buffer_ptr expanded = ts_compressor::decompress_buffer(payload);
  if (expanded) {
    // The data is now plain, so the flag in front of it must say so, or a later reader would
    // expand it again.
    expanded.headroom()[flags_offset] &= ~media_flag::compressed;
  } else {
    ULVO_LOG_DEBUG(log_module::general) << "local_sink::decode_buffer - decompress error " << identity();
  }
  return expanded;
}

void local_sink::clear_encryption_error() {
  // Other errors, such as one given to set_error, are left in place.
  if (get_error_code() == data_error::data_is_encrypted) store_error(data_error::none);
}

// Statistics

bool local_sink::flush() {
  const std::lock_guard lock(sink_lock_);
  reset_counters();
  return true;
}

void local_sink::statistics_tick() {
  const std::lock_guard lock(sink_lock_);
  // Without a window there is nothing to compare with, so the first tick only opens one.
  if (measured_.updated_ms) {
    update_statistics();
  } else {
    reset_counters();
  }
}

std::optional<source_statistics> local_sink::get_statistics() {
  const std::lock_guard lock(sink_lock_);
  // A query can close a window too, and so counts towards the alerts just as a tick does. The
  // totals returned are those of the last closed window, not the live counters.
  update_statistics();
  return source_statistics{.receive = {.packets = measured_.counted.packets,
                                       .bytes = measured_.counted.bytes,
                                       .bit_rate = saturated<std::uint32_t>(measured_.bit_rate),
                                       .packet_rate = saturated<std::uint32_t>(measured_.packet_rate)}};
}

std::optional<remote_statistics> local_sink::get_remote_statistics() {
  const std::lock_guard lock(sink_lock_);
  update_statistics();
  return remote_statistics{.connection = {.packets = measured_.counted.packets,
                                          .bytes = measured_.counted.bytes,
                                          .bit_rate = saturated<std::uint32_t>(measured_.bit_rate),
                                          .packet_rate = saturated<std::uint32_t>(measured_.packet_rate)}};
}

// The caller holds sink_lock_. The rate covers only what came since the last window: 250000 bytes
// in 2000 ms give 1000000 bits per second. The minimum window also keeps the division away from
// zero.
void local_sink::update_statistics() {
  const std::int64_t now = now_ms();
  if (!measured_.updated_ms || now - *measured_.updated_ms < min_window_ms) return;
  const auto elapsed_ms = static_cast<std::uint64_t>(now - *measured_.updated_ms);
  const totals counted{.packets = packets_, .bytes = bytes_};
  const std::uint64_t bit_rate = (counted.bytes - measured_.counted.bytes) * bits_per_byte * ms_per_second / elapsed_ms;

  // The right side is built in full before it is assigned, so it still reads the previous totals
  // and check counts.
  measured_ = {.updated_ms = now,
               .counted = counted,
               .bit_rate = bit_rate,
               .packet_rate = (counted.packets - measured_.counted.packets) * ms_per_second / elapsed_ms,
               .idle_checks = bit_rate == 0 ? measured_.idle_checks + 1 : 0,
               .over_rate_checks = bit_rate > max_bitrate_ ? measured_.over_rate_checks + 1 : 0};
  // A single window with traffic sets idle_checks back to 0, and one within the limit does the
  // same for over_rate_checks.
  update_alert(measured_.idle_checks > max_checks_without_alert, stream_health::low_bitrate);
  update_alert(measured_.over_rate_checks > max_checks_without_alert, stream_health::high_bitrate);
}

// The caller holds sink_lock_. The totals in measured_ must be cleared together with the counters;
// otherwise the next difference would fall below zero and wrap to a huge rate.
void local_sink::reset_counters() {
  packets_ = 0;
  bytes_ = 0;
  connect_time_ms_ = now_ms();
  measured_ = {.updated_ms = now_ms()};
}

}  // namespace ulvo
