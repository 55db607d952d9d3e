#include "support/sender/lossy_link.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ulvo::testing {

lossy_link::lossy_link(link_conditions conditions, receiver deliver)
    : conditions_(std::move(conditions)), deliver_(std::move(deliver)), random_(conditions_.seed) {}

void lossy_link::set_conditions(link_conditions conditions) {
  conditions_ = std::move(conditions);
  burst_left_ = 0;
  burst_end_ = {};
}

// What is due leaves first. Its owner advances the link once a tick, and a tick that sends much can run long: held
// until the next, a datagram would be late by the tick's length and not by the link's delay.
void lossy_link::send(octet_view datagram, time_point now) {
  advance(now);
  if (counters_.offered < conditions_.spare_first) return send_intact(datagram, now);
  if (loses(counters_.offered++, now)) {
    ++counters_.dropped;
    return;
  }
  time_point due = now + conditions_.delay;
  if (happens(conditions_.reordering)) {
    ++counters_.reordered;
    due += std::chrono::ceil<std::chrono::microseconds>(conditions_.reordering_delay * (1 - random_fraction()));
  }
  deliver_at(datagram, due, now);
  if (happens(conditions_.duplication)) {
    ++counters_.duplicated;
    deliver_at(datagram, due, now);
  }
}

void lossy_link::send_intact(octet_view datagram, time_point now) {
  advance(now);
  ++counters_.offered;
  deliver_at(datagram, now + conditions_.delay, now);
}

void lossy_link::advance(time_point now) {
  while (!under_way_.empty() && under_way_.begin()->first <= now) {
    deliver_(under_way_.extract(under_way_.begin()).mapped());
  }
}

bool lossy_link::loses(std::uint64_t index, time_point now) {
  if (now < burst_end_) return true;
  if (burst_left_ == 0 && happens(conditions_.burst_chance)) {
    if (conditions_.burst_duration.count() == 0) {
      burst_left_ = conditions_.burst_length;
    } else {
      burst_end_ = now + conditions_.burst_duration;
      return true;
    }
  }
  if (burst_left_ > 0) {
    --burst_left_;
    return true;
  }
  return happens(conditions_.loss) || conditions_.drop_indices.contains(index);
}

bool lossy_link::happens(double chance) { return chance > 0 && random_fraction() < chance; }

// The standard distributions differ between libraries; the engine does not.
double lossy_link::random_fraction() {
  constexpr int bits = std::numeric_limits<double>::digits;
  return std::ldexp(static_cast<double>(random_() >> (64 - bits)), -bits);
}

void lossy_link::deliver_at(octet_view datagram, time_point due, time_point now) {
  if (due > now) {
    under_way_.emplace(due, octets(datagram.begin(), datagram.end()));
    return;
  }
  advance(now);
  deliver_(datagram);
}

link_conditions mirrored(link_conditions conditions) {
  conditions.seed = ~conditions.seed;
  conditions.drop_indices.clear();
  return conditions;
}

}  // namespace ulvo::testing
