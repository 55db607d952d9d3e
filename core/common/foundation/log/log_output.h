// The log's destination and the lock under which lines reach it. Used through log.h and log_config.h.
#pragma once

#include <mutex>
#include <string>
#include <variant>

#include "foundation/log/log_config.h"
#include "foundation/log/log_file.h"

namespace ulvo {

class log_output {
 public:
  struct console {};
  struct caller_callback {
    log_callback function;
    void* context;
  };
  using destination = std::variant<console, caller_callback, std::ostream*, log_file>;

  // Never destroyed: a connection that is still open at exit may go on logging.
  static log_output& instance();

  // The first line that a destination gets has the version banner in front of it.
  void install(destination next);
  bool open_file(const log_file_settings& settings);
  void close_file();

  // Drops the line when its module was switched off since the record began.
  void write(log_level level, log_module module, std::string line);

 private:
  log_output() = default;

  void install_locked(destination next);
  bool open_file_locked(const log_file_settings& settings);
  void close_file_locked();
  void roll_over(log_file& full);

  std::mutex mutex_;
  destination destination_;
  bool banner_due_ = true;
};

}  // namespace ulvo
