// Log statements:
//
//   ULVO_LOG_ERROR(log_module::general) << "lost " << count << " packets";
//
// A statement that is off costs one load and one comparison, and evaluates none of its arguments.
#pragma once

#include <sstream>

#include "foundation/code_layout.h"
#include "foundation/log/log_level.h"

namespace ulvo {

// One record. It collects text and goes out as one whole line when it ends. Made only where a statement is on,
// which is rare on the packet path: what the statement writes lies apart from the code around it.
class LogWriter {
 public:
  ULVO_RARELY_RUN LogWriter(log_level level, log_module module);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  std::ostream& stream() { return text_; }

 private:
  log_level level_;
  log_module module_;
  std::ostringstream text_;
};

// Gives both arms of the conditional in ULVO_LOG the type void; & binds more loosely than <<.
struct log_statement_end {
  void operator&(const std::ostream& /*record*/) const {}
};

}  // namespace ulvo

#define ULVO_LOG(level, module) \
  !::ulvo::log_enabled(level, module) ? void() : ::ulvo::log_statement_end() & ::ulvo::LogWriter(level, module).stream()

#define ULVO_LOG_DEBUG(module) ULVO_LOG(::ulvo::log_level::debug, module)
#define ULVO_LOG_INFO(module) ULVO_LOG(::ulvo::log_level::info, module)
#define ULVO_LOG_WARNING(module) ULVO_LOG(::ulvo::log_level::warning, module)
#define ULVO_LOG_ERROR(module) ULVO_LOG(::ulvo::log_level::error, module)
#define ULVO_LOG_FATAL(module) ULVO_LOG(::ulvo::log_level::fatal, module)
#define ULVO_LOG_NOTICE(module) ULVO_LOG(::ulvo::log_level::notice, module)
