// One open log file, with the rules for when it is flushed and when it is full.
#pragma once

#include <fstream>
#include <string_view>

#include "foundation/log/log_config.h"

namespace ulvo {

class log_file {
 public:
  // Appends when a file of this second exists already.
  explicit log_file(log_file_settings settings);

  bool is_open() const { return file_.is_open(); }
  const log_file_settings& settings() const { return settings_; }

  void write(log_level level, log_module module, std::string_view text);
  void flush();
  bool is_full();

 private:
  log_file_settings settings_;
  std::ofstream file_;
  int unflushed_lines_ = 0;
};

}  // namespace ulvo
