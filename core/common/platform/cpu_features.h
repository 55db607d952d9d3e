// Instruction sets that the processor has and whose registers the operating system saves.
#pragma once

namespace ulvo {

#if defined(__x86_64__) || defined(__i386__)
inline bool has_avx2() { return __builtin_cpu_supports("avx2") != 0; }
inline bool has_avx512f() { return __builtin_cpu_supports("avx512f") != 0; }
#else
inline bool has_avx2() { return false; }
inline bool has_avx512f() { return false; }
#endif

}  // namespace ulvo
