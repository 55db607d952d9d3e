/*
 * Holds the links as an immutable list that each change replaces whole, next to a history of
 * connected and disconnected time by remote. Adding and removing copy the list, store the copy and
 * then edit the history, so a reader may briefly see a list that the history does not match yet.
 * Load and store are separate steps: two overlapping changes would lose one of them.
 */
#include "sources/push/bonded_link_set.h"

#include <algorithm>
#include <utility>

#include "sources/push/bonded_link.h"

namespace ulvo {
namespace {

using namespace std::chrono;

sys_seconds wall_clock() { return floor<seconds>(system_clock::now()); }

// Begins a new spell and returns the length of the one that ends. The wall clock may have been set back.
std::uint64_t end_spell_ms(bonded_link_status& status) {
  const sys_seconds now = wall_clock();
  // From 100 s to 107 s this gives 7000 and the next spell starts at 107 s. A negative length
  // would become huge as an unsigned number, hence the clamp to zero.
  const milliseconds length = now - std::exchange(status.last_change, now);
  return static_cast<std::uint64_t>(std::max(length, milliseconds::zero()).count());
}

}  // namespace

bonded_link_set::link_ptr bonded_link_set::find(const std::string& remote) const {
  const snapshot links = current();
  const auto found = std::ranges::find(links, remote, &data_source::get_remote);
  return found == links.end() ? nullptr : *found;
}

void bonded_link_set::add(const link_ptr& link) {
  const snapshot before = current();
  link_list links(before.begin(), before.end());
  links.push_back(link);
  links_.store(snapshot(std::move(links)));

  history_.edit([remote = link->get_remote()](bonding_info& history) {
    // A path seen for the first time only gets its starting time; the other fields keep their
    // defaults.
    const auto [entry, is_new] = history.try_emplace(remote, bonded_link_status{.last_change = wall_clock()});
    if (is_new) return;
    bonded_link_status& status = entry->second;
    status.disconnected_ms += end_spell_ms(status);
    ++status.connects;
    status.active = true;
  });
}

bool bonded_link_set::remove(const link_ptr& link) {
  const snapshot before = current();
  link_list links(before.begin(), before.end());
  const bool found = std::erase(links, link) != 0;
  // Stored before the search for a successor, which must not find the link that is leaving.
  links_.store(snapshot(std::move(links)));

  const std::string remote = link->get_remote();
  // A link that is replaced leaves after its successor has joined.
  const bool has_successor = find(remote) != nullptr;
  history_.edit([&](bonding_info& history) {
    const auto entry = history.find(remote);
    if (entry == history.end()) return;
    bonded_link_status& status = entry->second;
    status.connected_ms += end_spell_ms(status);
    ++status.disconnects;
    status.active = has_successor;
  });
  return found;
}

bonded_link_set::snapshot bonded_link_set::take_all() {
  snapshot taken = current();
  // A later remove() of one of these links returns false.
  links_.store(snapshot());
  return taken;
}

}  // namespace ulvo
