// The system that this build is for.
#pragma once

#include <string_view>

namespace ulvo::platform {

#ifdef _WIN32
inline constexpr std::string_view target_name = sizeof(void*) == 8 ? "Windows 64-bit" : "Windows 32-bit";
#else
inline constexpr std::string_view target_name = sizeof(void*) == 8 ? "Linux 64-bit" : "Linux 32-bit";
#endif

}  // namespace ulvo::platform
