// Files for tests: the clips that the build makes with ffmpeg, and a folder to write in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "support/bytes.h"

namespace ulvo::testing {

// Where the programs and plug-ins of this build are.
std::filesystem::path build_folder();

// "short.ts" (2 s) and "long.ts" (20 s) hold H.264 and AAC at a constant 2 Mbit/s; CMakeLists.txt lists them all.
std::filesystem::path clip_path(std::string_view name = "short.ts");
byte_vector clip(std::string_view name = "short.ts");

// The first `count` packets of "short.ts", each changed by `change` if given: streams in shapes that ffmpeg does not
// write, with other packet sizes or the error flag set.
using packet_change = std::function<void(std::size_t index, byte_vector& packet)>;
byte_vector reshaped_clip(const packet_change& change = {}, std::size_t count = SIZE_MAX);
// Sets the error flag of the chosen packets.
byte_vector flagged_clip(const std::function<bool(std::size_t index)>& chosen, std::size_t count = SIZE_MAX);

// These throw when they fail.
byte_vector read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, byte_view bytes);

// A new, empty folder that is removed with all it holds.
class temporary_folder {
 public:
  temporary_folder();
  ~temporary_folder();
  temporary_folder(const temporary_folder&) = delete;
  temporary_folder& operator=(const temporary_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace ulvo::testing
