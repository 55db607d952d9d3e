// The two interfaces through which a session reports: to its owner, and to the client's event handler.
//
// Calls come on the client thread unless they say otherwise, and with none of the session's locks held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/buffer/buffer_ptr.h"
#include "foundation/status/data_error.h"
#include "session/source_stream_info.h"

namespace ulvo {

// A session reports connecting, connected and disconnecting; the other two are its owner's.
enum class connection_status : std::int32_t {
  disconnected = 0,
  connecting = 1,
  connected = 2,
  disconnecting = 3,
  reconnecting = 4,
};

class client_session_handler {
 public:
  virtual ~client_session_handler() = default;

  // With each description of the stream, and with (false, 0) when the stream has gone.
  virtual void on_resume_point(bool on_demand, std::int32_t duration_s) = 0;
  // May come more than once. The owner is to post a disconnect, and must not release the session from inside.
  // For a host that does not resolve it comes from inside the connect call, on the caller's thread.
  virtual void connect_failed(data_error error) = 0;
  // Once for each seek, whatever its result.
  virtual void on_seek_done() = 0;
  // Once for each change_stream.
  virtual void on_download_connected(bool ok) = 0;
};

class Corva_client_handler {
 public:
  virtual ~Corva_client_handler() = default;

  virtual void on_connection_status(connection_status status) = 0;

  virtual void on_stream_info(const source_stream_info& info, bool on_demand) = 0;
  // The duration or the length of the same stream has changed.
  virtual void on_stream_info_update(std::shared_ptr<data_source> /*source*/,
                                     const source_description& /*description*/) {}
  virtual void on_stream_info_cleared() = 0;
  // The server has named another stream to pull.
  virtual void on_stream_name(const std::string& /*host*/, const std::string& /*stream_name*/) {}

  // A migration has taken effect. For on-demand content it comes again when the reader has got there.
  virtual void on_bitrate_changed(std::int32_t stream_index, std::uint32_t bitrate, const std::string& name) = 0;
  // An adaptive switch has ended, on this bitrate.
  virtual void on_adaptive_bitrate(std::uint32_t /*bitrate*/) {}

  // Both offer a decoded packet, from its flag area on, before it is queued for the reader. True takes it instead.
  virtual bool on_raw_data(const buffer_ptr& packet, bool frame_flag, bool end_of_file, std::int32_t stream_index) = 0;
  virtual bool on_progressive_data(const buffer_ptr& /*packet*/, std::uint32_t /*sequence*/) { return false; }
  // Once for each output queue, after its first packet.
  virtual void on_first_ready() {}
  // The reader's queue was empty and no longer is.
  virtual void on_frames_available() {}

  // Values of the queue and of the source, handed on untouched.
  virtual void on_queue_notice(std::int32_t, std::int32_t, std::int32_t) {}
  virtual void on_source_status2(std::int64_t, std::int64_t, std::int64_t) {}
  virtual void on_source_status3(std::int64_t, std::int64_t, std::int64_t) {}
};

}  // namespace ulvo
