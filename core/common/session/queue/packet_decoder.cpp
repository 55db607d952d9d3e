/*
 * Makes a payload plain in two steps, decrypting first and expanding second, and hands back the
 * buffer between the two as well, from which key_check judges the key. The result has the offset
 * and flag area of the packet that came, so a caller can read the flags from it again. A packet
 * that needs neither step comes back as another handle to the same buffer.
 */
#include "session/queue/packet_decoder.h"

#include <algorithm>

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

packet_decoder::result packet_decoder::decode(const buffer_ptr& packet, const media_flags& flags, bool keeps_result) {
  // After decrypting in place the flag area still says encrypted, so the caller must remember that
  // it is done, as delayed_buffer::decoded does. A second pass would spoil the payload.
  const bool in_place = keeps_result && packet.is_pooled() && packet.is_only_handle();
  buffer_ptr decoded = flags.encrypted() ? decrypted(packet, flags.size(), flags.iv_counter(), in_place) : packet;
  if (!decoded) {
    ULVO_LOG_ERROR(log_module::general) << "ready_queue::queueBuffer - no decryption for encrypted packet";
    return {{}, data_error::data_is_encrypted};
  }
  buffer_ptr deciphered = flags.encrypted() ? decoded : buffer_ptr();
  if (flags.compressed()) decoded = expanded_copy(decoded, flags.size());
  if (!decoded) {
    ULVO_LOG_ERROR(log_module::general) << "ready_queue::queueBuffer - decompress failed, probably decryption error";
    return {{}, data_error::compression_error, std::move(deciphered)};
  }
  return {std::move(decoded), data_error::none, std::move(deciphered)};
}

packet_decoder::result packet_decoder::decode_file_segment(const buffer_ptr& packet, const media_flags& flags) {
  if (!flags.encrypted()) return {packet};
  const byte_view counter = packet.bytes().subspan(file_segment_counter_offset, media_iv_counter_size);
  if (buffer_ptr decoded = decrypted(packet, flags.size(), counter, false)) return {decoded, data_error::none, decoded};
  ULVO_LOG_ERROR(log_module::general) << "ready_queue_progressive::queueBuffer - no decryption for encrypted packet";
  return {{}, data_error::data_is_encrypted};
}

// A copy takes the bytes in front of the payload as they are, and the payload decrypted on its way in.
buffer_ptr packet_decoder::decrypted(const buffer_ptr& packet, std::size_t payload_offset, byte_view counter,
                                     bool in_place) {
  if (!decryptor_ || !decryptor_->set_iv(media_iv(counter))) return {};
  if (in_place) return decryptor_->decrypt(packet.bytes().subspan(payload_offset)) ? packet : buffer_ptr();
  buffer_ptr copy = take_buffer_for(packet);
  copy.set_offset(packet.offset());
  copy.set_size(packet.size());
  copy.set_flag_a(packet.flag_a());
  copy.set_flag_b(packet.flag_b());
  // Counted from the start of the buffer: with an offset of 16 and 10 bytes of flags, 26 bytes are
  // copied, and the payload is decrypted to position 26.
  std::copy_n(packet.headroom().data(), packet.offset() + payload_offset, copy.headroom().data());
  if (!decryptor_->decrypt_to(packet.bytes().subspan(payload_offset), copy.bytes().subspan(payload_offset))) return {};
  return copy;
}

buffer_ptr packet_decoder::take_buffer_for(const buffer_ptr& packet) {
  // A packet of 1316 bytes at offset 16 needs 1332. A pool buffer with less room, or none at all,
  // gives way to one from the heap.
  const std::size_t used = packet.offset() + packet.size();
  buffer_ptr buffer = pool_ ? pool_->single_threaded_get_buffer() : buffer_ptr();
  return buffer && buffer.capacity() >= used ? std::move(buffer) : make_buffer(packet.capacity());
}

}  // namespace ulvo
