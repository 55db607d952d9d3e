/*
 * Loads and inspects shared objects with dlopen, and reads the thread count and host name from the
 * system.
 */
#include "player/plugin/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace ulvo::testing {

std::vector<plugin_file> plugin_files() { return {{"libaccess_ulvo_plugin.so", player_interface::v3}}; }

void* load_library(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW);
  if (!library) throw std::runtime_error(dlerror());
  return library;
}

void* find_symbol(void* library, const char* name) { return dlsym(library, name); }

void unload_library(void* library) { dlclose(library); }

bool is_loaded(const std::string& path) {
  // RTLD_NOLOAD gives a handle only if the file is already loaded, but still adds a reference,
  // which must be given back or the file would stay loaded.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library) dlclose(library);
  return library != nullptr;
}

int thread_count() { return std::ranges::distance(std::filesystem::directory_iterator("/proc/self/task")); }

std::string computer_name_in_identifier() {
  constexpr std::size_t max_shown = 14;
  char name[256] = {};
  // The last byte stays zero, because a name cut to fit may come without a terminator.
  if (gethostname(name, sizeof name - 1) != 0) throw std::runtime_error("no host name");
  return std::string(name).substr(0, max_shown);
}

}  // namespace ulvo::testing
