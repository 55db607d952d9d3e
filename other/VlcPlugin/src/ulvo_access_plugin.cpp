/*
 * Serves one network stream to the player through its open, read, seek, control and close
 * callbacks. Opening creates an access_sys in p_sys, connects, asks the library what the stream
 * can do and installs the callbacks that fit. Reads and seeks then work on that state, sharing its
 * handle and end-of-stream flag. A failed open and a close both finish in release_state, which
 * frees the state and detaches the log.
 */
#include "ulvo_access_plugin.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

#include "options.h"
#include "ulvo_impl.h"

namespace ulvo::plugin {
namespace {

using host::object_of;
using host::parent_of;

// A read returns once it has this much, so that a large offer from the player adds no delay.
constexpr std::int32_t enough_bytes = 56 * 188;
// A read that succeeds with few or no bytes does not sleep by itself, so a long run of them is
// broken up by a pause on every 500th pass.
constexpr int passes_between_pauses = 500;
constexpr std::chrono::milliseconds poll_pause{1};

// The state of one open stream, kept in its p_sys.
struct access_sys {
  // Owned here, so deleting the state also gives up the handle. Empty if initialisation failed.
  unique_handle handle;
  bool on_demand = false;
  bool seek_by_percent = false;
  bool full_frames = false;
  // Set by the read that meets the end and cleared by a successful seek.
  bool end_of_stream = false;
  std::int32_t duration_seconds = 0;
  long long length = 0;

  // A positive length is also what makes the division in AccessSeek and the size given by
  // AccessControl meaningful.
  bool can_seek() const { return on_demand && duration_seconds > 0 && length > 0; }
};

// Valid only between the allocation in Open_CPP and release_state.
access_sys& state_of(stream_t* stream) { return *static_cast<access_sys*>(stream->p_sys); }

// The handle goes first, so that its last lines still reach the player's log.
void release_state(stream_t* stream) {
  // p_sys is null if the open was refused before allocation; deleting null does nothing, so the
  // failure path needs no special case.
  delete static_cast<access_sys*>(std::exchange(stream->p_sys, nullptr));
  stop_logging_to(stream);
}

// Collects data until there is enough, the stream ends, the player is being stopped or the library
// reports an error. It returns the bytes gathered, which may be fewer than asked for.
ssize_t AccessRead(stream_t* stream, void* buffer, std::size_t size) {
  access_sys& sys = state_of(stream);
  if (sys.end_of_stream) {
    PLAYER_LOG(parent_of(stream), VLC_MSG_DBG, "Abandoning read beyound eof");
    return 0;
  }

  // The library counts in 32 bits, so a larger offer is cut to the largest std::int32_t.
  const auto room = static_cast<std::int32_t>(std::min<std::size_t>(size, std::numeric_limits<std::int32_t>::max()));
  std::int32_t got = 0;
  // 56 * 188 is 10528 bytes. An offer of 1000 is filled completely, while one of 100000 returns as
  // soon as 10528 or more have come.
  for (unsigned pass = 1; got < std::min(room, enough_bytes) && !sys.end_of_stream && !vlc_killed(); ++pass) {
    if (pass % passes_between_pauses == 0) std::this_thread::sleep_for(poll_pause);

    std::int32_t count = 0;
    std::uint8_t end = 0;
    // The whole remaining room is offered, not just what is missing to enough_bytes, so one call
    // may bring more than that.
    const ulvo_status status = ulvo_read(sys.handle.get(), static_cast<char*>(buffer) + got, room - got, &count, &end,
                                         /*discontinuity=*/nullptr, sys.full_frames, /*index=*/nullptr);
    if (status == ULVO_OK) {
      got += count;
      // Bytes that come together with the end are still returned now; the next call gives 0.
      sys.end_of_stream = end;
    } else if (status == ULVO_NOT_READY) {
      std::this_thread::sleep_for(poll_pause);
    } else {
      PLAYER_LOG(parent_of(stream), VLC_MSG_DBG, "Failed to read packet. size: %d, Error code: %d", room - got, status);
      // What earlier passes collected is valid data and is handed over despite the failure.
      return got;
    }
  }
  PLAYER_LOG(object_of(stream), VLC_MSG_DBG, "Returned %d/%d bytes to player, eof: %d", got, room, sys.end_of_stream);
  return got;
}

// Moves by percentage or by byte offset, whichever the stream information asked for.
int AccessSeek(stream_t* stream, std::uint64_t position) {
  access_sys& sys = state_of(stream);
  if (!sys.can_seek()) {
    PLAYER_LOG(parent_of(stream), VLC_MSG_DBG, "Seek not supported");
    return VLC_EGENERIC;
  }

  ulvo_status status = ULVO_OK;
  if (sys.seek_by_percent) {
    // Position 250 in a length of 1000 gives 25. The calculation is in double, and only the result
    // is narrowed to the float that the library takes.
    const double percent = static_cast<double>(position) * 100.0 / static_cast<double>(sys.length);
    status = ulvo_stream_seek(sys.handle.get(), static_cast<float>(percent));
  } else {
    if (host::logs_byte_seeks) {
      PLAYER_LOG(parent_of(stream), VLC_MSG_DBG, "Seeking to %llu", static_cast<unsigned long long>(position));
    }
    status = ulvo_stream_bytes_seek(sys.handle.get(), static_cast<std::int64_t>(position));
  }
  if (status != ULVO_OK) return VLC_EGENERIC;
  // Without this, AccessRead would keep returning 0 after a seek back from the end. A failed seek
  // leaves the flag alone.
  sys.end_of_stream = false;
  return VLC_SUCCESS;
}

// Answers the player's queries from the stored state. Each va_arg type must match what the player
// passes for that query, since the compiler cannot check it.
int AccessControl(stream_t* stream, int query, va_list arguments) {
  const access_sys& sys = state_of(stream);
  switch (query) {
    case STREAM_CAN_SEEK: *va_arg(arguments, bool*) = sys.can_seek(); break;
    case STREAM_CAN_FASTSEEK: *va_arg(arguments, bool*) = false; break;
    case STREAM_CAN_PAUSE:
    // Only an on-demand stream can wait for the player; a live one goes on arriving.
    case STREAM_CAN_CONTROL_PACE: *va_arg(arguments, bool*) = sys.on_demand; break;
    case STREAM_GET_SIZE:
      // The argument is left untouched here, so the player must go by the return value.
      if (!sys.can_seek()) return VLC_EGENERIC;
      *va_arg(arguments, std::uint64_t*) = sys.length;
      break;
    case STREAM_GET_PTS_DELAY: {
      const std::chrono::milliseconds cache(host::integer_option(stream, options::player_cache.name));
      *va_arg(arguments, std::int64_t*) = std::chrono::microseconds(cache).count();
      break;
    }
    case STREAM_SET_PAUSE_STATE: break;  // The player stops reading, and the cache holds what still comes.
    case STREAM_SET_SEEKPOINT:
      PLAYER_LOG(parent_of(stream), VLC_MSG_DBG, "Seek attempt via control routine. Pos: %d", va_arg(arguments, int));
      break;
    // Tells the player that the query is not supported.
    default: return VLC_EGENERIC;
  }
  return VLC_SUCCESS;
}

// Copies what later callbacks need from the stream information, then installs them. The state must
// be filled before can_seek() is asked.
void fill_access_struct(stream_t* stream, const ulvo_stream_info& info) {
  access_sys& sys = state_of(stream);
  sys.on_demand = info.vod;
  sys.seek_by_percent = info.seek_by_percent;
  sys.duration_seconds = info.duration;
  sys.length = info.length;
  sys.full_frames = host::flag_option(stream, options::full_frames.name);

  stream->pf_read = AccessRead;
  // Data is delivered through pf_read alone, so the block callback stays empty.
  stream->pf_block = nullptr;
  stream->pf_control = AccessControl;
  stream->pf_seek = sys.can_seek() ? AccessSeek : nullptr;

  if (sys.can_seek()) {
    PLAYER_LOG(parent_of(stream), VLC_MSG_DBG, "Seek enabled. duration= %d sec, len=%lld bytes", sys.duration_seconds,
               sys.length);
  } else {
    PLAYER_LOG(parent_of(stream), VLC_MSG_DBG, "Seek disabled. VOD:%s, len=%d sec, len=%lld bytes",
               sys.on_demand ? "TRUE" : "FALSE", sys.duration_seconds, sys.length);
  }
}

// The comparison ignores case, so "ULVO" is accepted for "ulvo". A missing name matches nothing.
bool is_shortcut(const char* access_name) {
  return access_name &&
         std::ranges::any_of(shortcuts, [&](const char* shortcut) { return strcasecmp(access_name, shortcut) == 0; });
}

// On failure the caller releases whatever this has put in p_sys.
bool Open_CPP(stream_t* stream) {
  vlc_object_t* const log = object_of(stream);
  // Cleared before the first possible return, because release_state deletes whatever it finds
  // here.
  stream->p_sys = nullptr;
  if (!is_shortcut(stream->psz_name)) return false;

  // The state takes the handle before anything is checked, so each later failure can simply return
  // false.
  stream->p_sys = new access_sys{.handle = ulvo_first_time_init(stream)};
  ulvo_handle* const handle = state_of(stream).handle.get();
  if (!handle) {
    PLAYER_LOG(log, VLC_MSG_DBG, "Failed to init ulvo");
    return false;
  }
  if (!stream->psz_location) {
    PLAYER_LOG(log, VLC_MSG_DBG, "No path provided");
    return false;
  }
  if (!ulvo_open_url(stream, handle, stream->psz_location)) {
    PLAYER_LOG(log, VLC_MSG_DBG, "Failed to open ulvo url");
    return false;
  }

  PLAYER_LOG(log, VLC_MSG_DBG, "Gathering stream information");
  ulvo_stream_info info;
  // Whether the stream can seek is known only after connecting, so this query has to follow
  // ulvo_open_url.
  if (const ulvo_status status = ulvo_query_stream_info(handle, &info); status != ULVO_OK) {
    PLAYER_LOG(log, VLC_MSG_DBG, "Failed to get stream information. Error code: %d", status);
    ulvo_disconnect(handle);
    return false;
  }
  fill_access_struct(stream, info);
  PLAYER_LOG(log, VLC_MSG_DBG, "Open_CPP complete successfully");
  return true;
}

// The player counts frames, not packets: this line is where its log shows what the network lost and what became of it.
void log_repairs(stream_t* stream, ulvo_handle* handle) {
  ulvo_connection_statistics connection{};
  ulvo_network_statistics network{};
  ulvo_error_correction_statistics correction{};
  // Without figures there is nothing to report, and closing continues.
  if (ulvo_query_statistics(handle, &connection, &network, &correction) != ULVO_OK) return;
  PLAYER_LOG(parent_of(stream), VLC_MSG_INFO,
             "Packets lost on the network: %llu; repaired by retransmission: %llu, by FEC: %llu; lost for good: %llu",
             static_cast<unsigned long long>(network.dropped),
             static_cast<unsigned long long>(correction.arq_recovered),
             static_cast<unsigned long long>(correction.fec_recovered),
             static_cast<unsigned long long>(correction.not_recovered));
}

}  // namespace

// Every way out other than success, an exception included, passes through the clean-up below.
int AccessOpen(vlc_object_t* object) {
  auto* const stream = reinterpret_cast<stream_t*>(object);
  try {
    if (Open_CPP(stream)) return VLC_SUCCESS;
  } catch (const std::exception& failure) {  // The player is C, and would not survive it.
    PLAYER_LOG(object, VLC_MSG_ERR, "%s", failure.what());
  }
  PLAYER_LOG_FROM("Open_CPP::cleaner::~cleaner", parent_of(stream), VLC_MSG_DBG,
                  "Clearing p_sys and abandoning playback");
  release_state(stream);
  return VLC_EGENERIC;
}

void AccessClose(vlc_object_t* object) {
  auto* const stream = reinterpret_cast<stream_t*>(object);
  // The order matters: the statistics are asked for while the handle is still connected, and both
  // calls need the handle that release_state destroys.
  log_repairs(stream, state_of(stream).handle.get());
  ulvo_disconnect(state_of(stream).handle.get());
  release_state(stream);
  ulvo_client_configure_logging(ULVO_LOG_LEVEL_OFF, nullptr, nullptr);
}

}  // namespace ulvo::plugin
