// The table of sightings against the plainest form of what it promises: every sighting kept in order, and each
// fingerprint's latest two, the older of them forgotten once it falls out of the window.
#include "failover/group/datagram_sightings.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>

namespace ulvo::testing {
namespace {

class plain_sightings {
 public:
  sighting add(std::uint64_t fingerprint, std::uint64_t position, std::uint64_t rank, std::int64_t time_ms) {
    seen_.push_back({fingerprint, position, time_ms});
    auto [entry, added] = by_fingerprint_.try_emplace(fingerprint);
    if (!added) entry->second.previous = entry->second.latest;
    entry->second.latest = position;
    entry->second.latest_rank = rank;
    entry->second.latest_ms = time_ms;
    return entry->second;
  }
  std::optional<sighting> find(std::uint64_t fingerprint) const {
    const auto found = by_fingerprint_.find(fingerprint);
    if (found == by_fingerprint_.end()) return std::nullopt;
    return found->second;
  }
  void expire(std::int64_t before_ms) {
    for (; !seen_.empty() && seen_.front().time_ms < before_ms; seen_.pop_front()) {
      const auto found = by_fingerprint_.find(seen_.front().fingerprint);
      if (found->second.latest == seen_.front().position) {
        by_fingerprint_.erase(found);
      } else if (found->second.previous == seen_.front().position) {
        found->second.previous = 0;
      }
    }
  }

 private:
  struct seen {
    std::uint64_t fingerprint;
    std::uint64_t position;
    std::int64_t time_ms;
  };
  std::deque<seen> seen_;
  std::map<std::uint64_t, sighting> by_fingerprint_;
};

void expect_same(const sighting* found, const std::optional<sighting>& expected) {
  ASSERT_EQ(found != nullptr, expected.has_value());
  if (found == nullptr) return;
  EXPECT_EQ(found->latest, expected->latest);
  EXPECT_EQ(found->previous, expected->previous);
  EXPECT_EQ(found->latest_rank, expected->latest_rank);
  EXPECT_EQ(found->latest_ms, expected->latest_ms);
}

// Fingerprints drawn from a small set recur within the window and after it; bursts of new ones make the tables grow,
// and times that stand still and leap test the edges of the window.
TEST(DatagramSightings, KeepTheLatestTwoSightingsWithinTheWindow) {
  constexpr std::int64_t window_ms = 500;
  for (const std::uint64_t distinct : {50U, 3'000U, 100'000U}) {
    SCOPED_TRACE(distinct);
    std::mt19937_64 random(distinct);
    datagram_sightings table;
    plain_sightings plain;
    std::int64_t now = 1'000;
    std::uint64_t position = 0;
    for (int step = 0; step < 60'000 && !HasFailure(); ++step) {
      const std::uint64_t fingerprint = random() % distinct * 0x1'0000'0001U;
      switch (random() % 8) {
        case 0: {
          const std::int64_t before = now - window_ms;
          table.expire(before);
          plain.expire(before);
          break;
        }
        case 1: expect_same(table.find(fingerprint), plain.find(fingerprint)); break;
        default: {
          ++position;
          const sighting& added = table.add(fingerprint, position, position / 2 + 1, now);
          expect_same(&added, plain.add(fingerprint, position, position / 2 + 1, now));
        }
      }
      now +=
          random() % 100 == 0 ? static_cast<std::int64_t>(random() % 2'000) : static_cast<std::int64_t>(random() % 2);
    }
  }
}

}  // namespace
}  // namespace ulvo::testing
