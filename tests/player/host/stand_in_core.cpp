#include "player/host/stand_in_core.h"

#include <cstdarg>
#include <cstdio>

namespace {

ulvo::testing::player_core* attached = nullptr;

void log_formatted(void* object, int priority, const char* format, va_list arguments) {
  char text[4096];
  std::vsnprintf(text, sizeof text, format, arguments);
  attached->log(object, priority, text);
}

}  // namespace

void ulvo::testing::attach_player_core(player_core* core) { attached = core; }

#pragma GCC visibility push(default)
extern "C" {

int var_Create(void* object, const char* name, int type) {
  attached->create_variable(object, name, type);
  return 0;
}

int var_GetChecked(void* object, const char* name, int type, void* value) {
  return attached->read_variable(object, name, type, value) ? 0 : -1;
}

void var_Destroy(void* object, const char* name) { attached->destroy_variable(object, name); }

bool vlc_killed() { return attached->killed(); }

void vlc_Log(void* object, int priority, const char*, const char*, unsigned, const char*, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  log_formatted(object, priority, format, arguments);
  va_end(arguments);
}

[[gnu::alias("vlc_Log")]] void vlc_object_Log(void*, int, const char*, const char*, unsigned, const char*, const char*,
                                              ...);
}
#pragma GCC visibility pop
