// The process-wide register of pools and object counters, which can sum up the memory they hold.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace ulvo {

inline constexpr std::size_t max_pool_name_length = 20;

// Every call may come from any thread.
class buffer_pool_tracker {
 public:
  struct summary_style {
    // Also show the change since the last summary of this style, and leave out counters without one.
    bool deltas = false;
    // One item per line, and all pools rather than the ten largest.
    bool multi_line = false;
  };

  // Never destroyed: a connection that is still open at exit may yet unregister its pools.
  static buffer_pool_tracker& instance();

  // `bytes_held` is called under the tracker's lock, until the pool is unregistered.
  void register_pool(const void* pool, std::string name, std::function<std::uint64_t()> bytes_held);
  void unregister_pool(const void* pool);

  // The first counter of a name stays, and must live as long as the tracker.
  void register_counter(std::string_view name, const std::atomic<std::int64_t>& counter);

  void set_tag(const std::string& key, const std::string& value);
  void erase_tag(const std::string& key);

  // Memory that the streams of an adaptive group hold outside any pool.
  void set_adaptive(const std::string& group, const std::string& name, std::uint64_t bytes);
  void erase_adaptive(const std::string& group, const std::string& name);

  // Returns the summary and writes it to the log.
  std::string log(summary_style style);

 private:
  struct pool_entry {
    std::string name;
    std::function<std::uint64_t()> bytes_held;
    std::uint64_t reported_bytes = 0;
  };
  struct counter_entry {
    const std::atomic<std::int64_t>* value;
    std::int64_t reported = 0;
  };
  struct pool_total {
    std::uint64_t bytes = 0;
    std::int64_t change = 0;
    int pools = 0;
  };
  using totals_by_name = std::map<std::string, pool_total>;

  std::string summary(summary_style style);
  totals_by_name sum_pools(bool deltas);
  std::uint64_t write_adaptive_groups(std::ostream& out) const;
  void write_counters(std::ostream& out, summary_style style);
  static void write_top_pools(std::ostream& out, const totals_by_name& totals, summary_style style);

  std::mutex mutex_;
  std::map<const void*, pool_entry> pools_;
  std::map<std::string, counter_entry> counters_;
  std::map<std::string, std::string> tags_;
  std::map<std::string, std::map<std::string, std::uint64_t>> adaptive_groups_;
};

}  // namespace ulvo
