#include "foundation/log/log.h"

#include <exception>

#include "foundation/log/log_output.h"
#include "foundation/log/log_prefix.h"

namespace ulvo {

LogWriter::LogWriter(log_level level, log_module module) : level_(level), module_(module) {
  text_.imbue(std::locale::classic());
  write_log_prefix(text_, level);
}

LogWriter::~LogWriter() {
  try {
    text_ << '\n';
    log_output::instance().write(level_, module_, std::move(text_).str());
  } catch (const std::exception&) {
    // A line that cannot be written is lost: there is nowhere left to report that.
  }
}

}  // namespace ulvo
