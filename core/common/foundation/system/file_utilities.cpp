/*
 * Wraps file system operations so that errors come back as false, and checks names and paths
 * purely as text, without looking at the disk.
 */
#include "foundation/system/file_utilities.h"

#include <algorithm>

#include "foundation/text/strings.h"
#include "platform/file_copy.h"

namespace ulvo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view forbidden_in_paths = "\"*:<>?|";
constexpr std::string_view separators = "/\\";
constexpr std::string_view parent = "..";
constexpr unsigned char first_non_ascii = 0x80;

// Appends to `paths` without clearing it. After an error it returns false, but the entries found
// so far stay.
bool list_paths(const fs::path& directory, std::vector<fs::path>& paths) {
  std::error_code error;
  for (fs::directory_iterator entry(directory, error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    paths.push_back(entry->path());
  }
  return !error;
}

bool is_within(const fs::path& path, const fs::path& directory) {
  std::error_code error;
  // /a/b/c seen from /a/b gives "c", and /a/d gives "../d". The directory itself gives "." and
  // counts as within; an empty route, also the result of an error, does not.
  const fs::path route = fs::relative(path, directory, error);
  return !route.empty() && *route.begin() != parent;
}

bool is_device_name(std::string_view base) {
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  const bool is_port = base.starts_with("COM") || base.starts_with("LPT");
  // COM1 to COM9 match, COM0 and COM10 do not.
  return is_port && base.size() == 4 && base.back() >= '1' && base.back() <= '9';
}

bool allowed_in_path(char character) {
  // Where char is signed, UTF-8 bytes from 0x80 up would be negative without the cast and fail the
  // comparison with a space.
  return static_cast<unsigned char>(character) >= ' ' && !contains(forbidden_in_paths, character);
}

bool allowed_in_name(char character) {
  return allowed_in_path(character) && static_cast<unsigned char>(character) < first_non_ascii &&
         !contains(separators, character);
}

}  // namespace

bool copy_file_overwriting(const fs::path& source, const fs::path& destination) {
  return platform::copy_file(source, destination);
}

// Lists the source before creating the destination, so an unreadable source leaves no empty
// directory behind. A failed entry makes the result false but does not stop the others, and what
// was copied stays.
bool copy_directory_tree(const fs::path& source, const fs::path& destination) {
  std::vector<fs::path> entries;
  // A copy into the source itself would go on copying its own result.
  if (is_within(destination, source) || !list_paths(source, entries) || !create_directory_tree(destination))
    return false;
  bool complete = true;
  for (const fs::path& entry : entries) {
    std::error_code error;
    // is_directory follows symbolic links, so a link to a directory is copied as a tree.
    const auto copy = fs::is_directory(entry, error) ? copy_directory_tree : copy_file_overwriting;
    if (!copy(entry, destination / entry.filename())) complete = false;
  }
  return complete;
}

bool list_directory_entries(const fs::path& directory, std::vector<std::string>& entries) {
  std::vector<fs::path> paths;
  const bool complete = list_paths(directory, paths);
  for (const fs::path& path : paths) entries.push_back(path.string());
  return complete;
}

bool remove_file_path(const fs::path& path) {
  std::error_code error;
  // A path that does not exist is no error, so removing it succeeds; a directory that is not empty
  // fails.
  fs::remove(path, error);
  return !error;
}

bool remove_tree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  return !error;
}

bool create_directory_tree(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return !error;
}

bool is_valid_file_name(std::string_view name) {
  name = trimmed(name);
  // The device check leaves out the last extension, so "NUL.txt" is refused like "NUL".
  return !name.empty() && name != parent && !is_device_name(name.substr(0, name.rfind('.'))) &&
         std::ranges::all_of(name, allowed_in_name);
}

bool is_valid_path(std::string_view path) {
  path = trimmed(path);
  // "a..b" passes, while "a/../b" and also "a../b" are refused.
  const bool climbs = path == parent || contains(path, "../") || contains(path, "/..") || contains(path, "..\\") ||
                      contains(path, "\\..");
  return !path.empty() && !climbs && std::ranges::all_of(path, allowed_in_path);
}

}  // namespace ulvo
