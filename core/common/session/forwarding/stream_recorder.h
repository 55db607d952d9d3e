// Records a stream to a series of files, each named after the prefix and the local time at which it was begun:
// "rec-18.12.26-14.05.ts". An existing file is never overwritten. After a failure, logged once, it records no more.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "wire/byte_reader.h"

namespace ulvo {

class stream_recorder {
 public:
  static constexpr std::uint64_t default_rotation_bytes = 1024 * 1024 * 1024;

  // The next file is begun when one has grown beyond `rotation_bytes`.
  explicit stream_recorder(std::string prefix, std::uint64_t rotation_bytes = default_rotation_bytes);
  ~stream_recorder();

  void write(byte_view bytes);

 private:
  void open_next();
  bool close();

  const std::string prefix_;
  const std::uint64_t rotation_bytes_;
  std::string path_;
  std::ofstream file_;
  std::uint64_t recorded_bytes_ = 0;
};

}  // namespace ulvo
