// Where datagrams were seen lately, by fingerprint: in a member's own order of arrival, or in the group's output.
// Only the latest two sightings of each are kept, which tells whether the datagram recurs.
// Used on the group's thread only.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <deque>

namespace ulvo {

struct sighting {
  std::uint64_t latest = 0;    // A position, counted from 1.
  std::uint64_t previous = 0;  // 0 when there was none within the window.
  // How many datagrams that tell a place had been seen there, this one included, at the latest sighting.
  std::uint64_t latest_rank = 0;
  std::int64_t latest_ms = 0;
};

class datagram_sightings {
 public:
  // Positions and ranks only grow.
  const sighting& add(std::uint64_t fingerprint, std::uint64_t position, std::uint64_t rank, std::int64_t time_ms);
  const sighting* find(std::uint64_t fingerprint) const;
  // Forgets what was seen before that time.
  void expire(std::int64_t before_ms);
  void clear();
  std::size_t size() const { return seen_.size(); }

 private:
  struct seen {
    std::uint64_t fingerprint = 0;
    std::uint64_t position = 0;
    std::int64_t time_ms = 0;
  };

  std::deque<seen> seen_;
  tsl::robin_map<std::uint64_t, sighting> by_fingerprint_;
};

}  // namespace ulvo
