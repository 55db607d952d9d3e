// A bound on the DTLS handshakes that a network's servers run at once. Each server holds a slot from its peer's first
// admitted hello until its handshake finishes or it goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace ulvo {

class handshake_slot {
 public:
  using counter = std::shared_ptr<std::atomic<std::size_t>>;

  // Empty when `taken` has reached `capacity`.
  [[nodiscard]] static std::optional<handshake_slot> take(const counter& taken, std::size_t capacity) {
    std::size_t before = taken->load();
    do {
      if (before >= capacity) return std::nullopt;
    } while (!taken->compare_exchange_weak(before, before + 1));
    return handshake_slot(taken);
  }

  // Holds none.
  handshake_slot() = default;
  handshake_slot(handshake_slot&& other) noexcept
      : taken_(std::move(other.taken_)), held_(other.held_.exchange(false)) {}
  handshake_slot& operator=(handshake_slot&&) = delete;
  ~handshake_slot() { release(); }

  // Any thread may call it, and more than once.
  void release() {
    if (held_.exchange(false)) --*taken_;
  }

 private:
  explicit handshake_slot(counter taken) : taken_(std::move(taken)), held_(true) {}

  counter taken_;
  std::atomic<bool> held_ = false;
};

}  // namespace ulvo
