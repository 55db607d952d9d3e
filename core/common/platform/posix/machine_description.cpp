/*
 * Describes the machine from uname and from the text files that Linux keeps under /etc, /proc and
 * /sys. Files of "key separator value" lines go through for_each_setting, which hands cleaned
 * pairs to a callback; files of a single value go through first_line. A missing main source gives
 * nullopt, while a missing single value leaves a default or an empty string.
 */
#include "platform/machine_description.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

namespace ulvo::platform {
namespace {

constexpr std::string_view pci_display_class = "0x03";

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string first_line(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// Strips blanks and quotes from both ends only, so `"Some Linux 1"` keeps its inner blanks. Text
// made of nothing else gives an empty string; without that test, substr would throw on npos.
std::string without_frame(const std::string& text) {
  constexpr const char* frame = " \t\"";
  const std::size_t first = text.find_first_not_of(frame);
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(frame) - first + 1);
}

// Calls visit(key, value) for each line of a file. False when it cannot be opened.
bool for_each_setting(const char* path, char separator, auto visit) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    // Only the first separator splits the line, so a value may contain more of them. Lines without
    // one are skipped.
    const std::size_t at = line.find(separator);
    if (at != std::string::npos) visit(without_frame(line.substr(0, at)), without_frame(line.substr(at + 1)));
  }
  // Reaching the end of the file does not close it, so this still tells whether it was opened.
  return file.is_open();
}

// Text that does not start with a number gives 0, which describe_processor takes as unknown.
int number_in(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

std::string pci_vendor_name(const std::string& id) {
  if (id == "0x8086") return "Intel";
  if (id == "0x10de") return "Nvidia";
  if (id == "0x1002") return "AMD";
  return id;
}

}  // namespace

std::optional<os_description> describe_os() {
  utsname kernel{};
  if (uname(&kernel) != 0) return std::nullopt;
  os_description os{.caption = kernel.sysname, .build_number = kernel.release, .architecture = kernel.machine};
  // The kernel's name stays as the caption when the file or the key is missing, so the result is
  // not checked.
  for_each_setting("/etc/os-release", '=', [&](const std::string& key, const std::string& value) {
    if (key == "PRETTY_NAME") os.caption = value;
  });
  return os;
}

std::optional<computer_description> describe_computer() {
  const std::filesystem::path firmware_table = "/sys/class/dmi/id";
  if (std::error_code error; !std::filesystem::is_directory(firmware_table, error)) return std::nullopt;
  return computer_description{.model = first_line(firmware_table / "product_name"),
                              .manufacturer = first_line(firmware_table / "sys_vendor")};
}

std::optional<processor_description> describe_processor() {
  processor_description processor;
  // The file repeats the package id for each logical processor; the set counts each package once.
  std::set<std::string> packages;
  int all_logical_processors = 0;
  const bool readable = for_each_setting("/proc/cpuinfo", ':', [&](const std::string& key, const std::string& value) {
    if (key == "processor") ++all_logical_processors;
    if (key == "physical id") packages.insert(value);
    if (key == "model name") processor.name = value;
    if (key == "vendor_id") processor.manufacturer = value;
    if (key == "cpu cores") processor.cores = number_in(value);
  });
  if (!readable) return std::nullopt;
  // Some systems list no package id. Counting at least one keeps the division below valid.
  processor.processors = std::max(static_cast<int>(packages.size()), 1);
  // With 32 "processor" entries and 2 package ids, each package gets 16.
  processor.logical_processors = all_logical_processors / processor.processors;
  if (processor.cores == 0) processor.cores = processor.logical_processors;
  return processor;
}

// The kernel knows a device by its numbers only, so a name is the vendor followed by the device id.
std::optional<std::vector<std::string>> video_controller_names() {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator device("/sys/bus/pci/devices", error);
  // The increment reports through `error` instead of throwing. A failed open or step ends the
  // loop, and the check after it then discards the partial list.
  for (; !error && device != std::filesystem::directory_iterator(); device.increment(error)) {
    // The file holds a longer number that begins with the class, so only the start is compared. An
    // unreadable file gives an empty line and is skipped.
    if (!first_line(device->path() / "class").starts_with(pci_display_class)) continue;
    // Vendor 0x8086 with device 0x1234 becomes "Intel 0x1234"; an unlisted vendor keeps its
    // number.
    names.push_back(pci_vendor_name(first_line(device->path() / "vendor")) + ' ' +
                    first_line(device->path() / "device"));
  }
  if (error) return std::nullopt;
  return names;
}

}  // namespace ulvo::platform
