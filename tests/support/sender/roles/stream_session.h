// A stream on its way to one receiver, pulled or pushed, and the requests that steer it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "support/sender/media/media_flow.h"
#include "support/sender/net/control_channel.h"

namespace ulvo::testing::sending {

class stream_session {
 public:
  stream_session(sender_context& context, control_channel& channel, media_sink send);

  /// Replaces the running flow. Nothing is sent before the next `advance`.
  void start(flow_plan plan);
  void end();

  /// Null before the start and after the end.
  const media_flow* flow() const { return flow_ ? &*flow_ : nullptr; }

  /// Of the running flow.
  stream_description describe() const;

  void announce();
  void hold(bool held) { held_ = held; }

  /// Ends the media there, for another rendition to take over.
  void hand_over_at(std::uint64_t offset, bool announce_end);
  void cancel_handover();

  octets answer(const seen_message& request, std::chrono::microseconds round_trip);
  void answer_resend_request(octet_view request, const media_sink& send);
  void advance();

 private:
  octets answer_keep_alive(const seen_message& request, std::chrono::microseconds round_trip);
  octets seek(const seen_seek& wanted);
  octets migrate(const seen_migration& wanted);
  void set_play_rate(float rate);

  sender_context& context_;
  control_channel& channel_;
  media_sink send_;
  std::optional<media_flow> flow_;
  bool held_ = false;
  bool paused_ = false;
  bool announce_end_ = false;
};

}  // namespace ulvo::testing::sending
