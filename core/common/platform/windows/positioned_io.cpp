#include "platform/positioned_io.h"

#include <io.h>
#include <windows.h>

namespace ulvo::platform {
namespace {

HANDLE handle_of(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

OVERLAPPED place_of(std::uint64_t position) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(position);
  place.OffsetHigh = static_cast<DWORD>(position >> 32);
  return place;
}

}  // namespace

bool write_at(std::FILE* file, std::uint64_t position, std::span<const std::uint8_t> bytes) {
  OVERLAPPED place = place_of(position);
  DWORD count = 0;
  return WriteFile(handle_of(file), bytes.data(), static_cast<DWORD>(bytes.size()), &count, &place) &&
         count == bytes.size();
}

bool read_at(std::FILE* file, std::uint64_t position, std::span<std::uint8_t> bytes) {
  OVERLAPPED place = place_of(position);
  DWORD count = 0;
  return ReadFile(handle_of(file), bytes.data(), static_cast<DWORD>(bytes.size()), &count, &place) &&
         count == bytes.size();
}

}  // namespace ulvo::platform
