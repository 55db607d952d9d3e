// Names for the codes by which a peer says what it is and what it runs on.
#pragma once

#include <cstdint>
#include <string>

namespace ulvo {

// Both give "Unknown" for a code that is not assigned.
std::string platform_name(std::int32_t code);
std::string application_type_name(std::int32_t code);

}  // namespace ulvo
