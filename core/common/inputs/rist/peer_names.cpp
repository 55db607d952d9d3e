/*
 * Turns a peer's numeric codes into display text. Platform codes try a switch of fixed names
 * first; what that leaves, and application types, are looked up in tables of assigned ranges.
 */
#include "inputs/rist/peer_names.h"

#include <algorithm>
#include <span>

namespace ulvo {
namespace {

// Both ends belong to the range.
struct code_range {
  std::int32_t first;
  std::int32_t last;
};

constexpr code_range device_models[] = {{12, 28}, {100, 151}};
constexpr code_range application_types[] = {{0, 16}, {21, 24}, {255, 255}};

// Application type 21 gives "Application type 21", while 17 falls between two ranges and gives
// "Unknown".
std::string numbered_name(const char* kind, std::span<const code_range> assigned, std::int32_t code) {
  const bool known =
      std::ranges::any_of(assigned, [code](code_range range) { return code >= range.first && code <= range.last; });
  return known ? kind + std::to_string(code) : "Unknown";
}

}  // namespace

std::string platform_name(std::int32_t code) {
  switch (code) {
    case 1: return "Windows 32bit";
    case 2: return "Windows 64bit";
    case 3: return "Linux 32bit";
    case 4: return "Linux 64bit";
    case 5: return "MAC OS X 32bit";
    case 6: return "MAC OS X 64bit";
    case 8: return "SmartOS";
    case 10: return "iPhone";
    case 11: return "Android";
    // Codes 7 and 9 are in no range either, so they end as "Unknown".
    default: return numbered_name("Device model ", device_models, code);
  }
}

std::string application_type_name(std::int32_t code) {
  return numbered_name("Application type ", application_types, code);
}

}  // namespace ulvo
