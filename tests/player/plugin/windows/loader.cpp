/*
 * Loads and inspects DLLs through the Windows API, counts this process's threads and reads the
 * computer's name.
 */
#include "player/plugin/loader.h"

#include <windows.h>

#include <tlhelp32.h>

#include <stdexcept>

namespace ulvo::testing {

std::vector<plugin_file> plugin_files() {
  // The test's own pointer size picks the file, as a process can load only DLLs of its own
  // bitness.
  const std::string ending = sizeof(void*) == 8 ? "_x64_plugin.dll" : "_plugin.dll";
  return {{"libaccess_ulvo31" + ending, player_interface::v3}, {"libaccess_ulvo40-dev" + ending, player_interface::v4}};
}

void* load_library(const std::string& path) {
  const HMODULE library = LoadLibraryA(path.c_str());
  if (!library) throw std::runtime_error("cannot load " + path + ": error " + std::to_string(GetLastError()));
  return library;
}

void* find_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unload_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

// This lookup adds no reference, so there is nothing to release.
bool is_loaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

int thread_count() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  // Thread32First fails unless the size is set beforehand.
  THREADENTRY32 thread{.dwSize = sizeof thread};
  int count = 0;
  for (BOOL found = Thread32First(snapshot, &thread); found; found = Thread32Next(snapshot, &thread)) {
    // The snapshot holds the threads of all processes, so only those with this process's id add 1.
    count += thread.th32OwnerProcessID == GetCurrentProcessId();
  }
  CloseHandle(snapshot);
  return count;
}

std::string computer_name_in_identifier() {
  constexpr std::size_t max_shown = 14;
  char name[256] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size))
    throw std::runtime_error("no computer name: error " + std::to_string(GetLastError()));
  // On success `size` is the length without the terminator: 14 passes, 15 gives an empty string.
  return size <= max_shown ? name : "";
}

}  // namespace ulvo::testing
