// Whether the processor runs AES in hardware. Without that, ChaCha20 is the faster cipher.
#pragma once

namespace ulvo {

inline bool has_aes_instructions() {
#if defined(__i386__) || defined(__x86_64__)
  return __builtin_cpu_supports("aes") != 0;
#else
  return false;
#endif
}

}  // namespace ulvo
