#include "platform/dynamic_library.h"

#include <windows.h>

namespace ulvo {

void* load_library(const char* file_name) { return LoadLibraryA(file_name); }

void* get_library_function(void* library, const char* function_name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), function_name));
}

bool free_library(void* library) { return FreeLibrary(static_cast<HMODULE>(library)) != 0; }

}  // namespace ulvo
