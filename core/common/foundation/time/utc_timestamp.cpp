/*
 * Parses a time stamp from a stream, field by field and in order. Errors stay in the stream's
 * state, so one test at the end covers them all.
 */
#include "foundation/time/utc_timestamp.h"

#include <sstream>
#include <string>

namespace ulvo {
namespace {

constexpr int last_year = 3000;

// A number out of range or a wrong terminator fails the stream, and with it every later field.
int read_field(std::istream& in, int lowest, int highest, char terminator) {
  int value = 0;
  char following = 0;
  in >> value >> following;
  if (value < lowest || value > highest || following != terminator) in.setstate(std::ios::failbit);
  // After a failure the lowest value stands in, so the chrono types are still built from numbers
  // in range.
  return in ? value : lowest;
}

}  // namespace

std::optional<utc_time> parse_utc_timestamp(std::string_view text) {
  std::istringstream in{std::string(text)};
  // A global locale could otherwise bring its own digit grouping into the numbers.
  in.imbue(std::locale::classic());
  const std::chrono::year year(read_field(in, 1, last_year, '-'));
  const std::chrono::month month(static_cast<unsigned>(read_field(in, 1, 12, '-')));
  const std::chrono::day day(static_cast<unsigned>(read_field(in, 1, 31, 'T')));
  const std::chrono::hours hours(read_field(in, 0, 23, ':'));
  const std::chrono::minutes minutes(read_field(in, 0, 59, ':'));
  const std::chrono::seconds seconds(read_field(in, 0, 59, '.'));
  const std::chrono::milliseconds milliseconds(read_field(in, 0, 999, 'Z'));

  const std::chrono::year_month_day date = year / month / day;
  // A date such as 30 February passes the range checks of the fields, and ok() rejects it.
  if (!in || !date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + hours + minutes + seconds + milliseconds;
}

}  // namespace ulvo
