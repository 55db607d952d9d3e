#include "ts/psi/section_history.h"

#include <algorithm>

namespace ulvo {

section_history::table_key section_history::key_of(const section_reader& header, std::uint32_t table_identity) {
  return {.identity = table_identity, .version = header.version(), .last_section_number = header.last_section_number()};
}

section_history::verdict section_history::judge(byte_view section, std::uint32_t table_identity) const {
  const section_reader header(section);
  if (table_ && *table_ != key_of(header, table_identity)) return verdict::table_changed;

  const auto known = sections_.find(header.section_number());
  if (known == sections_.end()) return verdict::additional;

  // Some multiplexers change a table without raising its version. Nor is an equal CRC enough: a sender can match
  // one at will, and a section taken for a repetition is not parsed, so its fields would go unchecked.
  return std::ranges::equal(known->second, section) ? verdict::repeated : verdict::table_changed;
}

byte_view section_history::remember(byte_view section, std::uint32_t table_identity) {
  const section_reader header(section);
  table_ = key_of(header, table_identity);
  return sections_.try_emplace(header.section_number(), section.begin(), section.end()).first->second;
}

bool section_history::all_sections_received() const {
  return table_ && sections_.rbegin()->first == table_->last_section_number &&
         sections_.size() == table_->last_section_number + 1U;
}

void section_history::reset() {
  table_.reset();
  sections_.clear();
}

}  // namespace ulvo
