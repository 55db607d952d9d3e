// Stands in as the owner of the second source of an adaptive switch, and keeps its packets until it takes over.
//
// Any thread may call finalize, progress and first_pts; the rest runs on the client thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "session/adaptive/adaptive_logic.h"
#include "sources/source_handlers.h"

namespace ulvo {

class adaptive_handler final : public data_source_data_handler, public network_source_status_handler {
 public:
  explicit adaptive_handler(switch_mode mode) : mode_(mode) {}

  // The old rendition is done with, so the new one may take over.
  void finalize();
  sync_progress progress() const;
  // Where the new rendition starts: from the time that is known until finalize.
  std::optional<std::int64_t> first_pts() const;
  const std::deque<delivery>& pending() const { return pending_; }

  bool on_data_source_new_data(const delivery& data) override;
  bool on_data_source_new_info(std::shared_ptr<data_source> source,
                               const std::optional<source_description>& description) override;
  void on_network_source_fatal_error(std::shared_ptr<data_source> source) override;

 private:
  const switch_mode mode_;
  std::deque<delivery> pending_;

  mutable std::mutex mutex_;
  sync_progress progress_;
  std::optional<std::int64_t> first_pts_;
};

}  // namespace ulvo
