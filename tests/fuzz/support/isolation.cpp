// Cuts a fuzzed connection off from the machine, so that no input can make it reach another host, and so that an input
// does the same each time. The linker's --wrap sends the library's calls here.
#include <netdb.h>
#include <openssl/bn.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "foundation/time/clock.h"

extern "C" {

int __real_socket(int domain, int type, int protocol);

// Every socket is a local one without a name: it can be set up, but nothing leaves it and nothing arrives.
int __wrap_socket(int /*domain*/, int type, int /*protocol*/) { return __real_socket(AF_UNIX, type, 0); }
int __wrap_bind(int /*socket*/, const sockaddr* /*address*/, socklen_t /*size*/) { return 0; }
int __wrap_setsockopt(int /*socket*/, int /*level*/, int /*name*/, const void* /*value*/, socklen_t /*size*/) {
  return 0;
}

int __wrap_getaddrinfo(const char* /*host*/, const char* /*service*/, const addrinfo* /*hints*/, addrinfo** /*found*/) {
  return EAI_NONAME;
}

// Without a timer descriptor Asio compares its timers with steady_clock at every poll.
int __wrap_timerfd_create(int /*clock*/, int /*flags*/) {
  errno = ENOSYS;
  return -1;
}

// With a known private key, the encrypted conversations of the corpus can be replayed.
int __wrap_BN_priv_rand_range(BIGNUM* number, const BIGNUM* /*limit*/) { return BN_set_word(number, 0x0123'4567); }

}  // extern "C"

// Stands for std::chrono::steady_clock::now, so that Asio's timers follow the manual clock.
std::chrono::steady_clock::time_point manual_steady_now() __asm__("__wrap__ZNSt6chrono3_V212steady_clock3nowEv");

std::chrono::steady_clock::time_point manual_steady_now() {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ulvo::now_ms()));
}
