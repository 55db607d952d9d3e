/*
 * Changes the per-module thresholds, which are atomics, and the destination, which log_output
 * guards with its lock. The combined calls set the destination first and touch the levels only
 * when that succeeded.
 */
#include "foundation/log/log_config.h"

#include "foundation/log/log_output.h"

namespace ulvo {
namespace {

void set_all_levels(log_level level) {
  // The modules change one after another, so a thread that logs meanwhile may see old and new
  // levels side by side.
  for (log_threshold& threshold : log_module_levels) threshold.level = level;
}

}  // namespace

void log_off() {
  // The levels go first: log_output::write tests them again under the lock, so a line that gets
  // the lock after close_file is dropped.
  set_all_levels(log_level::off);
  // Taking the log's lock here also waits for a line that is on its way out.
  log_output::instance().close_file();
}

void log_set_module_level(log_module module, log_level level) {
  if (is_valid(module)) log_module_levels[static_cast<std::size_t>(module)].level = level;
}

void log_clear_destinations() { log_output::instance().install(log_output::console{}); }

bool log_set_callback(log_callback callback, void* context) {
  if (callback == nullptr) return false;
  log_output::instance().install(log_output::caller_callback{.function = callback, .context = context});
  return true;
}

bool log_set_stream(std::ostream* stream) {
  if (stream == nullptr) return false;
  log_output::instance().install(stream);
  return true;
}

bool log_open_file(const log_file_settings& settings) { return log_output::instance().open_file(settings); }

void log_use_default_output(log_level level) {
  log_clear_destinations();
  set_all_levels(level);
}

bool log_set_callback_and_levels(log_level level, log_callback callback, void* context) {
  // Returning here leaves both the old destination and the old levels in force.
  if (!log_set_callback(callback, context)) return false;
  set_all_levels(level);
  return true;
}

bool log_set_all_levels_stream(log_level level, std::ostream* stream) {
  if (!log_set_stream(stream)) return false;
  set_all_levels(level);
  return true;
}

bool log_set_all_levels_file(log_level level, const std::string& directory, const std::string& prefix) {
  if (!log_open_file({.directory = directory, .prefix = prefix})) return false;
  set_all_levels(level);
  return true;
}

}  // namespace ulvo
