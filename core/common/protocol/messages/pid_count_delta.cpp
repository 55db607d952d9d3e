#include "protocol/messages/pid_count_delta.h"

#include <algorithm>

#include "protocol/encoding/record_reader.h"
#include "protocol/encoding/record_writer.h"

namespace ulvo {
namespace {

// An entry is one word: the PID in the top 13 bits, the count below.
constexpr unsigned count_bits = 19;
constexpr std::uint32_t max_count = (1U << count_bits) - 1;

}  // namespace

void pid_count_delta::layout(record_reader& in, pid_count_delta& self) {
  std::uint8_t entries = 0;
  in.fields(self.period, entries);
  for (std::uint32_t entry = 0; entries > 0 && in.fields(entry); --entries) {
    self.counts[static_cast<std::uint16_t>(entry >> count_bits)] = entry & max_count;
  }
}

void pid_count_delta::layout(record_writer& out, const pid_count_delta& self) {
  auto entries = saturated<std::uint8_t>(self.counts.size());
  out.fields(self.period, entries);
  for (auto next = self.counts.begin(); entries > 0; ++next, --entries) {
    const auto [pid, count] = *next;
    out.fields((std::uint32_t{pid} << count_bits) | std::min(count, max_count));
  }
}

}  // namespace ulvo
