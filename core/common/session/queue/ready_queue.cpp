/*
 * Takes packets from the client, delays them if the mode asks for it, decodes them and hands them
 * to the handler or, if that declines, to frames_, from which GetFrame serves the reader. A packet
 * may wait in two places on the way: in delayed_ until it is due, and in held_, already decoded,
 * until key_check_ has a verdict. Packets leave both from the front only, and one that the output
 * refuses stays there for the next call. Nothing here runs on a timer, so the client has to keep
 * calling queueBuffer, with an empty delivery if need be, for waiting packets to move.
 */
#include "session/queue/ready_queue.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

class absent_handler final : public ready_queue_handler {};

// Plain packets keep their place behind enciphered ones that are held back. Should there be this many while the key
// cannot be judged yet, it is not judged, and the stream goes on as it would without the check.
constexpr std::size_t max_held_packets = 2 * key_check::judged_stream_packets;

// Gives handler_ something to refer to in any case, so no call to it needs a null check. Queues
// without a handler share the one static object.
ready_queue_handler& handler_or_default(ready_queue_handler* handler) {
  static absent_handler absent;
  return handler != nullptr ? *handler : absent;
}

// The segments of a file that goes to the reader as it comes must not change places, for the reader to get the file.
frames_queue::settings frames_settings_for(const ready_queue_settings& settings) {
  const bool file = settings.progressive_output && settings.file_transfer;
  return {.capacity = static_cast<std::size_t>(std::max(settings.frames_capacity, ready_queue::min_frames_capacity)),
          .rule = settings.progressive_output ? frames_queue::when_full::refuse : frames_queue::when_full::drop_oldest,
          .max_gap_wait_ms = file ? std::optional(settings.max_gap_wait_ms) : std::nullopt};
}

}  // namespace

const char* latency_mode_name(latency_mode mode) {
  switch (mode) {
    case latency_mode::dynamic: return "dynamic_latency";
    case latency_mode::increase_on_errors: return "increase_on_errors";
    case latency_mode::fixed: return "static_latency";
  }
  return "error";
}

ready_queue::ready_queue(const ready_queue_settings& settings)
    : handler_(handler_or_default(settings.handler)),
      mode_(settings.latency_mode),
      progressive_output_(settings.progressive_output),
      reader_flag_(settings.reader_flag),
      decoder_(settings.pool),
      frames_(frames_settings_for(settings)),
      max_lateness_ticks_(settings.max_lateness_ms * ticks_90khz_per_ms),
      checks_key_(settings.transport_stream),
      file_segments_(settings.file_transfer),
      segments_(settings.file_transfer ? settings.segment_size : 0) {
  segments_.set_file_size(settings.file_size);
  ULVO_LOG_INFO(log_module::general) << "ready_queue::ready_queue - mode = " << latency_mode_name(mode_);
}

ready_queue::~ready_queue() { ULVO_LOG_DEBUG(log_module::general) << "ready_queue::~ready_queue"; }

bool ready_queue::set_decryption_object(std::shared_ptr<encryption> decryptor) {
  const bool present = decryptor != nullptr;
  decoder_.set_decryptor(std::move(decryptor));
  key_check_.restart();
  // These were deciphered with the old key. Packets in the delay line stay; those not decoded yet
  // get the new decryptor when they are released.
  held_.clear();
  return present;
}

bool ready_queue::set_decryption(std::string_view type, std::string_view key_hex) {
  // On failure the earlier decryptor is gone too, since the null object has taken its place;
  // enciphered packets then fail instead of being decrypted with an old key.
  if (set_decryption_object(encryption::create(type, key_hex))) return true;
  ULVO_LOG_ERROR(log_module::general)
      << "ready_queue::set_decryption - failed to create decryption object. Encryption type: " << type;
  return false;
}

bool ready_queue::choose_decryption(byte_view stream_key, std::string_view type, std::string_view key_hex) {
  // A stream key wins over type and key_hex. If neither asks for decryption, the decryptor in
  // place is left alone and the call succeeds.
  if (!stream_key.empty()) return set_decryption_object(make_aes_encryption(stream_key));
  return !asks_for_decryption(type) || set_decryption(type, key_hex);
}

queue_result ready_queue::queueBuffer(const delivery& delivered, flag_form form) {
  queue_result result = queue_delivery(delivered, form);
  // The reader finds the gap in GetFrame, but the client learns of it here. Another error goes
  // first, and the loss is then still there to be taken by a later call.
  if (result.error == data_error::none && frames_.take_lost_segment(now_ms())) {
    ULVO_LOG_ERROR(log_module::general) << "ready_queue::queueBuffer - a segment of the file is lost";
    result.error = data_error::bad_stream_data;
  }
  return result;
}

queue_result ready_queue::queue_delivery(const delivery& delivered, flag_form form) {
  if (const data_error error = settle_key_check(); error != data_error::none) return {.error = error};
  if (!delivered.packet) {
    release_held();
    return {.error = release_due()};
  }

  // The two-byte form has its segment checked by number, which this packet lacks.
  if (delivered.sequence == delivery::null_datagram_sequence) form = flag_form::one_byte;
  delayed_buffer record{.sequence = delivered.sequence, .form = form, .buffer = delivered.packet};
  if (!delays()) return queue_decoded(record, false);

  // A full output holds the source up; the delay line must not grow in its place.
  const data_error earlier_error = front_refused_ ? release_due() : data_error::none;
  // Still refused after the retry, so the new packet is not stored and the caller has to offer it
  // again.
  if (front_refused_) return {.taken = false};

  record.time = due_time(delivered);
  delay(std::move(record));
  // The new packet is in the line even when the retry gave an error; that error is reported first,
  // and further releases wait for the next call.
  return {.error = earlier_error != data_error::none ? earlier_error : release_due()};
}

void ready_queue::expect_last_packet(std::uint32_t sequence) {
  last_packet_sequence_ = sequence;
  // The packet may have gone through before the caller knew that it was the last.
  if (latest_sequence_ == sequence) note_sequence(sequence);
}

output_frame ready_queue::GetFrame() {
  std::optional<frames_queue::popped> oldest = frames_.pop();
  if (!oldest) return {.reader_flag = reader_flag_};

  output_frame frame = frame_of(std::move(oldest->record.buffer), oldest->record.form);
  frame.remaining = static_cast<std::int32_t>(oldest->remaining);
  frame.discontinuity |= oldest->follows_overflow;
  // Only the low 16 bits go out: 70000 becomes 4464.
  frame.sequence = static_cast<std::uint16_t>(oldest->record.sequence);
  report_stream_index(static_cast<std::uint32_t>(frame.stream_index));
  return frame;
}

void ready_queue::set_start_index(std::optional<std::uint32_t> sequence) {
  set_first_segment(sequence);
  // Makes a missing first segment a gap like any other: with a start at 10, segment 11 waits for
  // it. Clearing frames_ forgets this, so a start index has to be set after reset_output and not
  // before.
  if (sequence) frames_.expect_next(*sequence);
}

void ready_queue::reset_output() {
  output_started_ = false;
  drop_delayed();
  frames_.clear();
}

bool ready_queue::seek(seek_mode /*mode*/, std::uint64_t /*position*/) {
  drop_delayed();
  // The next byte that the reader gets must be the one it asked for.
  if (progressive_output_) frames_.clear();
  return false;
}

bool ready_queue::push_to_output(const delayed_buffer& packet, const media_flags& flags) {
  // The handler is asked first, and again on each new try of a refused packet. Only a count of 1,
  // when the queue was empty before, announces frames to the reader.
  if (!handler_.on_ready_buffer(packet, flags.frame(), progressive_output_ && flags.byte1_flag())) {
    const std::optional<std::size_t> queued = frames_.insert(packet);
    if (!queued) return false;
    if (*queued == 1) handler_.on_frames_available();
  }
  output_started_ = true;
  return true;
}

bool ready_queue::is_whole_segment(std::uint32_t sequence, const media_flags& flags) const {
  const std::size_t size = flags.payload().size();
  if (segments_.is_whole(sequence, size, flags.byte1_flag())) return true;
  ULVO_LOG_ERROR(log_module::general) << "ready_queue::queueBuffer - a segment does not fit its place in the file; seq="
                                      << sequence << " size=" << size << " segment_size=" << segments_.segment_size();
  return false;
}

void ready_queue::note_end_of_file(const media_flags& flags) {
  // hold_for_key_check settles the verdict at once after this, as no more packets are to be
  // expected.
  if (flags.byte1_flag()) end_of_file_seen_ = true;
}

void ready_queue::report_first_ready() {
  if (!std::exchange(first_ready_reported_, true)) handler_.on_first_ready();
}

void ready_queue::drop_delayed() {
  delayed_.clear();
  // Must go with the line: release_due returns early when the line is empty and would never reset
  // it, so queue_delivery would refuse every further packet.
  front_refused_ = false;
  held_.clear();
}

void ready_queue::report_stream_index(std::uint32_t stream_index) {
  if (std::exchange(stream_index_, stream_index) != stream_index) handler_.on_output_stream_changed(stream_index);
}

output_frame ready_queue::frame_of(buffer_ptr packet, flag_form form) const {
  const std::optional<media_flags> flags = media_flags::read(packet.bytes(), form);
  if (!flags) return {.reader_flag = reader_flag_};

  const bool on_demand = form == flag_form::two_byte;
  const bool follows_loss = packet.flag_a();
  // Moves the start from the flag area to the payload, from 16 to 26 with 10 bytes of flags. The
  // flags view the same memory, which the frame keeps alive, so they can still be read below.
  packet.set_offset(packet.offset() + flags->size());
  return {.buffer = std::move(packet),
          .frame_flag = flags->frame(),
          .end_of_file = on_demand && flags->byte1_flag(),
          .stream_index = on_demand ? flags->stream_index() : 0,
          .discontinuity = follows_loss,
          .reader_flag = reader_flag_};
}

bool ready_queue::delays() const { return mode_ == latency_mode::increase_on_errors || mode_ == latency_mode::fixed; }

std::int64_t ready_queue::due_time(const delivery& delivered) const {
  const std::int64_t time =
      (mode_ == latency_mode::fixed ? delivered.max_send_time : delivered.increasing_send_time).value_or(0);
  // A missing time and a time of 0 both make the packet due at once.
  return time != 0 ? time : now_90khz();
}

void ready_queue::delay(delayed_buffer record) {
  ULVO_LOG_DEBUG(log_module::general) << "ready_queue::queueBuffer - queueing; seq=" << record.sequence
                                      << " time=" << record.time
                                      << " diff=" << (now_90khz() - record.time) / ticks_90khz_per_ms;
  // In order of arrival, not of time. With a front due at tick 9000 and the next at 4500, both
  // leave at 9000, the second 4500 ticks or 50 ms late.
  delayed_.push_back(std::move(record));
}

data_error ready_queue::release_due() {
  if (delayed_.empty()) return data_error::none;
  const std::int64_t now = now_90khz();
  while (!delayed_.empty() && delayed_.front().time <= now) {
    delayed_buffer& front = delayed_.front();
    const std::int64_t lateness = now - front.time;
    // With a limit of 500 ms, or 45000 ticks, a packet 45000 late still goes out and one 45001
    // late is dropped undelivered. A limit of 0 drops none.
    if (max_lateness_ticks_ > 0 && lateness > max_lateness_ticks_) {
      ULVO_LOG_DEBUG(log_module::general) << "ready_queue::queueBuffer - dropping late; seq=" << front.sequence
                                          << " time=" << front.time << " diff=" << lateness;
      ++late_drops_;
      delayed_.pop_front();
      continue;
    }

    ULVO_LOG_DEBUG(log_module::general) << "ready_queue::queueBuffer - releasing; seq=" << front.sequence
                                        << " time=" << front.time;
    const queue_result result = queue_decoded(front, true);
    front_refused_ = !result.taken;
    if (front_refused_) {
      // From here on the reader sets the pace, so being late is no reason to lose a packet.
      max_lateness_ticks_ = 0;
      break;
    }
    // Popped before the error is returned, so a bad packet is not tried again. The front may also
    // be an empty shell by now, its record moved to held_.
    delayed_.pop_front();
    if (result.error != data_error::none) return result.error;
  }
  return data_error::none;
}

queue_result ready_queue::queue_decoded(delayed_buffer& record, bool in_delay_line) {
  // Held packets came earlier and must go out first. While the verdict is pending this does
  // nothing and returns true.
  if (!release_held()) return {.taken = false};
  // Counts a packet when it leaves the delay line, not when it arrives, and on_last_packet may
  // thus come just before that packet is handed on.
  if (record.sequence != delivery::null_datagram_sequence) note_sequence(record.sequence);

  const std::optional<media_flags> flags = media_flags::read(record.buffer.bytes(), record.form);
  if (!flags) return {};
  if (record.form == flag_form::two_byte) {
    if (!is_whole_segment(record.sequence, *flags)) return {.error = data_error::bad_stream_data};
    note_end_of_file(*flags);
  }

  // A refused packet comes back here decoded, with flags that still say encrypted or compressed;
  // decoding it twice would ruin it.
  if (!record.decoded) {
    packet_decoder::result decoded = decoder_.decode(record.buffer, *flags, in_delay_line);
    if (const std::optional<queue_result> held = hold_for_key_check(record, *flags, decoded)) return *held;
    if (!decoded.packet) return {.error = decoded.error};
    record.buffer = std::move(decoded.packet);
    record.decoded = true;
  }

  // Read anew, because the flags above view the buffer that the record may just have let go.
  const media_flags decoded_flags = *media_flags::read(record.buffer.bytes(), record.form);
  if (!push_to_output(record, decoded_flags)) return {.taken = false};
  report_first_ready();
  return {};
}

// `flags` views the record's buffer as it came, so it is read before the record takes the decoded one.
std::optional<queue_result> ready_queue::hold_for_key_check(delayed_buffer& record, const media_flags& flags,
                                                            packet_decoder::result& decoded) {
  if (!checks_key_ || key_check_.current() == key_check::verdict::fits) return std::nullopt;
  if (key_check_.current() == key_check::verdict::does_not_fit) {
    return flags.encrypted() ? std::optional(queue_result{.error = data_error::data_is_encrypted}) : std::nullopt;
  }

  // An enciphered packet counts for the key or against it. One that fails to expand, as none that the right key gives
  // does, is dropped besides.
  if (flags.encrypted() && decoded.deciphered) {
    key_check_.judge(key_check::payload_of(decoded, flags.size(), !file_segments_ && flags.compressed()), now_ms());
  } else if (held_.empty() || !decoded.packet) {
    // Nothing to judge by. Without a decryptor the packet fails as it would without the check.
    return std::nullopt;
  }
  if (decoded.packet) {
    record.buffer = std::move(decoded.packet);
    record.decoded = true;
    held_.push_back(std::move(record));
  }

  if (key_check_.current() == key_check::verdict::does_not_fit) return queue_result{.error = fail_key_check()};
  if (const data_error error = settle_key_check(end_of_file_seen_); error != data_error::none) {
    return queue_result{.error = error};
  }
  if (held_.size() >= max_held_packets) key_check_.give_up();
  // A refusal here needs no report: this packet is in held_ already, and what stays there is tried
  // again on the next call.
  release_held();
  return queue_result{};
}

data_error ready_queue::settle_key_check(bool at_end) {
  if (!checks_key_ || !key_check_.is_pending() || (!at_end && !key_check_.is_overdue(now_ms()))) {
    return data_error::none;
  }
  // One packet for the key and one against it make it fit, one against two do not. With none
  // judged the verdict stays pending, and release_held leaves all in place.
  if (key_check_.decide_now() == key_check::verdict::does_not_fit) return fail_key_check();
  release_held();
  return data_error::none;
}

data_error ready_queue::fail_key_check() {
  ULVO_LOG_ERROR(log_module::general) << "ready_queue::queueBuffer - the key does not fit the stream; held="
                                      << held_.size();
  held_.clear();
  return data_error::data_is_encrypted;
}

bool ready_queue::release_held() {
  while (!key_check_.is_pending() && !held_.empty()) {
    delayed_buffer& front = held_.front();
    // Popped only after the output has taken it. The flags were readable when the packet was held,
    // so they are here.
    if (!push_to_output(front, *media_flags::read(front.buffer.bytes(), front.form))) return false;
    report_first_ready();
    held_.pop_front();
  }
  return true;
}

void ready_queue::note_sequence(std::uint32_t sequence) {
  latest_sequence_ = sequence;
  if (last_packet_sequence_ != sequence) return;
  // Reset before the handler is told, so that a retry or a second copy of the packet does not
  // report the end twice.
  last_packet_sequence_.reset();
  handler_.on_last_packet();
}

}  // namespace ulvo
