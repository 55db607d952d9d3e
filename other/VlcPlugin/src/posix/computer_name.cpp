#include <unistd.h>

#include <climits>

#include "client_id.h"

namespace ulvo::plugin {
namespace {

// As many as a Windows computer name has.
constexpr std::size_t max_name_length = 14;

}  // namespace

std::string computer_name() {
  char name[HOST_NAME_MAX + 1] = {};
  return gethostname(name, sizeof name) == 0 ? std::string(name).substr(0, max_name_length) : "";
}

}  // namespace ulvo::plugin
