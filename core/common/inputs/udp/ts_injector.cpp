/*
 * Brings stream supplied by the application into a buffer that begins exactly at the output
 * headroom, then hands it to ts_output. Buffers that already begin there go through without a
 * copy; other input is copied into one from the source's pool. Single packets are gathered in
 * queued_, which the source's lock guards, until a datagram is full.
 */
#include "inputs/udp/ts_injector.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "foundation/log/log.h"
#include "inputs/udp/ts_output.h"
#include "sources/data_source.h"

namespace ulvo {
namespace {

bool append(const buffer_ptr& buffer, byte_view bytes) {
  // New bytes go behind those already there. If they don't fit, the buffer is left as it was.
  const byte_span room = buffer.room().subspan(buffer.size());
  if (bytes.size() > room.size()) return false;
  std::ranges::copy(bytes, room.begin());
  buffer.set_size(buffer.size() + bytes.size());
  return true;
}

}  // namespace

bool ts_injector::send_direct(byte_view stream, packet_time time) {
  // push_buffer takes the same lock again, so it has to be one that a thread can hold twice.
  const std::lock_guard lock(source_.source_lock());
  const buffer_ptr copy = copy_of(stream);
  return copy && push_buffer(copy, time);
}

bool ts_injector::send_external(byte_span stream, packet_time time, buffer_release_callback on_release, void* context) {
  const buffer_ptr wrapped = wrap_buffer(stream, on_release, context);
  wrapped.set_size(stream.size());
  return send_buffer(wrapped, time);
}

bool ts_injector::send_buffer(const buffer_ptr& stream, packet_time time) {
  return starts_at_headroom(stream) ? push_buffer(stream, time) : send_direct(stream.bytes(), time);
}

bool ts_injector::push_buffer(const buffer_ptr& stream, packet_time time) {
  const std::lock_guard lock(source_.source_lock());
  return output_.put(stream, {.packet_time = time});
}

bool ts_injector::send_prepared(const buffer_ptr& stream, packet_time time) {
  const std::lock_guard lock(source_.source_lock());
  // put_prepared packs without the cipher, so an encrypting source takes the ordinary way.
  if (output_.packer().encrypts()) return send_buffer(stream, time);
  // send_copy calls back into this method with a buffer at the headroom, so the second pass ends
  // in put_prepared.
  if (!starts_at_headroom(stream)) return send_copy(stream.bytes(), time);
  return output_.put_prepared(stream, {.packet_time = time});
}

bool ts_injector::send_copy(byte_view stream, packet_time time) {
  const std::lock_guard lock(source_.source_lock());
  const buffer_ptr copy = copy_of(stream);
  return copy && send_prepared(copy, time);
}

void ts_injector::queue_buffer(std::span<const std::uint8_t, ts_packet_size> packet, bool starts_buffer) {
  const std::lock_guard lock(source_.source_lock());
  if (starts_buffer) send_queued();
  if (!queued_) queued_ = take_buffer();
  if (!queued_ || !append(queued_, packet)) {
    ULVO_LOG_ERROR(log_module::general) << "ts_udp_source_2::queue_buffer - out of buffers";
    return;
  }
  // Seven packets of 188 bytes make 1316. A smaller buffer is sent as soon as another packet would
  // not fit, and a part-filled one waits for a later call.
  if (queued_.size() == ts_datagram_size || queued_.room().size() - queued_.size() < ts_packet_size) send_queued();
}

void ts_injector::send_queued() {
  if (queued_) output_.put(std::exchange(queued_, {}), {});
}

buffer_ptr ts_injector::take_buffer() const {
  buffer_ptr buffer = source_.get_buffer();
  const std::uint32_t headroom = output_.packer().output_headroom();
  if (!buffer || buffer.capacity() < headroom) return {};
  buffer.set_offset(headroom);
  buffer.set_size(0);
  return buffer;
}

buffer_ptr ts_injector::copy_of(byte_view stream) const {
  buffer_ptr copy = take_buffer();
  if (!copy) {
    ULVO_LOG_ERROR(log_module::general) << "ts_udp_source_2::send_direct - out of buffers stream=" << source_.get_id();
    return {};
  }
  if (!append(copy, stream)) {
    ULVO_LOG_ERROR(log_module::general) << "ts_udp_source_2::send_direct - buffer too big. size=" << stream.size()
                                        << " stream=" << source_.get_id();
    return {};
  }
  return copy;
}

// The offset must match exactly: a larger one also leads to a copy.
bool ts_injector::starts_at_headroom(const buffer_ptr& stream) const {
  return stream && stream.offset() == output_.packer().output_headroom();
}

}  // namespace ulvo
