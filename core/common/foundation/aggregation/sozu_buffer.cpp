/*
 * Passes whole units straight from the input where it can, and gathers in begun_ only those that
 * straddle calls; between calls begun_ holds less than a unit, which flush hands over as the last.
 */
#include "foundation/aggregation/sozu_buffer.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"

namespace ulvo {

sozu_buffer::sozu_buffer(std::size_t unit_size, unit_handler handler)
    : unit_size_(std::max<std::size_t>(unit_size, 1)), handler_(std::move(handler)) {
  begun_.reserve(unit_size_);
}

void sozu_buffer::stream(std::span<const std::uint8_t> bytes, const unit_handler& handler) {
  const unit_handler& deliver = handler ? handler : handler_;
  if (!deliver) {
    ULVO_LOG_ERROR(log_module::general) << "sozu_buffer::stream - no handler.";
    return;
  }
  while (!bytes.empty()) {
    const auto piece = bytes.first(std::min(bytes.size(), unit_size_ - begun_.size()));
    bytes = bytes.subspan(piece.size());
    // Only with nothing begun can a piece be a whole unit. With units of 4, 3 bytes begun and 6
    // coming in, 1 completes the first unit and 5 are left: 4 go out uncopied, 1 is kept.
    if (piece.size() == unit_size_) {
      deliver(piece, false);
      continue;
    }
    begun_.insert(begun_.end(), piece.begin(), piece.end());
    if (begun_.size() == unit_size_) {
      deliver(begun_, false);
      begun_.clear();
    }
  }
}

void sozu_buffer::flush(const unit_handler& handler) {
  const unit_handler& deliver = handler ? handler : handler_;
  if (!deliver) {
    ULVO_LOG_ERROR(log_module::general) << "sozu_buffer::flush - no handler.";
    return;
  }
  deliver(begun_, true);
  begun_.clear();
}

}  // namespace ulvo
