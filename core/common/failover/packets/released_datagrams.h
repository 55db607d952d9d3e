// What a level let go of from its members' queues in one pass as lying at or before what it had sent, in the order of
// its output: the group's last check goes on over each with a chain of datagrams that it found behind what went out,
// as it does over one that it dropped so itself. And the member's copies of filler data sent, each with the datagram
// sent that it copies: filler tells no place by its bytes, and the last check places the member by them. Used on the
// group's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "failover/packets/saved_buffer.h"
#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

// What a level let go of. Most are chains' datagrams; a member's filler data that a level let go of as its copy of a
// datagram sent also tells which datagram that was, by its member and arrival order.
struct released_datagram {
  const std::string* source = nullptr;
  std::uint64_t arrival_order = 0;
  // Of a copy of filler: its report time, and of its member's datagrams up to it, the latest that came right after a
  // loss (see saved_buffer.h).
  std::int64_t arrival_ms = 0;
  std::uint64_t last_after_loss = 0;
  // Of a copy of filler, the datagram sent that it copies; null and 0 otherwise.
  const std::string* copied_source = nullptr;
  std::uint64_t copied_order = 0;
  buffer_ptr datagram;
  // It had the very marks of the last one sent: what its member delivers next lies after that.
  bool copies_sent = false;
  // Of a copy of filler: the level let go of it by its marks, which were those of the last one sent, not by its bytes.
  bool by_marks = false;
  // How many packets of the level's output came before it.
  std::size_t after_output = 0;

  bool is_copy_of_filler() const { return copied_source != nullptr; }
};

class released_datagrams {
 public:
  // With `all` false, only what the guard may step over is noted from here on until cleared: what a member lets go
  // of once a packet of its own came in the output. No chain was open as the pass began, and one begins only where a
  // packet of its member drops, so the guard would pass over the rest. Once the output holds packets of two members,
  // all is noted again.
  void note_all(bool all) { all_ = all; }
  // What is let go of from here on came after the first `output_size` packets of the level's output.
  void at_output(std::size_t output_size) { output_size_ = output_size; }
  // A packet of that source came in the output.
  void sent_from(const std::string* source) {
    if (all_ || source == nullptr || source == sender_) return;
    if (sender_ == nullptr) {
      sender_ = source;
    } else {
      all_ = true;
    }
  }
  // Most packets of a member that did not send them leave so: the record is neither copied nor read again.
  void note(const saved_buffer& record, bool copies_sent) {
    if (record.source == nullptr || record.arrival_order == 0 || (!all_ && record.source != sender_)) return;
    released_.push_back({.source = record.source,
                         .arrival_order = record.arrival_order,
                         .datagram = record.raw_data,
                         .copies_sent = copies_sent,
                         .after_output = output_size_});
  }
  // Whatever `note_all` says: the copies place their members, not chains.
  void note_copy(released_datagram copy) {
    if (copy.source == nullptr || copy.arrival_order == 0 || copy.copied_source == nullptr || copy.copied_order == 0)
      return;
    copy.after_output = output_size_;
    released_.push_back(copy);
  }
  void clear() {
    released_.clear();
    output_size_ = 0;
    all_ = true;
    sender_ = nullptr;
  }
  void swap(released_datagrams& other) noexcept {
    released_.swap(other.released_);
    std::swap(output_size_, other.output_size_);
    std::swap(all_, other.all_);
    std::swap(sender_, other.sender_);
  }
  const std::vector<released_datagram>& all() const { return released_; }

 private:
  std::vector<released_datagram> released_;
  std::size_t output_size_ = 0;
  bool all_ = true;
  // Where not all is noted, the only source of the output's packets so far; null before the first.
  const std::string* sender_ = nullptr;
};

}  // namespace ulvo
