// The outstanding retransmission requests of a filter, in the order they were made and by sequence number.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <list>
#include <optional>

namespace ulvo {

class recovery_filter_handler;

struct request_entry {
  uint32_t sequence = 0;
  uint32_t stamp = 0;                 // of the packet that revealed the loss; the deadline counts from it
  int64_t next_time = 0;              // when it may be sent next; 0 is at once
  std::optional<int64_t> first_time;  // the first request pass that saw it
  int32_t count = 0;                  // how often it has fallen due
};

class request_table {
 public:
  using iterator = std::list<request_entry>::iterator;

  // `observer`, which may be null, hears of every entry that is removed, as it may have taken the request over.
  explicit request_table(recovery_filter_handler* observer) : observer_(observer) {}

  // False, and no change, when the sequence number has an entry already.
  bool add(const request_entry& entry);
  std::optional<request_entry> remove(uint32_t sequence);
  iterator erase(iterator position);
  bool contains(uint32_t sequence) const { return index_.contains(sequence); }
  void clear();

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const std::list<request_entry>& entries() const { return entries_; }
  uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }
  bool empty() const { return entries_.empty(); }

 private:
  recovery_filter_handler* observer_;
  std::list<request_entry> entries_;
  std::list<request_entry> spare_nodes_;  // reused, so that steady loss allocates nothing
  tsl::robin_map<uint32_t, iterator> index_;
};

}  // namespace ulvo
