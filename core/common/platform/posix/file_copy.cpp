/*
 * Replaces an existing destination and reports a file system error as false, not as an exception.
 */
#include "platform/file_copy.h"

namespace ulvo::platform {

bool copy_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  std::error_code error;
  return std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing, error);
}

}  // namespace ulvo::platform
