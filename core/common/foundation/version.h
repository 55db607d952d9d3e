// The library's version as numbers, which peers are told, and as texts with static storage.
#pragma once

#include "platform/target.h"

namespace ulvo {

constexpr int version_major() { return 1; }
constexpr int version_minor() { return 16; }
constexpr int version_patch() { return 5; }
constexpr int version_build() { return 44584; }

constexpr const char* version_major_text() { return "1"; }
constexpr const char* version_minor_text() { return "16"; }
constexpr const char* version_patch_text() { return "5"; }
constexpr const char* version_build_text() { return "44584"; }
constexpr const char* version_api_text() { return "1.0"; }
constexpr const char* platform_text() { return platform::target_name.data(); }

// For example "1.16.5.44584 Windows 64-bit".
const char* version_full_text();

// The full text behind a tag by which it can be found in a binary.
const char* version_tagged_text();

}  // namespace ulvo
