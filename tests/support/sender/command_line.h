// The options of the program ulvo_test_sender.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/sender/sender_settings.h"

namespace ulvo::testing::sending {

struct program_options {
  std::vector<std::string> files{};
  sender_stream stream{};  ///< For each of the files.
  sender_settings sender{};
  link_conditions link{};
  std::optional<sender_address> relay_target{};
  std::optional<std::chrono::duration<double>> duration{};
  bool once = false;
  bool help = false;
};

/// Throws on an option that is unknown or has an unusable value.
program_options parse_command_line(const std::vector<std::string>& arguments);

std::string usage();

}  // namespace ulvo::testing::sending
