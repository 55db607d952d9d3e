// Waiting for something that another thread or process does.
#pragma once

#include <chrono>
#include <thread>

namespace ulvo::testing {

// Long enough for a busy machine. A test that passes never waits it out.
inline constexpr std::chrono::seconds patience{30};

// False if the condition did not come true in time.
[[nodiscard]] bool wait_until(auto condition, std::chrono::milliseconds limit = patience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace ulvo::testing
