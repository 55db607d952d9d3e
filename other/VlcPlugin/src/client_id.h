// The name by which this player is known to senders.
#pragma once

#include <string>
#include <string_view>

namespace ulvo::plugin {

// "RERA-", the computer's name, "-" and ten random hexadecimal digits.
std::string generate_client_id(std::string_view computer);

// Made on first use, and the same for every stream of the process.
const std::string& client_guid();

// Empty if the system does not tell.
std::string computer_name();

}  // namespace ulvo::plugin
