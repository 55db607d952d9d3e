// A classifier gives each datagram of one member its mark by one method; see packet_marks.h.
// It is used by the member's thread, except that any thread may read its state.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "failover/packets/saved_buffer.h"

namespace ulvo {

enum class detection_state { detecting = 0, detected = 1, incompatible = 2 };

class packet_classifier {
 public:
  explicit packet_classifier(std::string component_id) : component_id_(std::move(component_id)) {}
  virtual ~packet_classifier() = default;

  virtual classification_method classifier_type() const = 0;
  detection_state state() const { return state_.load(std::memory_order_relaxed); }

  // Takes the datagrams in the order of their arrival and writes the mark where it can tell one. True when it
  // follows the stream, which it may do without giving this datagram a mark.
  virtual bool read_buffer(saved_buffer& record) = 0;
  virtual void restart_detection() { set_state(detection_state::detecting); }
  // Where each change of its state is counted, for a reader that would rather not read it again while it stands.
  void count_changes_in(std::atomic<std::uint64_t>& changes) { changes_ = &changes; }

 protected:
  const std::string& component_id() const { return component_id_; }
  // Nearly every datagram tells the state that it already has: then nothing is written.
  void set_state(detection_state state) {
    if (state_.load(std::memory_order_relaxed) == state) return;
    state_.store(state, std::memory_order_relaxed);
    if (changes_ != nullptr) changes_->fetch_add(1, std::memory_order_release);
  }

 private:
  const std::string component_id_;
  std::atomic<detection_state> state_ = detection_state::detecting;
  std::atomic<std::uint64_t>* changes_ = nullptr;
};

}  // namespace ulvo
