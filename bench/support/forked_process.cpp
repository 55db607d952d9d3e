/*
 * Forks a child that runs one function and exits, while the parent polls a condition until it
 * holds, the child ends or the time runs out. Memory from map_shared_memory() must be mapped
 * before the fork for both sides to see the same pages.
 */
#include "support/forked_process.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace ulvo::bench {
namespace {

constexpr std::chrono::milliseconds poll_period{10};

[[noreturn]] void run_and_exit(const std::function<void()>& work) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  try {
    work();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::_Exit(EXIT_FAILURE);
  }
  // _Exit skips the exit handlers and stream buffers copied from the parent, which could otherwise
  // run or be written twice.
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace

forked_process::forked_process(const std::function<void()>& work) : id_(fork()) {
  // A constructor that throws runs no destructor, so kill() is not called with -1, which would
  // signal every process it may reach.
  if (id_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (id_ == 0) run_and_exit(work);
}

forked_process::~forked_process() {
  kill(id_, SIGKILL);
  waitpid(id_, nullptr, 0);
}

void forked_process::wait_until(const std::function<bool()>& condition, std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;; std::this_thread::sleep_for(poll_period)) {
    // Sampled before the condition, so that a child that finishes its work and exits between the
    // two checks still counts as done.
    const bool ended = has_ended();
    if (condition()) return;
    if (ended) throw std::runtime_error("a process ended before its work was done");
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("a process took too long");
  }
}

// The process is left to the destructor to collect, so that its number cannot pass to another one.
bool forked_process::has_ended() const {
  siginfo_t state{};
  return waitid(P_PID, static_cast<id_t>(id_), &state, WEXITED | WNOHANG | WNOWAIT) != 0 || state.si_pid != 0;
}

void sleep_until_killed() {
  // pause() returns after a handled signal, hence the loop.
  for (;;) pause();
}

void* map_shared_memory(std::size_t size) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
  return memory;
}

void unmap_shared_memory(void* memory, std::size_t size) { munmap(memory, size); }

}  // namespace ulvo::bench
