// A text that the application is given a pointer to. The pointer stays valid until a different text is kept.
#pragma once

#include <mutex>
#include <string>

namespace ulvo {

class kept_text {
 public:
  const char* keep(const std::string& text) {
    const std::lock_guard lock(mutex_);
    if (text != text_) text_ = text;
    return text_.c_str();
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

}  // namespace ulvo
