#include "player/plugin/loader.h"

#include <dlfcn.h>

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
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library) dlclose(library);
  return library != nullptr;
}

int thread_count() { return std::ranges::distance(std::filesystem::directory_iterator("/proc/self/task")); }

}  // namespace ulvo::testing
