// Chooses the log's thresholds and its one destination: a callback, a file, a caller's stream or, with
// none of them, the debugger and the standard output. At load every module is off. A call that fails
// changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "foundation/log/log_level.h"
#include "foundation/log/log_prefix.h"

namespace ulvo {

// Gets whole lines, on the thread that logs and under the log's lock: it must not log itself.
using log_callback = void (*)(void* context, int level, const char* text);

struct log_file_settings {
  // The file is <directory>/<prefix>_20240305_090703.log, after the local time of its opening.
  std::string directory{};
  std::string prefix{};
  // A file that has grown beyond this is followed by a new one.
  std::uint32_t max_size_mb = 1024;
  // Called before each roll-over, under the log's lock.
  std::function<void()> on_rotation{};
};

// Switches every module off and closes the log file. A callback or stream stays installed, but gets no
// line once this has returned.
void log_off();

// Ignores a module that does not exist.
void log_set_module_level(log_module module, log_level level);

// These change the destination only.
void log_clear_destinations();
bool log_set_callback(log_callback callback, void* context);
bool log_set_stream(std::ostream* stream);
bool log_open_file(const log_file_settings& settings);

// These change the destination and then the threshold of every module.
void log_use_default_output(log_level level);
bool log_set_callback_and_levels(log_level level, log_callback callback, void* context);
bool log_set_all_levels_stream(log_level level, std::ostream* stream);
bool log_set_all_levels_file(log_level level, const std::string& directory, const std::string& prefix);

}  // namespace ulvo
