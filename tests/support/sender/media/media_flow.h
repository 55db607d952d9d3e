// The media of one connection, from one starting point: paced, numbered, protected by parity and
// kept for retransmission. It owns no socket and is handed the time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "support/sender/codec/stream_messages.h"
#include "support/sender/media/pacer.h"
#include "support/sender/media/packet_history.h"
#include "support/sender/media/packetizer.h"
#include "support/sender/media/parity_encoder.h"
#include "support/sender/media/payload_cursor.h"
#include "support/sender/sender_context.h"

namespace ulvo::testing::sending {

struct media_packet {
  octet_view bytes{};
  std::optional<std::uint64_t> payload_index{};  ///< Parity has none.
  std::uint32_t attempt = 0;
};

using media_sink = std::function<void(const media_packet&)>;

class media_flow {
 public:
  using time_point = pacer::time_point;

  media_flow(sender_context& context, flow_plan plan, time_point now);

  using clock = std::function<time_point()>;

  /// Sends what is due, each payload stamped with the time that it leaves at. Returns true once, when the last payload
  /// has left.
  bool advance(const clock& now, const media_sink& send);

  /// In place of `advance`, while the flow is to wait.
  void rest() { pacer_.rest(); }

  void answer_resend_request(octet_view request, time_point now, const media_sink& send);

  void set_ssrc(std::uint32_t ssrc) { plan_.ssrc = ssrc; }
  void set_play_rate(double rate) { play_rate_ = rate; }
  void set_bitrate(std::uint64_t bitrate) { wanted_bitrate_ = bitrate; }
  void stop_at(std::optional<std::uint64_t> offset);
  void continue_with(const stream_content& content, std::uint8_t rendition_index);

  const flow_plan& plan() const { return plan_; }
  const payload_cursor& cursor() const { return cursor_; }
  bool finished() const { return finished_; }
  std::uint32_t next_sequence() const { return wrapped(first_sequence_ + cursor_.count()); }
  std::uint32_t last_sequence() const { return wrapped(first_sequence_ + cursor_.count() - 1); }
  connection_figures figures() const;

 private:
  void send_payload(time_point now, const media_sink& send);
  void send_in_halves(const packet_history::entry& entry, segment_marks marks, const media_sink& send);
  void send_parity(const media_sink& send);
  void resend(packet_history::entry& sent, time_point now, const media_sink& send);
  packet_type data_type() const;
  packet_type resend_type() const;
  std::uint32_t timestamp(time_point now) const;
  std::uint32_t wrapped(std::uint64_t sequence) const;
  std::uint64_t bitrate() const;

  const sender_media& media_;
  sender_record& record_;
  flow_plan plan_;
  time_point started_;
  std::uint64_t first_sequence_;
  payload_cursor cursor_;
  sender_payload payload_;
  octets half_packet_;
  packetizer packetizer_;
  std::optional<parity_encoder> parity_;
  packet_history history_;
  pacer pacer_;
  double play_rate_ = 1;
  std::uint64_t wanted_bitrate_ = 0;
  std::uint64_t bytes_sent_ = 0;
  bool finished_ = false;
};

}  // namespace ulvo::testing::sending
