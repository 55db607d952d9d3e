#include "protocol/messages/pull.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "protocol/encoding/message_io.h"

namespace ulvo {

void pull_source_info::shorten_identifiers() {
  pull_source_info anonymous = *this;
  anonymous.unique_id.clear();
  anonymous.ui_id.clear();

  std::array<std::uint8_t, UINT8_MAX> largest_block{};
  const auto used = write_records(largest_block, anonymous);
  if (!used) return;

  const std::size_t room = largest_block.size() - *used;
  auto [shorter, longer] = unique_id.size() < ui_id.size() ? std::tie(unique_id, ui_id) : std::tie(ui_id, unique_id);
  shorter.resize(std::min(shorter.size(), room / 2));
  longer.resize(std::min(longer.size(), room - shorter.size()));
}

}  // namespace ulvo
