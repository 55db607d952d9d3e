#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace ulvo {

void* load_library(const char* file_name) { return dlopen(file_name, RTLD_NOW | RTLD_LOCAL); }

// To dlsym a null handle means the whole process.
void* get_library_function(void* library, const char* function_name) {
  return library != nullptr ? dlsym(library, function_name) : nullptr;
}

bool free_library(void* library) { return library != nullptr && dlclose(library) == 0; }

}  // namespace ulvo
