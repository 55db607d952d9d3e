// The output stage of one connection. It holds each delivered packet back as the latency mode asks, decrypts and
// expands it, and offers it to its owner; what the owner does not take waits for the reader.
//
// Everything runs on the client thread, except GetFrame (one reader at a time) and the const queries (any thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "protocol/messages/stream_control.h"
#include "session/output_frame.h"
#include "session/queue/frames_queue.h"
#include "session/queue/key_check.h"
#include "session/queue/packet_decoder.h"
#include "session/queue/queue_figures.h"
#include "session/queue/ready_queue_handler.h"
#include "session/queue/record_ring.h"
#include "session/queue/segment_shape.h"
#include "sources/delivery.h"
#include "sources/native/peer_params.h"

namespace ulvo {

// "error" for a number that is no mode. Such a mode delays nothing.
const char* latency_mode_name(latency_mode mode);

// Whether a configured decryption type asks for any.
constexpr bool asks_for_decryption(std::string_view type) { return !type.empty() && type != "none"; }

struct ready_queue_settings {
  ready_queue_handler* handler = nullptr;  // Must outlive every call of the queue.
  std::shared_ptr<chunked_buffer_pool> pool;
  ulvo::latency_mode latency_mode = ulvo::latency_mode::dynamic;
  // On-demand content: a full queue refuses packets instead of dropping any.
  bool progressive_output = false;
  std::int32_t max_lateness_ms = 0;  // A delayed packet that is later than this is dropped; 0 for no limit.
  std::int32_t frames_capacity = 0;  // Raised to min_frames_capacity.
  bool reader_flag = false;          // Handed back with every frame.
  // The payloads are transport stream. The first enciphered ones are then held back until they show whether the key
  // fits, for key_check::max_wait_ms at most, and a key that does not fails the stream, as a missing one does. So are
  // the segments of a file that is a transport stream.
  bool transport_stream = false;
  // The payloads are the segments of a file, cut wherever the segment size falls, and never expanded.
  bool file_transfer = false;
  // Bytes of a whole segment of a file, as its sender announced; 0 when unknown. A segment that does not fit its place
  // fails the download with data_error::bad_stream_data before the reader gets any of it.
  std::uint32_t segment_size = 0;
  std::optional<std::uint64_t> file_size;  // See set_file_size.
  // For a file with no store of its own: how long the reader waits for the repair of a missing segment before the
  // download fails. A repair that comes once the reader is past its place fails it too.
  std::int64_t max_gap_wait_ms = default_max_gap_wait_ms;

  static constexpr std::int64_t default_max_gap_wait_ms = 10'000;
};

struct queue_result {
  bool taken = true;  // False: there is no room, so offer the same packet again later.
  // Some packet, this one or an earlier one, could not be decoded or stored. The owner fails the connection.
  data_error error = data_error::none;
};

enum class queue_kind { file = 0, stream = 2 };

class ready_queue {
 public:
  static constexpr std::int32_t min_frames_capacity = 2048;

  explicit ready_queue(const ready_queue_settings& settings);
  virtual ~ready_queue();
  ready_queue(const ready_queue&) = delete;
  ready_queue& operator=(const ready_queue&) = delete;

  // Both answer whether the queue now has a decryptor.
  bool set_decryption_object(std::shared_ptr<encryption> decryptor);
  bool set_decryption(std::string_view type, std::string_view key_hex);
  // A key that came with the stream holds over the configured cipher. False when the one that counts is unusable.
  bool choose_decryption(byte_view stream_key, std::string_view type, std::string_view key_hex);

  // A delivery without a packet only releases what has come due. A download that has lost a segment for good, or got
  // one that does not fit its place in the file, fails with bad_stream_data.
  virtual queue_result queueBuffer(const delivery& delivered, flag_form form);

  // Calls on_last_packet when that sequence leaves the delay line, or at once if it was the latest to do so.
  void expect_last_packet(std::uint32_t sequence);

  virtual output_frame GetFrame();

  // Throws away everything that the reader has not taken.
  virtual void reset_output();
  // False when the queue does not hold the position, so that the source has to seek.
  virtual bool seek(seek_mode mode, std::uint64_t position);
  // The segment with which an empty store is to begin; with nothing it begins with the first that comes.
  virtual void set_start_index(std::optional<std::uint32_t> sequence);
  // The byte of a file at which the first segment of its range begins, where it is known: that segment holds the
  // bytes from there to the next segment boundary.
  void set_start_offset(std::optional<std::uint64_t> bytes) { segments_.set_start_offset(bytes); }
  // Of a file, as its sender announces it now: the last segment holds what is left of it. Nothing when unknown.
  void set_file_size(std::optional<std::uint64_t> bytes) { segments_.set_file_size(bytes); }

  virtual queue_kind kind() const { return queue_kind::stream; }
  virtual queue_fullness get_fullness() const { return {}; }
  virtual std::int64_t get_buffered_bytes() const { return -1; }
  virtual queue_progress get_progress() const { return {}; }

  // Whether a packet has reached the output since the queue was made or reset.
  bool has_output() const { return output_started_; }
  // Whether the last packet of on-demand content has been decoded.
  bool end_of_file_seen() const { return end_of_file_seen_; }
  std::uint64_t late_drops() const { return late_drops_; }

 protected:
  // Takes a decoded packet, whose flag area `flags` views. False refuses it.
  virtual bool push_to_output(const delayed_buffer& packet, const media_flags& flags);

  ready_queue_handler& handler() const { return handler_; }
  packet_decoder& decoder() { return decoder_; }
  bool reader_flag() const { return reader_flag_; }

  void set_output_started(bool started) { output_started_ = started; }
  void set_first_segment(std::optional<std::uint32_t> sequence) { segments_.set_start(sequence); }
  // Logs one that is not. Always true but for the segments of a file.
  bool is_whole_segment(std::uint32_t sequence, const media_flags& flags) const;
  void note_end_of_file(const media_flags& flags);
  void report_first_ready();
  // Holds the decoded record back while the key is judged, or drops it. Nothing when it may go on as it would
  // without the check.
  std::optional<queue_result> hold_for_key_check(delayed_buffer& record, const media_flags& flags,
                                                 packet_decoder::result& decoded);
  // Judges the key by the packets that came when no more are to be waited for: the first judged has waited too long,
  // or the content has ended. The error when the key does not fit.
  data_error settle_key_check(bool at_end = false);
  // False while the output refuses them.
  bool release_held();
  // Tells the owner when it differs from that of the frame before. Reader's thread.
  void report_stream_index(std::uint32_t stream_index);
  // Without a buffer when the packet has no whole flag area.
  output_frame frame_of(buffer_ptr packet, flag_form form) const;

 private:
  queue_result queue_delivery(const delivery& delivered, flag_form form);
  bool delays() const;
  std::int64_t due_time(const delivery& delivered) const;
  void delay(delayed_buffer record);
  data_error release_due();
  void drop_delayed();
  // A record of the delay line keeps its decoded packet, so that a refused one is not decoded twice.
  queue_result queue_decoded(delayed_buffer& record, bool in_delay_line);
  // Drops what is held for a key that does not fit, and gives the error.
  data_error fail_key_check();
  void note_sequence(std::uint32_t sequence);

  ready_queue_handler& handler_;
  const latency_mode mode_;
  const bool progressive_output_;
  const bool reader_flag_;
  packet_decoder decoder_;
  frames_queue frames_;

  record_ring delayed_;
  std::int64_t max_lateness_ticks_;
  bool front_refused_ = false;

  const bool checks_key_;
  const bool file_segments_;  // Never expanded.
  segment_shape segments_;
  key_check key_check_;
  record_ring held_;  // Decoded, in their order, while the key is judged; or refused by the output since.

  std::optional<std::uint32_t> latest_sequence_;
  std::optional<std::uint32_t> last_packet_sequence_;
  bool first_ready_reported_ = false;
  std::atomic<bool> output_started_ = false;
  std::atomic<bool> end_of_file_seen_ = false;
  std::atomic<std::uint64_t> late_drops_ = 0;

  std::uint32_t stream_index_ = 0;  // The reader's.
};

}  // namespace ulvo
