// Escapes for JSON and XML. Bytes of 0x80 and above always pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace ulvo {

// Writes double quotes, backslashes and control bytes as \u00xx.
std::string json_escape(std::string_view text);

// Writes control bytes as \u00xx.
std::string escape_control_bytes(std::string_view text);
// These put a backslash in front.
std::string escape_quotes(std::string_view text);
std::string escape_backslashes(std::string_view text);

// Writes the five characters that XML reserves as entities.
std::string xml_escape(std::string_view text);

}  // namespace ulvo
