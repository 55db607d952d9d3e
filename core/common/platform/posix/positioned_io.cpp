/*
 * Uses pread and pwrite, which leave the descriptor's offset alone. A short transfer is not
 * resumed but reported as false, and cmp_equal keeps a result of -1 from matching a huge unsigned
 * size.
 */
#include "platform/positioned_io.h"

#include <unistd.h>

#include <utility>

namespace ulvo::platform {

bool write_at(std::FILE* file, std::uint64_t position, std::span<const std::uint8_t> bytes) {
  return std::cmp_equal(pwrite(fileno(file), bytes.data(), bytes.size(), static_cast<off_t>(position)), bytes.size());
}

bool read_at(std::FILE* file, std::uint64_t position, std::span<std::uint8_t> bytes) {
  return std::cmp_equal(pread(fileno(file), bytes.data(), bytes.size(), static_cast<off_t>(position)), bytes.size());
}

}  // namespace ulvo::platform
