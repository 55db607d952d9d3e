/*
 * Keeps the entries in a list for their order and indexes the list nodes by sequence number. Nodes
 * are spliced between the live and the spare list, which leaves the iterators held in the index
 * valid.
 */
#include "recovery/arq/request_table.h"

#include "recovery/recovery_filter_handler.h"

namespace ulvo {

bool request_table::add(const request_entry& entry) {
  if (index_.contains(entry.sequence)) return false;
  if (spare_nodes_.empty()) spare_nodes_.emplace_back();
  const iterator node = spare_nodes_.begin();
  *node = entry;
  index_.emplace(entry.sequence, node);
  entries_.splice(entries_.end(), spare_nodes_, node);
  return true;
}

std::optional<request_entry> request_table::remove(uint32_t sequence) {
  if (empty()) return std::nullopt;
  const auto found = index_.find(sequence);
  if (found == index_.end()) return std::nullopt;
  const request_entry entry = *found->second;
  erase(found->second);
  return entry;
}

request_table::iterator request_table::erase(iterator position) {
  if (observer_) observer_->remove_recovery_request(position->sequence);
  index_.erase(position->sequence);
  // Must be read before the splice, after which the node's successor is one in the spare list.
  const iterator next = std::next(position);
  spare_nodes_.splice(spare_nodes_.begin(), entries_, position);
  return next;
}

void request_table::clear() {
  while (!empty()) erase(begin());
}

}  // namespace ulvo
