#include "platform/thread.h"

#include <pthread.h>
#include <windows.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ulvo::platform {
namespace {

constexpr DWORD thread_naming_exception = 0x406D1388;

struct thread_naming_record {
  DWORD type = 0x1000;
  const char* name = nullptr;
  DWORD thread_id = 0;
  DWORD flags = 0;
};

LONG CALLBACK drop_naming_exception(EXCEPTION_POINTERS* exception) {
  const bool is_ours = exception->ExceptionRecord->ExceptionCode == thread_naming_exception;
  return is_ours ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

// Before Windows 10 only an attached debugger keeps thread names, and it learns them from an exception.
void tell_debugger_thread_name(const char* name) {
  const thread_naming_record record{.name = name, .thread_id = GetCurrentThreadId()};
  const auto words = std::bit_cast<std::array<ULONG_PTR, sizeof record / sizeof(ULONG_PTR)>>(record);
  void* handler = AddVectoredExceptionHandler(1, drop_naming_exception);
  if (handler == nullptr) return;
  RaiseException(thread_naming_exception, 0, static_cast<DWORD>(words.size()), words.data());
  RemoveVectoredExceptionHandler(handler);
}

bool set_priority(HANDLE thread, int level) {
  const bool is_valid = level == thread_priority::idle || level == thread_priority::time_critical ||
                        (level >= thread_priority::lowest && level <= thread_priority::highest);
  return is_valid && SetThreadPriority(thread, level) != 0;
}

}  // namespace

int current_thread_id() { return static_cast<int>(GetCurrentThreadId()); }

void set_current_thread_name(const char* name) {
  using describe_function = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const FARPROC describe = GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadDescription");
  if (describe == nullptr) {
    tell_debugger_thread_name(name);
    return;
  }
  std::wstring wide_name(std::strlen(name), L'\0');
  std::mbstowcs(wide_name.data(), name, wide_name.size());
  std::bit_cast<describe_function>(describe)(GetCurrentThread(), wide_name.c_str());
}

bool set_current_thread_priority(int level) { return set_priority(GetCurrentThread(), level); }

bool set_thread_priority(std::thread& thread, int level) {
  return thread.joinable() && set_priority(pthread_gethandle(thread.native_handle()), level);
}

bool set_current_thread_affinity(std::uint32_t processor_mask) {
  return SetThreadAffinityMask(GetCurrentThread(), processor_mask) != 0;
}

}  // namespace ulvo::platform
