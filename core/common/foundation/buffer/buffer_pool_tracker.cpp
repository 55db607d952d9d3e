/*
 * Sums up, on request, the memory that registered pools and adaptive groups hold, and prints it
 * with the tags and counters as one text. Registrations fill four maps behind one mutex, and a
 * summary holds that mutex from start to end while it asks the pools for their bytes. A
 * `bytes_held` function must therefore not call back into the tracker, since the mutex is not
 * recursive. Pools and counters also remember the value last reported with deltas, so such a
 * summary changes state.
 */
#include "foundation/buffer/buffer_pool_tracker.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr int bytes_per_kb = 1000;
constexpr std::uint64_t most_bytes_unlisted = 256'000;
constexpr std::size_t max_top_pools = 10;

char separator(buffer_pool_tracker::summary_style style) { return style.multi_line ? '\n' : ' '; }

}  // namespace

buffer_pool_tracker& buffer_pool_tracker::instance() {
  static buffer_pool_tracker& tracker = *new buffer_pool_tracker;
  return tracker;
}

void buffer_pool_tracker::register_pool(const void* pool, std::string name, std::function<std::uint64_t()> bytes_held) {
  const std::lock_guard lock(mutex_);
  // Registering the same address again replaces the entry, and its reported bytes start from 0.
  pools_.insert_or_assign(pool, pool_entry{.name = std::move(name), .bytes_held = std::move(bytes_held)});
}

void buffer_pool_tracker::unregister_pool(const void* pool) {
  // Waits for a summary in progress, so once this returns `bytes_held` is not called again and
  // what it refers to may go away.
  const std::lock_guard lock(mutex_);
  pools_.erase(pool);
}

void buffer_pool_tracker::register_counter(std::string_view name, const std::atomic<std::int64_t>& counter) {
  const std::lock_guard lock(mutex_);
  counters_.try_emplace(std::string(name), counter_entry{.value = &counter});
}

void buffer_pool_tracker::set_tag(const std::string& key, const std::string& value) {
  const std::lock_guard lock(mutex_);
  tags_[key] = value;
}

void buffer_pool_tracker::erase_tag(const std::string& key) {
  const std::lock_guard lock(mutex_);
  tags_.erase(key);
}

void buffer_pool_tracker::set_adaptive(const std::string& group, const std::string& name, std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  adaptive_groups_[group][name] = bytes;
}

void buffer_pool_tracker::erase_adaptive(const std::string& group, const std::string& name) {
  const std::lock_guard lock(mutex_);
  const auto found = adaptive_groups_.find(group);
  if (found == adaptive_groups_.end()) return;
  found->second.erase(name);
  // An empty group would otherwise still get its heading in the summary.
  if (found->second.empty()) adaptive_groups_.erase(found);
}

std::string buffer_pool_tracker::log(summary_style style) {
  // The tracker's lock is free again before the text goes to the log.
  std::string text = summary(style);
  ULVO_LOG_INFO(log_module::general) << "buffer_pool_tracker::log " << text;
  return text;
}

std::string buffer_pool_tracker::summary(summary_style style) {
  const std::lock_guard lock(mutex_);
  const totals_by_name totals = sum_pools(style.deltas);
  std::ostringstream out;
  for (const auto& [key, value] : tags_) out << '(' << key << ':' << value << ") ";
  std::uint64_t all_bytes = write_adaptive_groups(out);
  for (const auto& [name, total] : totals) all_bytes += total.bytes;
  out << "total_kb=" << all_bytes / bytes_per_kb << separator(style);
  write_counters(out, style);
  write_top_pools(out, totals, style);
  return std::move(out).str();
}

buffer_pool_tracker::totals_by_name buffer_pool_tracker::sum_pools(bool deltas) {
  totals_by_name totals;
  for (auto& [address, pool] : pools_) {
    const std::uint64_t bytes = pool.bytes_held();
    // Pools of the same name are added up under one entry.
    pool_total& total = totals[pool.name];
    total.bytes += bytes;
    ++total.pools;
    // The unsigned difference may wrap, and the cast turns it into a signed change: 300 bytes
    // after 500 gives -200. Without deltas the reported value stays as it was, so a plain summary
    // in between does not swallow a change.
    if (deltas) total.change += static_cast<std::int64_t>(bytes - std::exchange(pool.reported_bytes, bytes));
  }
  return totals;
}

std::uint64_t buffer_pool_tracker::write_adaptive_groups(std::ostream& out) const {
  std::uint64_t all_bytes = 0;
  for (const auto& [group, members] : adaptive_groups_) {
    out << " adaptive=" << group << ' ';
    std::uint64_t group_bytes = 0;
    for (const auto& [name, bytes] : members) {
      // A small member goes unnamed but still counts towards its group and the total.
      if (bytes > most_bytes_unlisted) out << name << '=' << bytes << ' ';
      group_bytes += bytes;
    }
    out << " grpkb=" << group_bytes / bytes_per_kb << ' ';
    all_bytes += group_bytes;
  }
  if (!adaptive_groups_.empty()) out << " adaptkb=" << all_bytes / bytes_per_kb << ' ';
  return all_bytes;
}

void buffer_pool_tracker::write_counters(std::ostream& out, summary_style style) {
  out << " objs: ";
  for (auto& [name, counter] : counters_) {
    const std::int64_t value = *counter.value;
    // The first summary with deltas compares with 0, so it shows a counter's whole value as its
    // change.
    const std::int64_t change = value - counter.reported;
    if (style.deltas && change == 0) continue;
    out << name << '=' << value;
    if (style.deltas) {
      out << (change > 0 ? " (+" : " (") << change << ')';
      counter.reported = value;
    }
    out << separator(style);
  }
}

void buffer_pool_tracker::write_top_pools(std::ostream& out, const totals_by_name& totals, summary_style style) {
  std::vector<std::pair<std::string, pool_total>> top(totals.begin(), totals.end());
  std::ranges::sort(top, std::greater{}, [](const auto& entry) { return entry.second.bytes; });
  if (!style.multi_line) {
    // Small pools are dropped here from the list, not from total_kb, which summary() has already
    // written. The resize can only shorten the list, as its target is at most the current size.
    std::erase_if(top, [](const auto& entry) { return entry.second.bytes <= most_bytes_unlisted; });
    top.resize(std::min(top.size(), max_top_pools));
  }
  if (top.empty()) return;
  out << " top_pools (" << top.size() << ") :" << separator(style);
  for (const auto& [name, total] : top) {
    out << " p=" << name << " kb=" << total.bytes / bytes_per_kb << " c=" << total.pools
        << " dkb=" << total.change / bytes_per_kb << separator(style);
  }
}

}  // namespace ulvo
