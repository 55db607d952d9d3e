// Loading a shared library and finding a function in it.
#pragma once

namespace ulvo {

// Both give null on failure.
void* load_library(const char* file_name);
void* get_library_function(void* library, const char* function_name);

bool free_library(void* library);

}  // namespace ulvo
