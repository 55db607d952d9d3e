// Decides when to ask the server for another of the renditions that the client has named. For the client thread.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/messages/statistics_blocks.h"
#include "session/migration/rendition_table.h"
#include "sources/source_handlers.h"

namespace ulvo {

// The sequence numbers between which on-demand content is stored without a gap.
struct stored_range {
  std::int32_t first = 0;
  std::int32_t last = 0;
};

class migration_rules {
 public:
  explicit migration_rules(const rendition_table& renditions) : renditions_(renditions) {}

  void on_new_stream(const source_description& description, bool file_transfer);
  void on_migrated(const migration_result& result, bool file_transfer);

  // For each packet of a live stream. A gap counts only after a packet without one, and not at a source's start.
  bool notes_loss(bool follows_gap);
  void disarm_loss_detection() { loss_armed_ = false; }
  bool is_rate_check_due() const;

  // Each gives the rendition to migrate to, if there is one.
  std::optional<listed_rendition> after_loss(std::uint32_t received_bitrate) const;
  std::optional<listed_rendition> after_drops(std::uint32_t received_bitrate) const;
  std::optional<listed_rendition> after_rate_check(const receive_statistics& received, stored_range stored);

 private:
  std::optional<listed_rendition> other_rendition_for(std::uint32_t received_bitrate) const;
  bool is_running_dry(const receive_statistics& received, stored_range stored, std::uint64_t current_bitrate) const;

  const rendition_table& renditions_;
  std::int64_t interval_packets_ = 0;  // About four seconds of the stream.
  std::int64_t next_check_ms_ = 0;
  bool loss_armed_ = false;
};

}  // namespace ulvo
