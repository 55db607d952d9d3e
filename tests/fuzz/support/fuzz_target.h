// What every fuzz target defines, and the checks that it can add to those of the sanitizers.
#pragma once

#include <string_view>

#include "wire/byte_reader.h"

namespace ulvo::fuzz {

// Runs one input. Nothing may be left over for the next.
void run(byte_view input);

// Ends the run as a finding unless `holds`.
void require(bool holds, std::string_view rule);

// A finding unless all of the bytes may be read.
void touch(byte_view bytes);

inline std::string_view as_text(byte_view bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

}  // namespace ulvo::fuzz
