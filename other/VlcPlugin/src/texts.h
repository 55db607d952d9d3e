// Texts that the module shows to the user.
#pragma once

#include <string>
#include <string_view>

#include "ulvo.h"

namespace ulvo::plugin {

const char* status_text(ulvo_status status);

// False for the failures that another attempt cannot cure.
bool is_recoverable_status(ulvo_status status);

const char* plugin_version_text();

// The address with its session password and its decryption key starred out, fit for a log.
std::string without_secrets(std::string_view address);

}  // namespace ulvo::plugin
