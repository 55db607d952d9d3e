/*
 * Keeps the programs by index and publishes a separate list of them, rebuilt on each change of the
 * map or of the expected count, for readers on other threads.
 */
#include "sources/native/multiplex_table.h"

#include "protocol/messages/stream_update.h"

namespace ulvo {

void multiplex_table::expect(std::optional<std::uint32_t> count) {
  expected_ = count;
  publish();
}

multiplex_table::source_list multiplex_table::add(std::uint32_t index, std::shared_ptr<demultiplexed_source> program) {
  // Whoever still holds the program that this one replaces must not keep the parent alive through it.
  const auto replaced = find(index);
  if (replaced) replaced->stop();
  programs_[index] = program;
  publish();
  if (expected_ == any_count) return {std::move(program)};
  // With three expected, the first two additions return nothing and the third returns all. A
  // replacement returns nothing, so the owner isn't told twice.
  return replaced ? source_list{} : complete();
}

std::shared_ptr<demultiplexed_source> multiplex_table::find(std::uint32_t index) const {
  const auto found = programs_.find(index);
  return found == programs_.end() ? nullptr : found->second;
}

bool multiplex_table::take_custom_message(const custom_message_msg& message) const {
  const bool for_all = message.program_index == custom_message_msg::all_programs;
  for (const auto& [index, program] : programs_) {
    if (for_all || index == message.program_index) program->forward_custom_message(message);
  }
  // A message for one index counts as taken even if no program has that index.
  return !for_all || !programs_.empty();
}

void multiplex_table::stop_all() const {
  for (const auto& [index, program] : programs_) program->stop();
}

void multiplex_table::publish() {
  source_list listed;
  // An empty expected_ equals neither value, so a plain stream publishes an empty list.
  if (expected_ == any_count || expected_ == programs_.size()) {
    for (const auto& [index, program] : programs_) listed.push_back(program);
  }
  complete_.store(std::move(listed));
}

}  // namespace ulvo
