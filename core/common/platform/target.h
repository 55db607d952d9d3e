// The system that this build is for: its name, and the code by which peers know it.
#pragma once

#include <string_view>

namespace ulvo::platform {

#ifdef _WIN32
inline constexpr std::string_view target_name = sizeof(void*) == 8 ? "Windows 64-bit" : "Windows 32-bit";
inline constexpr int target_code = sizeof(void*) == 8 ? 2 : 1;
#else
inline constexpr std::string_view target_name = sizeof(void*) == 8 ? "Linux 64-bit" : "Linux 32-bit";
inline constexpr int target_code = sizeof(void*) == 8 ? 4 : 3;
#endif

}  // namespace ulvo::platform
