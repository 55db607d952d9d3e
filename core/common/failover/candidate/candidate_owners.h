// What a candidate asks of its level and of its group. It calls both from its member's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

class stream_binary_comparator;

class compound_sink_handler {
 public:
  virtual ~compound_sink_handler() = default;

  virtual std::int64_t latency_ms() const = 0;
  // What a candidate has to be able to hold: one latency of the stream.
  virtual std::int64_t min_queue_bytes() const = 0;
  virtual std::shared_ptr<stream_binary_comparator> comparator() const = 0;
  // The candidate's slot in the comparator; nothing while all are taken.
  virtual std::optional<std::size_t> get_candidate_comparator_id(const std::string& component_id) = 0;
};

class candidate_group {
 public:
  virtual ~candidate_group() = default;

  // A copy of the id that lives as long as the group.
  virtual const std::string* register_source_name(const std::string& component_id) = 0;
  // A copy in the group's own memory, with headroom and flags.
  virtual buffer_ptr copy_packet(const buffer_ptr& packet) = 0;
};

}  // namespace ulvo
