// The table of sightings against the plainest form of what it promises: every sighting kept in order, and each
// fingerprint's latest two, the older of them forgotten once it falls out of the window.
#include "failover/group/datagram_sightings.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <vector>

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
// and times that stand still and leap test the edges of the window. Each place keeps its own sightings, whether
// another place saw the fingerprint or not, and a place added or forgotten on the way starts afresh. A member's
// arrivals are read some time after they came, so the places' times run apart.
TEST(DatagramSightings, KeepTheLatestTwoSightingsAtEachPlaceWithinTheWindow) {
  constexpr std::int64_t window_ms = 500;
  for (const std::uint64_t distinct : {50U, 3'000U, 100'000U}) {
    SCOPED_TRACE(distinct);
    std::mt19937_64 random(distinct);
    datagram_sightings table(2);
    std::vector<plain_sightings> plain(2);
    std::vector<std::uint64_t> positions(2);
    std::int64_t now = 1'000;
    for (int step = 0; step < 80'000 && !HasFailure(); ++step) {
      const std::uint64_t fingerprint = random() % distinct * 0x1'0000'0001U;
      const std::size_t place = random() % plain.size();
      switch (random() % 16) {
        case 0:
        case 1: {
          const std::int64_t before = now - window_ms;
          table.expire(before);
          for (plain_sightings& each : plain) each.expire(before);
          break;
        }
        case 2: expect_same(table.look(fingerprint).find(place), plain[place].find(fingerprint)); break;
        case 3: expect_same(table.open(fingerprint).find(place), plain[place].find(fingerprint)); break;
        case 4:
          if (random() % 1'000 == 0) {
            table.forget_place(place);
            plain[place] = plain_sightings();
          } else if (random() % 1'000 == 0 && plain.size() < 5) {
            EXPECT_EQ(table.add_place(), plain.size());
            plain.emplace_back();
            positions.push_back(0);
          }
          break;
        default: {
          const std::uint64_t position = ++positions[place];
          const std::int64_t at = now - static_cast<std::int64_t>(place % 3) * 200;
          const sighting& added = table.open(fingerprint).add(place, position, position / 2 + 1, at);
          expect_same(&added, plain[place].add(fingerprint, position, position / 2 + 1, at));
        }
      }
      now +=
          random() % 100 == 0 ? static_cast<std::int64_t>(random() % 2'000) : static_cast<std::int64_t>(random() % 2);
    }
  }
}

}  // namespace
}  // namespace ulvo::testing
