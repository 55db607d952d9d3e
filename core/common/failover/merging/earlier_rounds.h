// What the group remembers of its members' own orders over the last rounds of a loop, which a level's stitching asks
// where nothing in the datagrams it holds orders two of them. The group's last check keeps those notes and answers;
// the level only asks. Used on the group's thread only.
#pragma once

#include <cstdint>

namespace ulvo {

class earlier_rounds {
 public:
  // Whether a member had the datagram of fingerprint `fingerprint` (see arrival_log.h) right after one of `before`,
  // with nothing but stuffing or filler data between and nothing lost there, from half a round to two rounds and a half
  // of the shortest loop that went out before `at_ms`. False while no loop is known.
  virtual bool followed_a_round_before(std::uint64_t fingerprint, std::uint64_t before, std::int64_t at_ms) const = 0;

 protected:
  earlier_rounds() = default;
  earlier_rounds(const earlier_rounds&) = default;
  earlier_rounds& operator=(const earlier_rounds&) = default;
  ~earlier_rounds() = default;
};

}  // namespace ulvo
