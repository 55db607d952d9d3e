#include "session/queue/packet_decoder.h"

#include "foundation/log/log.h"
#include "ts/compression/ts_compressor.h"

namespace ulvo {
namespace {

constexpr std::size_t file_segment_counter_offset = 2;

buffer_ptr expanded_copy(const buffer_ptr& packet, std::size_t payload_offset) {
  buffer_ptr payload = packet;
  payload.set_offset(packet.offset() + payload_offset);
  buffer_ptr expanded = ts_compressor::decompress_buffer(payload);
  if (!expanded) return {};
  expanded.set_offset(packet.offset());
  expanded.set_flag_a(packet.flag_a());
  expanded.set_flag_b(packet.flag_b());
  return expanded;
}

}  // namespace

packet_decoder::result packet_decoder::decode(const buffer_ptr& packet, const media_flags& flags) {
  buffer_ptr decoded = flags.encrypted() ? decrypted_copy(packet, flags.size(), flags.iv_counter()) : packet;
  if (!decoded) {
    ULVO_LOG_ERROR(log_module::general) << "ready_queue::queueBuffer - no decryption for encrypted packet";
    return {{}, data_error::data_is_encrypted};
  }
  if (flags.compressed()) decoded = expanded_copy(decoded, flags.size());
  if (!decoded) {
    ULVO_LOG_ERROR(log_module::general) << "ready_queue::queueBuffer - decompress failed, probably decryption error";
    return {{}, data_error::compression_error};
  }
  return {std::move(decoded)};
}

packet_decoder::result packet_decoder::decode_file_segment(const buffer_ptr& packet, const media_flags& flags) {
  if (!flags.encrypted()) return {packet};
  const byte_view counter = packet.bytes().subspan(file_segment_counter_offset, media_iv_counter_size);
  if (buffer_ptr decoded = decrypted_copy(packet, flags.size(), counter)) return {std::move(decoded)};
  ULVO_LOG_ERROR(log_module::general) << "ready_queue_progressive::queueBuffer - no decryption for encrypted packet";
  return {{}, data_error::data_is_encrypted};
}

buffer_ptr packet_decoder::decrypted_copy(const buffer_ptr& packet, std::size_t payload_offset, byte_view counter) {
  if (!decryptor_ || !decryptor_->set_iv(media_iv(counter))) return {};
  buffer_ptr copy = copy_of(packet);
  if (!decryptor_->decrypt(copy.bytes().subspan(payload_offset))) return {};
  return copy;
}

buffer_ptr packet_decoder::copy_of(const buffer_ptr& packet) {
  buffer_ptr copy = pool_ ? pool_->single_threaded_get_buffer() : buffer_ptr();
  if (copy && copy.copy_from(packet)) return copy;
  return packet.clone();
}

}  // namespace ulvo
