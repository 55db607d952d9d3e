#include "platform/file_copy.h"

#include <windows.h>

namespace ulvo::platform {

bool copy_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  constexpr BOOL fail_if_exists = FALSE;
  return CopyFileW(source.c_str(), destination.c_str(), fail_if_exists) != 0;
}

}  // namespace ulvo::platform
