/*
 * Loads the clips of the build folder, cuts them into 188-byte packets that a callback may alter,
 * and reads and writes whole files in binary. flagged_clip goes through reshaped_clip, which gets
 * its bytes from clip and read_file, so a clip that was not built shows as an exception from
 * there.
 */
#include "support/fixtures.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "build_folder.h"

namespace ulvo::testing {

std::filesystem::path build_folder() { return ULVO_BUILD_FOLDER; }

std::filesystem::path clip_path(std::string_view name) { return build_folder() / "clips" / name; }

byte_vector clip(std::string_view name) { return read_file(clip_path(name)); }

byte_vector reshaped_clip(const packet_change& change, std::size_t count) {
  constexpr std::size_t packet_size = 188;
  const byte_vector source = clip();
  byte_vector stream;
  // The bound drops an incomplete packet at the end: 400 source bytes give two packets, and the
  // last 24 bytes are left out.
  for (std::size_t index = 0; index < count && (index + 1) * packet_size <= source.size(); ++index) {
    const auto first = source.begin() + static_cast<std::ptrdiff_t>(index * packet_size);
    // A copy of its own, which `change` may also shorten or lengthen, since the insertion below
    // goes by its new size.
    byte_vector packet(first, first + packet_size);
    if (change) change(index, packet);
    stream.insert(stream.end(), packet.begin(), packet.end());
  }
  return stream;
}

byte_vector flagged_clip(const std::function<bool(std::size_t index)>& chosen, std::size_t count) {
  constexpr std::uint8_t transport_error_flag = 0x80;
  return reshaped_clip(
      [&](std::size_t index, byte_vector& packet) {
        // The flag is the top bit of the second header byte; OR keeps the PID bits beside it, so
        // 0x41 becomes 0xC1.
        if (chosen(index)) packet[1] |= transport_error_flag;
      },
      count);
}

byte_vector read_file(const std::filesystem::path& path) {
  byte_vector bytes(std::filesystem::file_size(path));
  std::ifstream file(path, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return bytes;
}

void write_file(const std::filesystem::path& path, byte_view bytes) {
  std::ofstream file(path, std::ios::binary);
  // Without the flush, an error in writing the last buffered bytes would pass unseen in the
  // stream's destructor.
  if (!file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())).flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

temporary_folder::temporary_folder() {
  std::random_device random;
  do {
    // create_directory gives false for a folder that already exists, so a name in use leads to
    // another draw; other failures throw.
    path_ = std::filesystem::temp_directory_path() / ("ulvo-test-" + std::to_string(random()));
  } while (!std::filesystem::create_directory(path_));
}

temporary_folder::~temporary_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ulvo::testing
