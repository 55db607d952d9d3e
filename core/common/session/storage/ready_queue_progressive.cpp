/*
 * Moves delivered segments into the store and hands them to the reader in order. queueBuffer()
 * brings a segment to push_to_output(), directly for a file and through the base class otherwise,
 * and GetFrame() takes the next one out; both paths may report a sending speed. mutex_ guards the
 * store, the speed state and skip_bytes_. It is released before the handler is called and before
 * any method that locks it itself. splicer_ is used outside the lock, by GetFrame() alone.
 */
#include "session/storage/ready_queue_progressive.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "ts/packet/ts_pes.h"

namespace ulvo {
namespace {

constexpr std::int64_t speed_report_interval_ms = 1000;
constexpr double normal_speed = 1.0;

ready_queue_settings as_progressive(ready_queue_settings settings, const progressive_settings& progressive) {
  settings.progressive_output = true;
  settings.file_transfer = progressive.file_transfer;
  settings.segment_size = progressive.segment_size;
  settings.max_lateness_ms = 0;
  return settings;
}

}  // namespace

// Follows the order of the packets, so the range holds the first and last stamps met, not the
// smallest and largest. Without a video stamp both ends stay unknown.
time_range get_time_range(byte_view payload) {
  time_range range;
  for (const std::uint8_t* packet : ts_packets(payload)) {
    const std::optional<pes_timestamps> stamps = ts_get_pes_timestamps(packet);
    if (!stamps || !stamps->is_video) continue;
    range.to_ms = stamps->pts / ticks_90khz_per_ms;
    if (!range.known()) range.from_ms = range.to_ms;
  }
  return range;
}

ready_queue_progressive::ready_queue_progressive(ready_queue_settings settings, const progressive_settings& progressive)
    : ready_queue(as_progressive(std::move(settings), progressive)),
      segment_size_(progressive.segment_size),
      file_transfer_(progressive.file_transfer),
      time_stamps_(progressive.time_stamps),
      store_(make_segment_storage(progressive.cache)),
      speed_(progressive.speed) {}

queue_result ready_queue_progressive::queueBuffer(const delivery& delivered, flag_form /*form*/) {
  queue_result result =
      file_transfer_ ? queue_file_segment(delivered) : ready_queue::queueBuffer(delivered, flag_form::two_byte);
  // Locked only now, as push_to_output() locks mutex_ too and one thread must not lock a
  // std::mutex twice. The failure may also stem from a read in GetFrame(), and it replaces any
  // error set above.
  const std::lock_guard lock(mutex_);
  if (store_.take_failure()) result.error = data_error::local_file_error;
  return result;
}

output_frame ready_queue_progressive::GetFrame() {
  std::unique_lock lock(mutex_);
  buffer_ptr segment = store_.pop_next();
  // An empty result must not use up the skip, which belongs to the segment still to be read.
  const std::uint32_t skip_bytes = segment ? std::exchange(skip_bytes_, 0) : 0;
  lock.unlock();
  report_speed("GetFrame");

  output_frame frame = frame_of(std::move(segment), flag_form::two_byte);
  if (!frame.buffer) return frame;
  frame.buffer.set_offset(frame.buffer.offset() + std::min(skip_bytes, frame.buffer.size()));
  if (!file_transfer_) {
    splicer_.splice(frame.buffer.bytes(), static_cast<std::uint32_t>(frame.stream_index));
    report_stream_index(splicer_.stream_index());
  }
  return frame;
}

void ready_queue_progressive::reset_output() {
  ready_queue::reset_output();
  const std::lock_guard lock(mutex_);
  store_.reset();
  skip_bytes_ = 0;
}

// True only when the store can serve the position. The lock ends with its block, because
// reset_output() takes it again. A mode other than the two named is turned down with the stored
// segments left as they are.
bool ready_queue_progressive::seek(seek_mode mode, std::uint64_t position) {
  set_output_started(false);
  if (mode != seek_mode::byte_offset && mode != seek_mode::hundredths_of_percent) return false;
  if (mode == seek_mode::byte_offset && file_transfer_) {
    const std::lock_guard lock(mutex_);
    if (seek_in_store(position)) return true;
  }
  reset_output();
  return false;
}

void ready_queue_progressive::set_start_index(std::optional<std::uint32_t> sequence) {
  set_first_segment(sequence);
  const std::lock_guard lock(mutex_);
  store_.set_start_index(sequence);
}

queue_fullness ready_queue_progressive::get_fullness() const {
  const std::lock_guard lock(mutex_);
  return store_.buffer_fullness();
}

std::int64_t ready_queue_progressive::get_buffered_bytes() const {
  const queue_progress progress = get_progress();
  return std::max<std::int64_t>(std::int64_t{progress.latest_good} - progress.first, 0) * segment_size_;
}

queue_progress ready_queue_progressive::get_progress() const {
  const std::lock_guard lock(mutex_);
  return store_.progress();
}

bool ready_queue_progressive::push_to_output(const delayed_buffer& packet, const media_flags& flags) {
  // The handler is offered the packet first, and one that it accepts never reaches the store.
  if (handler().on_progressive_buffer(packet.buffer, packet.sequence)) {
    report_normal_speed();
    return true;
  }

  // Worked out before the lock is taken, so that the reader does not have to wait for it.
  const time_range times = time_stamps_ ? get_time_range(flags.payload()) : time_range();
  {
    const std::lock_guard lock(mutex_);
    if (!store_.insert(packet.sequence, times, packet.buffer.bytes())) return false;
  }
  set_output_started(true);
  report_speed("frame_ready");
  return true;
}

// A file segment is neither delayed nor expanded, but a transport stream's is judged for the key as a live packet is.
queue_result ready_queue_progressive::queue_file_segment(const delivery& delivered) {
  if (const data_error error = settle_key_check(); error != data_error::none) return {.error = error};
  // Reached by a delivery without a packet as well. With one, a false from release_held() turns
  // the new segment away, so that it cannot get ahead of those held.
  if (!release_held() && delivered.packet) return {.taken = false};
  if (!delivered.packet || delivered.sequence == delivery::null_datagram_sequence) return {};
  const std::optional<media_flags> flags = media_flags::read(delivered.packet.bytes(), flag_form::two_byte);
  if (!flags) {
    ULVO_LOG_WARNING(log_module::general)
        << "ready_queue_progressive::frame_ready payload too small. file_transfer=1 size=" << delivered.packet.size();
    return {};
  }
  if (!is_whole_segment(delivered.sequence, *flags)) return {.error = data_error::bad_stream_data};
  note_end_of_file(*flags);

  packet_decoder::result decoded = decoder().decode_file_segment(delivered.packet, *flags);
  delayed_buffer record{.sequence = delivered.sequence, .form = flag_form::two_byte, .buffer = delivered.packet};
  if (const std::optional<queue_result> held = hold_for_key_check(record, *flags, decoded)) return *held;
  if (!decoded.packet) return {.error = decoded.error};

  const media_flags decoded_flags = *media_flags::read(decoded.packet.bytes(), flag_form::two_byte);
  const bool taken =
      push_to_output({.sequence = delivered.sequence, .form = flag_form::two_byte, .buffer = std::move(decoded.packet)},
                     decoded_flags);
  report_first_ready();
  return {.taken = taken};
}

void ready_queue_progressive::report_speed(const char* caller) {
  std::unique_lock lock(mutex_);
  // The first call only starts the clock, so the first report made here comes more than a second
  // later.
  if (!last_speed_report_ms_) last_speed_report_ms_ = now_ms();
  if (!speed_report_due()) return;
  // get_speed() remembers the fill it is given. Asking only when a report is due makes it compare
  // levels more than a second apart, not from packet to packet.
  const speed_control::decision speed = speed_.get_speed(store_.fill_ratio());
  lock.unlock();

  if (speed.changed) {
    ULVO_LOG_INFO(log_module::general) << "ready_queue_progressive::" << caller
                                       << " - updating speed; speed=" << speed.factor;
  }
  handler().on_speed_update(speed.factor);
}

// For an owner that takes the segments itself, and so never lets the store fill.
void ready_queue_progressive::report_normal_speed() {
  std::unique_lock lock(mutex_);
  if (!speed_report_due()) return;
  lock.unlock();
  handler().on_speed_update(normal_speed);
}

// A true answer also restarts the interval, so ask only when a report will follow. Exactly 1000 ms
// is not yet enough.
bool ready_queue_progressive::speed_report_due() {
  const std::int64_t now = now_ms();
  if (last_speed_report_ms_ && now - *last_speed_report_ms_ <= speed_report_interval_ms) return false;
  last_speed_report_ms_ = now;
  return true;
}

// With segments of 1000 bytes and 20 to 22 ready, position 21300 gives segment 21 and a skip of
// 300. 23000 is accepted as the start of the next segment to come, while 23001 and 19999 are
// refused. The window moves only after every check has passed, so a refused seek drops no segment.
bool ready_queue_progressive::seek_in_store(std::uint64_t position) {
  if (segment_size_ == 0 || !store_.started_at()) return false;
  const queue_progress stored = store_.progress();
  const std::int64_t next_to_come = std::int64_t{stored.latest_good} + 1;
  if (position > static_cast<std::uint64_t>(next_to_come) * segment_size_) return false;

  const auto sequence = static_cast<std::int64_t>(position / segment_size_);
  const auto skip_bytes = static_cast<std::uint32_t>(position % segment_size_);
  if (sequence < stored.first) return false;
  if (sequence < next_to_come) {
    // After a seek the sender cuts the front off the first segment, so a short one there has no known position.
    const std::size_t size = payload_size_of(sequence).value_or(0);
    if (skip_bytes >= size || (size < segment_size_ && sequence == store_.started_at())) return false;
  }

  store_.discard_before(sequence);
  skip_bytes_ = skip_bytes;
  return true;
}

// The store holds packets with their flags, so the size of the content has to be read from the
// packet. seek_in_store() takes a missing size as 0, which makes it refuse the seek.
std::optional<std::size_t> ready_queue_progressive::payload_size_of(std::int64_t sequence) {
  const buffer_ptr segment = store_.read(sequence);
  const std::optional<media_flags> flags = media_flags::read(segment.bytes(), flag_form::two_byte);
  if (!flags) return std::nullopt;
  return flags->payload().size();
}

}  // namespace ulvo
