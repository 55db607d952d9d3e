// The player as the module sees it. Everything that differs between the player's interfaces 3.0 and 4.0 is here;
// ULVO_VLC_INTERFACE selects one.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#if ULVO_VLC_INTERFACE == 4

#include "vlc_interface_4.h"

#define ULVO_VLC_SYMBOL(name) name##__4_0_4
#define ULVO_VLC_LOG vlc_object_Log

namespace ulvo::host {

inline constexpr bool has_advanced_options = false;
inline constexpr bool logs_byte_seeks = false;

inline vlc_object_t* object_of(stream_t* stream) { return &stream->obj; }
inline vlc_object_t* parent_of(stream_t* stream) { return object_of(stream); }

}  // namespace ulvo::host

#else

#include <vlc_common.h>  // The other headers of the player need it first.

#include <vlc_interrupt.h>
#include <vlc_plugin.h>
#include <vlc_stream.h>

#define ULVO_VLC_SYMBOL(name) name##__3_0_0f
#define ULVO_VLC_LOG vlc_Log

namespace ulvo::host {

inline constexpr bool has_advanced_options = true;
inline constexpr bool logs_byte_seeks = true;

inline vlc_object_t* object_of(stream_t* stream) { return VLC_OBJECT(stream); }
inline vlc_object_t* parent_of(stream_t* stream) { return stream->obj.parent; }

}  // namespace ulvo::host

#endif

// One line in the player's log: (object, priority, format, arguments...).
#define PLAYER_LOG(object, priority, ...) PLAYER_LOG_FROM(__func__, object, priority, __VA_ARGS__)
#define PLAYER_LOG_FROM(function, object, priority, ...) \
  ULVO_VLC_LOG(object, priority, ulvo::host::module_name, __FILE__, __LINE__, function, __VA_ARGS__)

namespace ulvo::host {

inline constexpr char module_name[] = "Ulvo Access";

// An option's value as the player has it for this stream; all zero if it cannot be read. The brackets keep the
// player's macros of the same names out of the calls.
inline vlc_value_t read_option(stream_t* stream, const char* name, int type) {
  vlc_value_t value{};
  if ((var_Create)(object_of(stream), name, type | VLC_VAR_DOINHERIT) != VLC_SUCCESS) return {};
  const bool found = (var_GetChecked)(object_of(stream), name, type, &value) == VLC_SUCCESS;
  (var_Destroy)(object_of(stream), name);
  return found ? value : vlc_value_t{};
}

inline std::int64_t integer_option(stream_t* stream, const char* name) {
  return read_option(stream, name, VLC_VAR_INTEGER).i_int;
}

inline bool flag_option(stream_t* stream, const char* name) { return read_option(stream, name, VLC_VAR_BOOL).b_bool; }

inline std::string text_option(stream_t* stream, const char* name) {
  const std::unique_ptr<char, void (*)(void*)> text(read_option(stream, name, VLC_VAR_STRING).psz_string, std::free);
  return text ? text.get() : "";
}

}  // namespace ulvo::host
