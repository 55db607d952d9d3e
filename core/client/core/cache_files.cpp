/*
 * Keeps weak references to the opened files, so that a name still in use yields the same file
 * instead of emptying it.
 */
#include "client/core/cache_files.h"

#include <system_error>

namespace ulvo {

std::shared_ptr<std::FILE> cache_files::open(const std::string& name) {
  const std::lock_guard lock(mutex_);
  std::erase_if(opened_, [](const auto& entry) { return entry.second.expired(); });

  std::error_code no_such_file;
  const std::filesystem::path path = std::filesystem::absolute(name, no_such_file);
  for (const auto& [other_path, other] : opened_) {
    std::shared_ptr<std::FILE> in_use = other.lock();
    // Compares the files themselves, so two spellings of one path match; a file that does not
    // exist matches none.
    if (in_use && std::filesystem::equivalent(path, other_path, no_such_file)) return in_use;
  }

  std::FILE* const file = std::fopen(name.c_str(), "w+b");
  if (file == nullptr) return nullptr;
  std::shared_ptr<std::FILE> made(file, [](std::FILE* open_file) { std::fclose(open_file); });
  opened_[path] = made;
  return made;
}

}  // namespace ulvo
