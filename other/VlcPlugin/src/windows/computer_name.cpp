#include <windows.h>

#include "client_id.h"

namespace ulvo::plugin {

std::string computer_name() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? name : "";
}

}  // namespace ulvo::plugin
