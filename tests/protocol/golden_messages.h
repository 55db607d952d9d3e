// Every control record beside its bytes, which were written by hand.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "wire/byte_writer.h"

namespace ulvo::testing {

struct golden_record {
  std::string name;
  byte_vector bytes;
  // Writes the record.
  std::function<std::optional<std::uint32_t>(byte_span room)> write;
  // Reads a record of the same type from a packet, and writes what it read.
  std::function<std::optional<std::uint32_t>(byte_view packet, byte_span room)> relay;
};

std::vector<golden_record> golden_records();

}  // namespace ulvo::testing
