#include "foundation/system/system_figures.h"

#include <mutex>

#include "foundation/text/strings.h"

namespace ulvo {
namespace {

// One lock for all: two WMI queries at once would each find the process's COM security already set.
std::mutex& query_mutex() {
  static std::mutex mutex;
  return mutex;
}

template <auto Query>
auto remembered() {
  static decltype(Query()) answer;
  const std::lock_guard lock(query_mutex());
  if (!answer) answer = Query();
  return answer;
}

}  // namespace

std::optional<std::uint64_t> total_physical_memory() {
  const auto memory = remembered<platform::read_memory_status>();
  if (!memory) return std::nullopt;
  return memory->total_bytes;
}

std::optional<platform::memory_status> memory_usage() { return platform::read_memory_status(); }

double memory_load_percent() {
  const auto memory = memory_usage();
  return memory ? memory->load_percent : -1;
}

std::optional<platform::os_description> os_info() { return remembered<platform::describe_os>(); }

std::optional<platform::computer_description> computer_info() { return remembered<platform::describe_computer>(); }

std::optional<platform::processor_description> processor_info() { return remembered<platform::describe_processor>(); }

std::optional<std::string> gpu_name(std::string_view vendor) {
  const auto names = remembered<platform::video_controller_names>();
  if (!names) return std::nullopt;
  for (const std::string& name : *names) {
    if (contains(name, vendor)) return name;
  }
  return "";
}

}  // namespace ulvo
