// Cuts a stream into payloads, and passes from one rendition to the next.
#pragma once

#include <cstdint>
#include <optional>

#include "support/sender/media/flow_plan.h"

namespace ulvo::testing::sending {

class payload_cursor {
 public:
  explicit payload_cursor(const flow_plan& plan);

  /// False at the end.
  bool next(sender_payload& payload);

  /// Whether the payload just given was the last. A callback does not tell in advance.
  bool exhausted() const;

  /// Ends the stream early, or with no offset lets it go on again.
  void stop_at(std::optional<std::uint64_t> offset) { stop_ = offset; }

  /// At the next common key frame; without one at once, at the same fraction of the content.
  void continue_with(const stream_content& content, std::uint8_t rendition_index);

  const stream_content& content() const { return *content_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t count() const { return count_; }
  std::uint8_t rendition_index() const { return rendition_index_; }

 private:
  struct change {
    const stream_content* content;
    std::uint8_t rendition_index;
    splice_point point;
  };

  void apply_due_change();
  std::uint64_t limit() const;

  const stream_content* content_;
  std::uint64_t offset_;
  std::uint64_t end_;
  std::size_t payload_size_;
  std::uint8_t rendition_index_;
  std::uint64_t count_ = 0;
  std::optional<std::uint64_t> stop_;
  std::optional<change> change_;
};

}  // namespace ulvo::testing::sending
