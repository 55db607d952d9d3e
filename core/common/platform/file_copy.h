// Copies a file over another, which std::filesystem refuses to do under MinGW.
#pragma once

#include <filesystem>

namespace ulvo::platform {

bool copy_file(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace ulvo::platform
