// Figures about the machine, from any thread. What cannot change is asked of the system until it has
// answered once, and remembered from then on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine_description.h"
#include "platform/machine_load.h"

namespace ulvo {

std::optional<std::uint64_t> total_physical_memory();
std::optional<platform::memory_status> memory_usage();
// 0 to 100, or -1 when unknown.
double memory_load_percent();

std::optional<platform::os_description> os_info();
std::optional<platform::computer_description> computer_info();
std::optional<platform::processor_description> processor_info();

// The first graphics adapter whose name contains `vendor`, case-sensitively; empty when there is none.
std::optional<std::string> gpu_name(std::string_view vendor);

}  // namespace ulvo
