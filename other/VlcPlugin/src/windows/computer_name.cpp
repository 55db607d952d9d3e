#include <windows.h>

#include "client_id.h"

namespace ulvo::plugin {

// Room for 14 characters and the terminator: a longer name does not fit, and the read fails rather than cut it.
std::string computer_name() {
  constexpr DWORD name_room = 15;
  char name[name_room] = {};
  DWORD size = name_room;
  return GetComputerNameA(name, &size) ? name : "";
}

}  // namespace ulvo::plugin
