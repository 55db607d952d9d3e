// Descriptions of the operating system and the hardware. The queries are slow (WMI on Windows) and give
// nothing when the system refuses them; a property that cannot be read keeps its default.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ulvo::platform {

struct os_description {
  std::string caption;
  std::string build_number;
  std::string architecture;
};

struct computer_description {
  std::string model;
  std::string manufacturer;
};

struct processor_description {
  std::string name = "Unknown";
  std::string manufacturer = "Unknown";
  int processors = 0;
  // Of one processor.
  int cores = 0;
  int logical_processors = 0;
};

std::optional<os_description> describe_os();
std::optional<computer_description> describe_computer();
std::optional<processor_description> describe_processor();
std::optional<std::vector<std::string>> video_controller_names();

}  // namespace ulvo::platform
