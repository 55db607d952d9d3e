/*
 * Keeps a message as an ordered list of slices, each marked with the position at which it begins.
 * Every slice enters through append, which keeps the positions gapless and the total within
 * max_total. Lookups search those positions, and read and write share one walk that splits a range
 * at the segment boundaries.
 */
#include "foundation/buffer/segmented_buffer.h"

#include <algorithm>
#include <utility>

namespace ulvo {

segmented_buffer::segmented_buffer(buffer_slice first, std::span<const buffer_slice> rest) {
  std::uint64_t wanted = first.length();
  // The whole length is checked before anything is appended, so a message that is too long leaves
  // no partial list behind.
  for (const buffer_slice& slice : rest) wanted += slice.length();
  if (wanted > max_total) return;
  segments_.reserve(rest.size() + 1);
  append(std::move(first));
  for (const buffer_slice& slice : rest) append(slice);
}

segmented_buffer::segmented_buffer(segmented_buffer start, buffer_slice last) {
  if (!start.fits(last)) return;
  segments_ = std::move(start.segments_);
  append(std::move(last));
}

std::size_t segmented_buffer::append(buffer_slice slice) {
  if (!slice.valid() || slice.length() == 0 || !fits(slice)) return 0;
  // The position is the total before this slice is added, so it has to be set before the push.
  slice.set_position(total());
  segments_.push_back(std::move(slice));
  return total();
}

std::size_t segmented_buffer::append_and_place(buffer_slice& slice) {
  const std::size_t new_total = append(slice);
  // append worked on its own copy, so the position is carried back to the caller's slice here.
  if (new_total != 0) slice.set_position(segments_.back().position());
  return new_total;
}

std::optional<std::size_t> segmented_buffer::find_segment(std::size_t position) const {
  if (position >= total()) return std::nullopt;
  if (position == 0) return 0;
  // Finds the first segment that begins at or after `position` and steps back one. With segments
  // at 0 and 10, position 10 gives segment 0 and position 11 gives segment 1. Position 0 has
  // nothing before it, hence the separate case above.
  const auto following = std::ranges::lower_bound(segments_, position, {}, &buffer_slice::position);
  return static_cast<std::size_t>(following - segments_.begin()) - 1;
}

std::span<std::uint8_t> segmented_buffer::contiguous_at(std::size_t position) const {
  const std::optional<std::size_t> index = find_segment(position);
  if (!index) return {};
  const buffer_slice& segment = segments_[*index];
  // Empty when `position` is on a boundary, since the earlier segment ends there.
  return segment.bytes().subspan(position - segment.position());
}

// Calls visit(piece, bytes before it) for each contiguous piece of a range that the message holds.
void segmented_buffer::for_each_piece(std::size_t position, std::size_t length, auto visit) const {
  std::size_t done = 0;
  // The caller must have checked the range with holds(), as nothing here stops at the last
  // segment. For segments of 10 and 20 bytes, a range of 5 at position 8 gives pieces of 2 and 3
  // bytes. A start on a boundary gives an empty first piece, which does no harm.
  for (std::size_t index = find_segment(position).value_or(0); done < length; ++index) {
    const buffer_slice& segment = segments_[index];
    const std::span<std::uint8_t> rest = segment.bytes().subspan(position + done - segment.position());
    const std::span<std::uint8_t> piece = rest.first(std::min(rest.size(), length - done));
    visit(piece, done);
    done += piece.size();
  }
}

bool segmented_buffer::read(std::size_t position, std::span<std::uint8_t> destination) const {
  if (!holds(position, destination.size())) return false;
  for_each_piece(position, destination.size(), [&](std::span<std::uint8_t> piece, std::size_t done) {
    std::ranges::copy(piece, destination.subspan(done).begin());
  });
  return true;
}

bool segmented_buffer::write(std::size_t position, std::span<const std::uint8_t> source) {
  if (!holds(position, source.size())) return false;
  for_each_piece(position, source.size(), [&](std::span<std::uint8_t> piece, std::size_t done) {
    std::ranges::copy(source.subspan(done, piece.size()), piece.begin());
  });
  return true;
}

buffer_ptr segmented_buffer::to_buffer() const {
  return segments_.size() == 1 ? segments_.front().to_buffer() : flatten();
}

buffer_ptr segmented_buffer::flatten(std::size_t prefix, std::size_t min_capacity) const {
  if (segments_.empty()) return {};
  buffer_ptr flat = make_buffer(std::max(prefix + total(), min_capacity));
  flat.set_offset(prefix);
  // The size must be set before bytes() is used as the destination of the read.
  flat.set_size(total());
  read(0, flat.bytes());
  return flat;
}

}  // namespace ulvo
