// The table of sightings against the plainest form of what it promises: every sighting kept in order, and each
// fingerprint's latest two, the older of them forgotten once it falls out of the window.
#include "failover/group/datagram_sightings.h"

#include <gmock/gmock.h>

#include <algorithm>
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
// arrivals are read some time after they came, so the places' times run apart. Positions and ranks that have run for
// long cross the multiples of 2^32 on the way. Sightings are found at one place or at all at once.
TEST(DatagramSightings, KeepTheLatestTwoSightingsAtEachPlaceWithinTheWindow) {
  constexpr std::int64_t window_ms = 500;
  struct row {
    std::uint64_t distinct;
    std::uint64_t first_position;  // Of the two places there from the start.
    std::uint64_t rank_ahead;      // Ranks are positions and this.
  };
  for (const row& each :
       {row{50, 0, 0}, row{3'000, (std::uint64_t{1} << 32) - 10'000, (std::uint64_t{1} << 32) + 5'000},
        row{100'000, 0, 0}}) {
    const std::uint64_t distinct = each.distinct;
    SCOPED_TRACE(distinct);
    std::mt19937_64 random(distinct);
    datagram_sightings table(2);
    std::vector<plain_sightings> plain(2);
    std::vector<std::uint64_t> positions(2, each.first_position);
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
        case 5: {
          // At every place at once, as at each in turn.
          const datagram_sightings::sightings_of seen =
              random() % 2 == 0 ? table.look(fingerprint) : table.open(fingerprint);
          seen.find_all();
          for (std::size_t other = 0; other < plain.size(); ++other)
            expect_same(seen.found(other), plain[other].find(fingerprint));
          break;
        }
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
          const std::uint64_t rank = each.rank_ahead != 0 ? position + each.rank_ahead : position / 2 + 1;
          const sighting& added = table.open(fingerprint).add(place, position, rank, at);
          expect_same(&added, plain[place].add(fingerprint, position, rank, at));
        }
      }
      now +=
          random() % 100 == 0 ? static_cast<std::int64_t>(random() % 2'000) : static_cast<std::int64_t>(random() % 2);
    }
  }
}

// A stream that is quiet at first and then comes at a high rate: each datagram is seen where it arrives and, a little
// later, where it goes out. Whatever the rate, every one within the window is found and none before it, and the
// table holds what one window brings: the room grows to that once and is kept when the stream is quiet again.
TEST(DatagramSightings, HoldWhatOneWindowBringsAtAnyRate) {
  constexpr std::int64_t window_ms = 1'000;
  constexpr std::int64_t out_after_ms = 300;
  constexpr std::size_t arrival = 0;
  constexpr std::size_t output = 1;
  struct phase {
    std::int64_t until_ms;
    std::uint64_t per_ms;  // 0 for one every 100 ms.
  };
  datagram_sightings table(2);
  std::deque<std::pair<std::uint64_t, std::int64_t>> arrived;  // Still to go out.
  std::vector<std::int64_t> arrived_ms;
  std::uint64_t positions[2] = {0, 0};
  std::size_t most_held = 0;
  std::size_t room_after_burst = 0;
  std::int64_t now = 0;
  const auto fingerprint_of = [](std::uint64_t index) { return (index + 1) * 0x9E37'79B9'7F4A'7C15U; };
  for (const phase& each : {phase{5'000, 0}, phase{9'000, 10}, phase{15'000, 0}}) {
    if (each.until_ms == 15'000) room_after_burst = table.room();
    for (; now < each.until_ms && !HasFailure(); ++now) {
      const std::uint64_t count = each.per_ms != 0 ? each.per_ms : (now % 100 == 0 ? 1 : 0);
      for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t position = ++positions[arrival];
        table.open(fingerprint_of(arrived_ms.size())).add(arrival, position, position, now);
        arrived.emplace_back(arrived_ms.size(), now);
        arrived_ms.push_back(now);
      }
      for (; !arrived.empty() && arrived.front().second + out_after_ms <= now; arrived.pop_front()) {
        const std::uint64_t position = ++positions[output];
        table.open(fingerprint_of(arrived.front().first)).add(output, position, position, now);
      }
      table.expire(now - window_ms);
      most_held = std::max(most_held, table.held());
      // A few of the latest, and those at the window's edge, on both sides of it.
      for (std::size_t back = 0; back < 3 && back < arrived_ms.size(); ++back) {
        const std::size_t index = arrived_ms.size() - 1 - back;
        EXPECT_NE(table.look(fingerprint_of(index)).find(arrival), nullptr) << index;
      }
      const auto edge = std::ranges::lower_bound(arrived_ms, now - window_ms);
      if (edge != arrived_ms.end()) {
        const auto index = static_cast<std::uint64_t>(edge - arrived_ms.begin());
        EXPECT_NE(table.look(fingerprint_of(index)).find(arrival), nullptr) << index;
        if (index > 0) {
          EXPECT_EQ(table.look(fingerprint_of(index - 1)).find(arrival), nullptr) << index - 1;
        }
      }
    }
  }
  // At the high rate, a window and the time until the datagram goes out bring 13,000 fingerprints.
  EXPECT_LE(most_held, 13'100U);
  EXPECT_LE(room_after_burst, 32'768U);
  EXPECT_EQ(table.room(), room_after_burst);
  EXPECT_LE(table.held(), 20U);
}

}  // namespace
}  // namespace ulvo::testing
