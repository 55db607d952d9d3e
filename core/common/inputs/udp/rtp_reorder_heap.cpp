#include "inputs/udp/rtp_reorder_heap.h"

#include <algorithm>
#include <utility>

#include "recovery/order/wrapped_distance.h"
#include "wire/rtp_header.h"

namespace ulvo {
namespace {

constexpr std::int32_t max_capacity = 512;
constexpr std::size_t packets_before_first = 3;

bool rtp_sequence_later(const buffer_ptr& a, const buffer_ptr& b) {
  return distance16(rtp_get_seq(a.bytes()), rtp_get_seq(b.bytes())) > 0;
}

}  // namespace

rtp_reorder_heap::rtp_reorder_heap(std::int32_t capacity)
    : capacity_(static_cast<std::size_t>(std::clamp(capacity, 0, max_capacity))) {
  packets_.reserve(capacity_);
}

void rtp_reorder_heap::push(buffer_ptr packet) {
  packets_.push_back(std::move(packet));
  std::ranges::push_heap(packets_, rtp_sequence_later);
}

buffer_ptr rtp_reorder_heap::pop_reorder_buffer(std::optional<std::uint16_t> last_sequence) {
  if (packets_.empty()) return {};
  const bool due = last_sequence
                       ? distance16(rtp_get_seq(packets_.front().bytes()), *last_sequence) == 1 || size() >= capacity_
                       : size() >= packets_before_first;
  return due ? pop() : buffer_ptr();
}

buffer_ptr rtp_reorder_heap::pop() {
  if (packets_.empty()) return {};
  std::ranges::pop_heap(packets_, rtp_sequence_later);
  buffer_ptr earliest = std::move(packets_.back());
  packets_.pop_back();
  return earliest;
}

std::string rtp_reorder_heap::sequences_text() const {
  std::string text;
  for (const buffer_ptr& packet : packets_) text += std::to_string(rtp_get_seq(packet.bytes())) + ", ";
  return text;
}

}  // namespace ulvo
