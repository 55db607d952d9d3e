/*
 * Serves a flow plan as successive payloads, either cut from the content's bytes or made by its
 * callback. next first carries out a due change of rendition, then reads no further than limit,
 * which is the nearest of the end, an early stop and a pending change. Contents are held by
 * pointer, so they must outlive their use here.
 */
#include "support/sender/media/payload_cursor.h"

#include <algorithm>

namespace ulvo::testing::sending {

payload_cursor::payload_cursor(const flow_plan& plan)
    : content_(plan.content),
      offset_(plan.offset),
      end_(std::max(plan.offset, std::min(plan.end, plan.content->end()))),
      payload_size_(plan.payload_size),
      rendition_index_(plan.rendition_index) {}

bool payload_cursor::next(sender_payload& payload) {
  apply_due_change();
  if (const payload_supplier& supply = content_->settings().payloads) {
    if (!supply(count_, payload)) return false;
  } else {
    // The first segment of a file ends on a segment boundary. It is sent even if empty, since it
    // must then carry the mark of the end.
    const bool first_segment = content_->settings().on_demand && count_ == 0;
    if (offset_ >= limit() && !first_segment) return false;
    // With an offset of 3,000 and payloads of 1,316 bytes, 3,000 % 1,316 is 368, so the first
    // payload is cut to 948 bytes and ends at 3,948, which is 3 * 1,316.
    const std::uint64_t size = payload_size_ - (first_segment ? offset_ % payload_size_ : 0);
    const octet_view bytes = content_->read(offset_, std::min(size, limit() - offset_));
    payload.bytes.assign(bytes.begin(), bytes.end());
    offset_ += bytes.size();
  }
  ++count_;
  return true;
}

bool payload_cursor::exhausted() const { return !content_->settings().payloads && !change_ && offset_ >= limit(); }

void payload_cursor::continue_with(const stream_content& content, std::uint8_t rendition_index) {
  const std::uint64_t size = content_->size();
  const std::uint64_t same_fraction = size == 0 ? 0 : offset_ % size * content.size() / size;
  // Rounds down to a packet boundary: offset 1,000 of 4,000 bytes maps to 2,021 of 8,084, and the
  // new rendition is entered at 1,880.
  const splice_point at_once{.leave_at = offset_, .enter_at = same_fraction - same_fraction % ts_packet_size};
  change_ = change{&content, rendition_index, content_->splice_to(content, offset_).value_or(at_once)};
}

void payload_cursor::apply_due_change() {
  if (!change_ || offset_ < std::min(change_->point.leave_at, end_)) return;
  content_ = change_->content;
  rendition_index_ = change_->rendition_index;
  offset_ = change_->point.enter_at;
  end_ = content_->end();
  change_.reset();
}

std::uint64_t payload_cursor::limit() const {
  return std::min({end_, stop_.value_or(end_), change_ ? change_->point.leave_at : end_});
}

}  // namespace ulvo::testing::sending
