/*
 * Appends lines to a file named after its opening time and flushes at once for urgent lines,
 * otherwise after a batch.
 */
#include "foundation/log/log_file.h"

#include <iomanip>
#include <sstream>
#include <utility>

#include "platform/clock.h"

namespace ulvo {
namespace {

constexpr int max_unflushed_lines = 10'000;
constexpr std::streamoff bytes_per_mb = std::streamoff{1024} * 1024;

std::string path_for_now(const log_file_settings& settings) {
  const std::tm now = platform::local_time(std::time(nullptr));
  std::ostringstream path;
  path << settings.directory << '/' << settings.prefix << '_' << std::put_time(&now, "%Y%m%d_%H%M%S.log");
  return std::move(path).str();
}

bool is_urgent(log_level level, log_module module) {
  // `notice` is -2 and so fails the signed comparison with `error`; it needs its own test.
  return level >= log_level::error || level == log_level::notice || log_module_level(module) == log_level::all;
}

}  // namespace

// settings_ is declared before file_, so the path is built from settings already moved into place.
log_file::log_file(log_file_settings settings)
    : settings_(std::move(settings)), file_(path_for_now(settings_), std::ios::app | std::ios::ate) {}

void log_file::write(log_level level, log_module module, std::string_view text) {
  // A disk that was full may have room again.
  file_.clear();
  file_ << text;
  if (is_urgent(level, module) || ++unflushed_lines_ >= max_unflushed_lines) flush();
}

void log_file::flush() {
  file_.flush();
  unflushed_lines_ = 0;
}

// Only a size beyond the limit counts: with 1 MB, 1048576 bytes are not yet full.
bool log_file::is_full() { return file_.tellp() > settings_.max_size_mb * bytes_per_mb; }

}  // namespace ulvo
