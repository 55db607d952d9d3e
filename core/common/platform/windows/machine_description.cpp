#include "platform/machine_description.h"

#include "platform/windows/wmi_connection.h"

namespace ulvo::platform {
namespace {

constexpr const wchar_t* computer_query = L"SELECT * FROM Win32_ComputerSystem";

}  // namespace

std::optional<os_description> describe_os() {
  os_description os;
  const auto read_os = [&](const wmi_row& row) {
    row.read(L"Caption", os.caption);
    row.read(L"BuildNumber", os.build_number);
    row.read(L"OSArchitecture", os.architecture);
  };
  if (!wmi_connection().for_each_row(L"SELECT * FROM Win32_OperatingSystem", read_os)) return std::nullopt;
  return os;
}

std::optional<computer_description> describe_computer() {
  computer_description computer;
  const auto read_computer = [&](const wmi_row& row) {
    row.read(L"Model", computer.model);
    row.read(L"Manufacturer", computer.manufacturer);
  };
  if (!wmi_connection().for_each_row(computer_query, read_computer)) return std::nullopt;
  return computer;
}

std::optional<processor_description> describe_processor() {
  processor_description processor;
  const auto read_processor = [&](const wmi_row& row) {
    row.read(L"Manufacturer", processor.manufacturer);
    row.read(L"Name", processor.name);
    row.read(L"NumberOfCores", processor.cores);
    row.read(L"NumberOfLogicalProcessors", processor.logical_processors);
  };
  const auto read_count = [&](const wmi_row& row) { row.read(L"NumberOfProcessors", processor.processors); };
  const wmi_connection connection;
  if (!connection.for_each_row(L"SELECT * FROM Win32_Processor", read_processor) ||
      !connection.for_each_row(computer_query, read_count)) {
    return std::nullopt;
  }
  return processor;
}

std::optional<std::vector<std::string>> video_controller_names() {
  std::vector<std::string> names;
  const auto read_name = [&](const wmi_row& row) {
    if (std::string name; row.read(L"Name", name)) names.push_back(name);
  };
  if (!wmi_connection().for_each_row(L"SELECT * FROM Win32_Videocontroller ", read_name)) return std::nullopt;
  return names;
}

}  // namespace ulvo::platform
