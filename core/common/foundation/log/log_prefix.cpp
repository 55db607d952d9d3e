/*
 * Writes what stands in front of a log line's own text: the ids and time that three process-wide
 * switches allow, then the level's tag. Each switch is an atomic of its own, so a line written
 * during a change of flags may mix old and new settings.
 */
#include "foundation/log/log_prefix.h"

#include <chrono>
#include <iomanip>
#include <sstream>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace ulvo {
namespace {

constexpr log_prefix_flags initial_flags;
// Constant initialization makes the defaults hold even for lines logged by constructors of other
// static objects.
constinit std::atomic<bool> show_process_id{initial_flags.process_id};
constinit std::atomic<bool> show_thread_id{initial_flags.thread_id};
constinit std::atomic<bool> show_date_time{initial_flags.date_time};

const char* level_tag(log_level level) {
  switch (level) {
    case log_level::debug: return "[D] ";
    case log_level::info: return "[I] ";
    case log_level::warning: return "[W] ";
    case log_level::error: return "[E] ";
    case log_level::fatal: return "[F] ";
    case log_level::notice: return "[N] ";
    default: return "[?] ";
  }
}

std::string current_time_text() {
  const auto now = std::chrono::system_clock::now();
  // Rounding down, not to the nearest, keeps the fraction between 0 and 999999: 12.345678 s gives
  // second 12 and fraction 345678.
  const auto second = std::chrono::floor<std::chrono::seconds>(now);
  const auto fraction = std::chrono::floor<std::chrono::microseconds>(now - second);
  return log_time_text(platform::local_time(std::chrono::system_clock::to_time_t(second)),
                       static_cast<std::int32_t>(fraction.count()));
}

}  // namespace

void log_set_prefix_flags(log_prefix_flags flags) {
  show_process_id = flags.process_id;
  show_thread_id = flags.thread_id;
  show_date_time = flags.date_time;
}

void write_log_prefix(std::ostream& line, log_level level) {
  if (show_process_id) line << '[' << platform::current_process_id() << "] ";
  if (show_thread_id) line << '[' << platform::current_thread_id() << "] ";
  if (show_date_time) line << '[' << current_time_text() << ']';
  line << level_tag(level);
}

std::string log_time_text(const std::tm& time, std::int32_t microseconds) {
  constexpr int tm_first_year = 1900;
  constexpr int fraction_digits = 6;
  std::ostringstream text;
  // A global locale with digit grouping could otherwise turn the year into "2,024".
  text.imbue(std::locale::classic());
  text << time.tm_year + tm_first_year << '-' << time.tm_mon + 1 << '-' << time.tm_mday << ' '
       << std::put_time(&time, "%H:%M:%S");
  // The padding keeps the fraction's value: 42000 becomes ".042000", not ".42000".
  if (microseconds != 0) text << '.' << std::setfill('0') << std::setw(fraction_digits) << microseconds;
  return std::move(text).str();
}

}  // namespace ulvo
