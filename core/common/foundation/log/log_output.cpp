#include "foundation/log/log_output.h"

#include <cstdio>
#include <utility>

#include "foundation/version.h"
#include "platform/process.h"

namespace ulvo {

log_output& log_output::instance() {
  struct file_closer {
    log_output& output;
    ~file_closer() {
      // At exit Windows may already have ended a thread that holds the lock.
      if (const std::unique_lock lock(output.mutex_, std::try_to_lock); lock) output.close_file_locked();
    }
  };
  static log_output& output = *new log_output;
  static const file_closer at_unload{output};
  return output;
}

void log_output::install(destination next) {
  const std::lock_guard lock(mutex_);
  install_locked(std::move(next));
}

bool log_output::open_file(const log_file_settings& settings) {
  const std::lock_guard lock(mutex_);
  return open_file_locked(settings);
}

void log_output::close_file() {
  const std::lock_guard lock(mutex_);
  close_file_locked();
}

void log_output::write(log_level level, log_module module, std::string line) {
  const std::lock_guard lock(mutex_);
  if (log_module_level(module) == log_level::off) return;
  if (std::exchange(banner_due_, false)) line = std::string("Ulvo ver. ") + version_full_text() + '\n' + line;

  if (const auto* callback = std::get_if<caller_callback>(&destination_)) {
    callback->function(callback->context, static_cast<int>(level), line.c_str());
  } else if (auto* file = std::get_if<log_file>(&destination_)) {
    file->write(level, module, line);
    if (file->is_full()) roll_over(*file);
  } else if (auto* const* stream = std::get_if<std::ostream*>(&destination_)) {
    **stream << line;
  } else {
    platform::write_debugger_output(line.c_str());
    std::fputs(line.c_str(), stdout);
  }
}

void log_output::install_locked(destination next) {
  destination_ = std::move(next);
  banner_due_ = true;
}

bool log_output::open_file_locked(const log_file_settings& settings) {
  // Within one second the new file has the old one's name, and must find all its lines there.
  if (auto* current = std::get_if<log_file>(&destination_)) current->flush();
  log_file file(settings);
  if (!file.is_open()) return false;
  install_locked(std::move(file));
  return true;
}

void log_output::close_file_locked() {
  if (std::holds_alternative<log_file>(destination_)) install_locked(console{});
}

// When the new file cannot be opened the full one stays in use, and the next line tries again.
void log_output::roll_over(log_file& full) {
  // A copy, not a reference: open_file_locked replaces `full`, and with it the settings it holds.
  const log_file_settings settings = full.settings();  // NOLINT(performance-unnecessary-copy-initialization)
  if (settings.on_rotation) settings.on_rotation();
  open_file_locked(settings);
}

}  // namespace ulvo
