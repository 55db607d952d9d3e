// What the module uses of the player's development interface 4.0.4 (April to July 2019), for which no headers are
// packaged. Later 4.0 builds have another interface and will not load a module made with this one.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The two flags are padded to a whole pointer, so this takes the room of three pointers, 24 bytes
// at 64 bits, and psz_name follows at that offset.
struct vlc_object_t {
  void* player_pointers[2];
  bool player_flags[2];
};

// The player and the module share this memory, so order and types are the contract. The player_
// members are there to keep the later ones in place.
struct stream_t {
  vlc_object_t obj;
  char* psz_name;
  char* psz_url;
  const char* psz_location;
  char* psz_filepath;
  // Padded to a pointer's size: at 64 bits it lies at 56, the three pointers run from 64 to 88,
  // and pf_read starts there.
  bool player_flag;
  void* player_pointers[3];
  ssize_t (*pf_read)(stream_t*, void* buffer, std::size_t size);
  void* (*pf_block)(stream_t*, bool* end);
  void (*player_functions[2])();
  int (*pf_seek)(stream_t*, std::uint64_t position);
  int (*pf_control)(stream_t*, int query, va_list arguments);
  void* p_sys;
};

// The offsets are 24, 40, 88, 96, 120, 128 and 136 at 64 bits, and half of that at 32.
static_assert(offsetof(stream_t, psz_name) == 3 * sizeof(void*));
static_assert(offsetof(stream_t, psz_location) == 5 * sizeof(void*));
static_assert(offsetof(stream_t, pf_read) == 11 * sizeof(void*));
static_assert(offsetof(stream_t, pf_block) == 12 * sizeof(void*));
static_assert(offsetof(stream_t, pf_seek) == 15 * sizeof(void*));
static_assert(offsetof(stream_t, pf_control) == 16 * sizeof(void*));
static_assert(offsetof(stream_t, p_sys) == 17 * sizeof(void*));

// Nothing in the value tells which member is set; that follows from the type the variable was
// asked for with.
union vlc_value_t {
  std::int64_t i_int;
  bool b_bool;
  char* psz_string;
};

enum { VLC_SUCCESS = 0, VLC_EGENERIC = -1 };
enum { VLC_MSG_INFO = 0, VLC_MSG_ERR = 1, VLC_MSG_WARN = 2, VLC_MSG_DBG = 3 };
// VLC_VAR_DOINHERIT is a bit to be combined with a type: a string that inherits is 0x8040.
enum { VLC_VAR_BOOL = 0x20, VLC_VAR_INTEGER = 0x30, VLC_VAR_STRING = 0x40, VLC_VAR_DOINHERIT = 0x8000 };

// The query decides which arguments pf_control must take from its va_list, and with what types.
enum {
  STREAM_CAN_SEEK = 0,
  STREAM_CAN_FASTSEEK = 1,
  STREAM_CAN_PAUSE = 2,
  STREAM_CAN_CONTROL_PACE = 3,
  STREAM_GET_SIZE = 6,
  STREAM_GET_PTS_DELAY = 0x101,
  STREAM_SET_PAUSE_STATE = 0x200,
  STREAM_SET_SEEKPOINT = 0x202,
};

// The property decides which further arguments vlc_set_cb reads, so their types must match
// exactly.
enum {
  VLC_MODULE_CREATE = 0,
  VLC_CONFIG_CREATE = 1,
  VLC_MODULE_SHORTCUT = 0x101,
  VLC_MODULE_CAPABILITY = 0x102,
  VLC_MODULE_SCORE = 0x103,
  VLC_MODULE_CB_OPEN = 0x104,
  VLC_MODULE_CB_CLOSE = 0x105,
  VLC_MODULE_NAME = 0x107,
  VLC_MODULE_SHORTNAME = 0x108,
  VLC_MODULE_DESCRIPTION = 0x109,
  VLC_MODULE_HELP = 0x10A,
  VLC_CONFIG_NAME = 0x1000,
  VLC_CONFIG_VALUE = 0x1001,
  VLC_CONFIG_ADVANCED = 0x1003,  // Obsolete in this interface, and never sent.
  VLC_CONFIG_DESC = 0x100C,
};

enum {
  CONFIG_CATEGORY = 0x06,
  CONFIG_SUBCATEGORY = 0x07,
  CONFIG_ITEM_INTEGER = 0x40,
  CONFIG_ITEM_BOOL = 0x60,
  CONFIG_ITEM_PASSWORD = 0x81,
};

enum { CAT_INPUT = 4, SUBCAT_INPUT_ACCESS = 402 };

extern "C" {

using vlc_set_cb = int (*)(void* opaque, void* target, int property, ...);

int var_Create(vlc_object_t* object, const char* name, int type);
int var_GetChecked(vlc_object_t* object, const char* name, int type, vlc_value_t* value);
void var_Destroy(vlc_object_t* object, const char* name);
bool vlc_killed();
// The arguments after the format are read as it directs, as with printf.
void vlc_object_Log(vlc_object_t* object, int priority, const char* module, const char* file, unsigned line,
                    const char* function, const char* format, ...);
}
