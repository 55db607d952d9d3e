// A first-in, first-out line of records. It never shrinks, so that a push allocates only when the line is longer than
// it has ever been.
#pragma once

#include <boost/circular_buffer.hpp>
#include <cstddef>
#include <utility>

#include "session/queue/delayed_buffer.h"

namespace ulvo {

class record_ring {
 public:
  bool empty() const { return records_.empty(); }
  std::size_t size() const { return records_.size(); }
  delayed_buffer& front() { return records_.front(); }
  const delayed_buffer& front() const { return records_.front(); }
  const delayed_buffer& back() const { return records_.back(); }
  const delayed_buffer& at(std::size_t index) const { return records_[index]; }

  void push_back(delayed_buffer record) {
    if (records_.full()) records_.set_capacity(2 * records_.capacity() + 1);
    records_.push_back(std::move(record));
  }
  // Before the record now at `index`.
  void insert(std::size_t index, delayed_buffer record) {
    if (records_.full()) records_.set_capacity(2 * records_.capacity() + 1);
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(index), std::move(record));
  }
  void pop_front(std::size_t count = 1) { records_.erase_begin(count); }
  void clear() { records_.clear(); }

 private:
  boost::circular_buffer<delayed_buffer> records_;
};

}  // namespace ulvo
