#include <unistd.h>

#include <climits>

#include "client_id.h"

namespace ulvo::plugin {

std::string computer_name() {
  char name[HOST_NAME_MAX + 1] = {};
  return gethostname(name, sizeof name) == 0 ? name : "";
}

}  // namespace ulvo::plugin
