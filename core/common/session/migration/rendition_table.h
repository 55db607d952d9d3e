// The renditions that the client has named for a stream, and which of them is being received. Any thread may use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/session_settings.h"

namespace ulvo {

struct listed_rendition {
  std::string name;
  std::uint64_t bitrate = 0;
  std::int32_t index = 0;  // In the client's list.
};

class rendition_table {
 public:
  // Of renditions with the same bitrate the last is kept. An index out of range starts with the highest bitrate.
  void assign(const std::vector<rendition>& renditions, std::int32_t start_index = -1);
  bool has_several() const { return has_several_; }

  // These three give nothing only for an empty table.
  std::optional<listed_rendition> current() const;
  std::optional<listed_rendition> highest() const;
  // The highest rendition that is not above the bitrate, or else the lowest.
  std::optional<listed_rendition> best_for(std::uint64_t bitrate) const;

  std::optional<listed_rendition> with_bitrate(std::uint64_t bitrate) const;
  std::optional<listed_rendition> with_index(std::int32_t index) const;

  // False, with nothing changed, when no rendition has the index.
  bool make_current(std::int32_t index);
  void rename_current(const std::string& name);

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, listed_rendition> by_bitrate_;
  std::uint64_t current_bitrate_ = 0;
  std::atomic<bool> has_several_ = false;
};

}  // namespace ulvo
