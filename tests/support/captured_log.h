// While one of these lives, the library's log goes into it. Afterwards the log is off.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log/log_config.h"

namespace ulvo::testing {

class captured_log {
 public:
  explicit captured_log(log_level level = log_level::debug) { log_set_callback_and_levels(level, collect, this); }
  ~captured_log() {
    log_off();
    log_clear_destinations();
  }
  captured_log(const captured_log&) = delete;
  captured_log& operator=(const captured_log&) = delete;

  // One for each call of the callback.
  std::vector<std::string> records() const {
    const std::lock_guard lock(mutex_);
    return records_;
  }

  std::ptrdiff_t count(std::string_view text) const {
    const std::lock_guard lock(mutex_);
    return std::ranges::count_if(records_, [&](const std::string& record) { return record.find(text) != record.npos; });
  }
  bool contains(std::string_view text) const { return count(text) > 0; }

 private:
  static void collect(void* context, int /*level*/, const char* text) {
    auto& self = *static_cast<captured_log*>(context);
    const std::lock_guard lock(self.mutex_);
    self.records_.emplace_back(text);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> records_;
};

}  // namespace ulvo::testing
