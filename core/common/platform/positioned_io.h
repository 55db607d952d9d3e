// Reads and writes at a given place in a file, in one system call. They go past the stream's own buffer and position,
// so do not mix them with fread and fwrite.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace ulvo::platform {

// Both are false unless every byte was transferred.
bool write_at(std::FILE* file, std::uint64_t position, std::span<const std::uint8_t> bytes);
bool read_at(std::FILE* file, std::uint64_t position, std::span<std::uint8_t> bytes);

}  // namespace ulvo::platform
