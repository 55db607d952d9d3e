#include "failover/candidate/stream_binary_comparator.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "support/manual_clock.h"
#include "ts/packet/ts_header.h"

namespace ulvo {
namespace {

constexpr int interval_ms = 20;

ts_packet numbered_packet(int number, bool starts_unit = true) {
  ts_packet packet{};
  ts_write_header(packet.data(), 0, 0x100, starts_unit);
  packet[10] = static_cast<std::uint8_t>(number);
  packet[11] = static_cast<std::uint8_t>(number >> 8);
  return packet;
}

TEST(Comparator, CallsIdenticalOnlyTheSameDatagramsInTheSameOrderAtASteadyOffset) {
  const struct {
    const char* name;
    std::function<ts_packet(int)> second;  // What slot 5 receives when slot 0 receives that number.
    std::optional<std::int64_t> offset_ms;
  } cases[] = {
      {"40 ms later", [](int n) { return numbered_packet(n - 2); }, 40},
      {"100 ms earlier", [](int n) { return numbered_packet(n + 5); }, -100},
      {"one datagram comes again 1.6 s later, and each slot has lost another copy of it",
       [](int n) { return numbered_packet(n == 62    ? 5000
                                          : n == 142 ? 60
                                                     : n - 2); }, 40},
      {"one datagram lost, and its copy met again 0.9 s later, as where a loop brings it round",
       [](int n) { return numbered_packet(n == 62    ? 5000
                                          : n == 107 ? 60
                                                     : n - 2); }, 40},
      {"another stream", [](int n) { return numbered_packet(n + 5000); }},
      {"backwards", [](int n) { return numbered_packet(200 - n); }},
      {"each twice", [](int n) { return numbered_packet(n / 2 * 2); }},
      {"offset jumps by 1100 ms", [](int n) { return numbered_packet(n < 80 ? n : n + 55); }},
      {"no payload unit starts", [](int n) { return numbered_packet(n, false); }},
  };
  for (const auto& [name, second, offset_ms] : cases) {
    SCOPED_TRACE(name);
    testing::manual_clock clock;
    stream_binary_comparator comparator(2000);
    for (int number = 0; number * interval_ms <= 3000; ++number) {
      comparator.push_packet(0, numbered_packet(number));
      ASSERT_FALSE(comparator.push_packet(5, second(number)));
      clock.advance_ms(interval_ms);
    }

    ASSERT_EQ(comparator.push_packet(0, numbered_packet(9999)), offset_ms.has_value());
    if (!offset_ms) continue;
    EXPECT_NEAR(*comparator.get_offsets()[5] - *comparator.get_offsets()[0], *offset_ms, 1);

    comparator.flush_history(5);
    clock.advance_ms(1001);
    EXPECT_FALSE(comparator.push_packet(0, numbered_packet(10000)));
  }
}

// A member that falls silent proves nothing about its stream, and when it comes back its copies are wanted at once,
// though what recurs every second or two, as tables do, it has seen only before its silence.
// A silence about as long as the window leaves the member with only its first few copies at the next verdict. Where
// the other member lost a burst just before the silence, few of the silent one's last copies pair, while its history
// expires copy by copy; wherever the verdicts fall in that, they tell nothing.
TEST(Comparator, KeepsItsVerdictWhileAMemberIsSilentButNotOnceItIsGone) {
  struct silence {
    int silence_ms;
    int lost_before_ms = 0;
    int together_ms = 3100;
  };
  std::vector<silence> silences;
  for (const int silence_ms : {1500, 1880, 1900, 1920, 1940, 1960, 1980, 2000, 2020, 2040, 2500})
    silences.push_back({.silence_ms = silence_ms});
  for (int shift_ms = 0; shift_ms < 1000; shift_ms += interval_ms)
    silences.push_back({.silence_ms = 2500, .lost_before_ms = 300, .together_ms = 3100 + shift_ms});
  for (const auto& [silence_ms, lost_before_ms, together_ms] : silences) {
    SCOPED_TRACE(::testing::Message() << silence_ms << " ms silent after " << together_ms << " ms, the other lost "
                                      << lost_before_ms << " ms before");
    testing::manual_clock clock;
    stream_binary_comparator comparator(2000);
    int number = 0;
    // Every third datagram is one of twenty tables, which come round every 1.2 s.
    const auto datagram = [](int n) { return numbered_packet(n % 3 == 0 ? 60000 + n / 3 % 20 : n); };
    const auto play_ms = [&](int duration_ms, bool both, bool first = true) {
      for (const int until = number + duration_ms / interval_ms; number < until; ++number) {
        if (first) comparator.push_packet(0, datagram(number));
        if (both) comparator.push_packet(5, datagram(number - 2));
        clock.advance_ms(interval_ms);
      }
    };
    play_ms(together_ms - lost_before_ms, true);
    play_ms(lost_before_ms, true, false);
    ASSERT_TRUE(comparator.identical());

    for (int silent_ms = 0; silent_ms < silence_ms; silent_ms += interval_ms) {
      play_ms(interval_ms, false);
      ASSERT_TRUE(comparator.identical()) << silent_ms;
    }
    for (int step = 0; step < 100; ++step) {
      play_ms(interval_ms, true);
      ASSERT_TRUE(comparator.identical()) << step;
    }
    EXPECT_NEAR(*comparator.get_offsets()[5] - *comparator.get_offsets()[0], 40, 1);

    comparator.flush_history(5);
    play_ms(1100, false);
    EXPECT_FALSE(comparator.identical());
  }
}

// A member that joins a group already judged is judged half a second after its first datagram, and as often again for
// a window while too few of its datagrams start a payload unit to tell, not at the next regular verdict up to two
// seconds later, while the other member's losses would go unmended. One that joins before the first verdict waits for
// it, as all do.
TEST(Comparator, JudgesAMemberThatJoinsLateSoonAfterItsFirstDatagram) {
  const struct {
    int joins_ms;
    int judged_by_ms;
    int unit_every = 1;  // Datagrams, of which the first starts a payload unit.
  } joins[] = {{.joins_ms = 1500, .judged_by_ms = 3100},
               {.joins_ms = 3100, .judged_by_ms = 3700},
               {.joins_ms = 4700, .judged_by_ms = 5300},
               {.joins_ms = 3100, .judged_by_ms = 4500, .unit_every = 10}};
  for (const auto& [joins_ms, judged_by_ms, unit_every] : joins) {
    SCOPED_TRACE(::testing::Message() << "joins at " << joins_ms << " ms, a unit every " << unit_every);
    testing::manual_clock clock;
    stream_binary_comparator comparator(2000);
    const auto datagram = [&](int number) { return numbered_packet(number, number % unit_every == 0); };
    for (int number = 0; number * interval_ms <= judged_by_ms; ++number) {
      const int now = number * interval_ms;
      if (now < 3000) {
        ASSERT_FALSE(comparator.identical()) << now;
      }
      comparator.push_packet(0, datagram(number));
      if (now >= joins_ms) comparator.push_packet(5, datagram(number - 2));
      clock.advance_ms(interval_ms);
    }
    EXPECT_TRUE(comparator.identical());
  }
}

// While a member that joins a group already judged holds too few copies to tell, the others stay merged: the verdict
// that falls then, whenever it falls, keeps them alike, whether the new member is ahead of them or behind, also so far
// ahead that the reference holds none of its copies yet.
TEST(Comparator, KeepsTheOthersAlikeWhileAMemberJoins) {
  for (const int ahead : {2, -3, 6}) {
    for (int joins_ms = 3100; joins_ms < 5300; joins_ms += interval_ms) {
      SCOPED_TRACE(::testing::Message() << "joins at " << joins_ms << " ms, " << ahead << " datagrams ahead");
      testing::manual_clock clock;
      stream_binary_comparator comparator(2000);
      for (int number = 0; number * interval_ms < joins_ms + 1000; ++number) {
        const int now = number * interval_ms;
        comparator.push_packet(0, numbered_packet(number));
        comparator.push_packet(5, numbered_packet(number - 2));
        if (now >= joins_ms) comparator.push_packet(3, numbered_packet(number + ahead));
        clock.advance_ms(interval_ms);
        if (now >= 3100) {
          ASSERT_TRUE(comparator.identical()) << now;
        }
      }
    }
  }
}

// A path's delay that grows by so many milliseconds each second from a time on, up to the longest.
struct growing_delay {
  std::int64_t from_ms;
  std::int64_t ms_per_s;
  std::int64_t longest_ms;

  std::int64_t at(std::int64_t sent_ms) const {
    return std::clamp<std::int64_t>((sent_ms - from_ms) * ms_per_s / 1000, 0, longest_ms);
  }
};

// Datagram `number` reaches `slot` at `at_ms`, and its member counts it as had at `counted_ms` (see arrival_pace.h).
struct arrival {
  std::int64_t at_ms;
  std::size_t slot;
  int number;
  std::int64_t counted_ms;
};

// Pushes each datagram as it arrives, the clock going along, and tells `after_each` the verdict and the time.
void play(stream_binary_comparator& comparator, testing::manual_clock& clock, std::vector<arrival> arrivals,
          const std::function<void(bool identical, std::int64_t now_ms)>& after_each) {
  std::ranges::stable_sort(arrivals, {}, &arrival::at_ms);
  std::int64_t now_ms = 0;
  for (const arrival& next : arrivals) {
    clock.advance_ms(next.at_ms - now_ms);
    now_ms = next.at_ms;
    after_each(comparator.push_packet(next.slot, numbered_packet(next.number),
                                      testing::manual_clock::default_start_ms + next.counted_ms),
               now_ms);
  }
}

// A member whose thread was held for over a second hands over all it held at once when it goes on: its copies of
// that time come late by up to as long as it was held, more than the offsets of one stream may spread. Most of what
// pairs still pairs at the offset followed, and the others stay merged while it comes back, whichever is judged
// against whom.
TEST(Comparator, KeepsItsVerdictWhileAMemberHandsOverWhatItHeldAtOnce) {
  for (const int held_ms : {1100, 1300, 1600}) {
    for (int held_from_ms = 3100; held_from_ms < 4100; held_from_ms += 3 * interval_ms) {
      SCOPED_TRACE(::testing::Message() << "held for " << held_ms << " ms from " << held_from_ms << " ms");
      testing::manual_clock clock;
      stream_binary_comparator comparator(2000);
      std::vector<arrival> arrivals;
      for (int number = 0; number * interval_ms < held_from_ms + held_ms + 2000; ++number) {
        const int sent_ms = number * interval_ms;
        arrivals.push_back({.at_ms = sent_ms, .slot = 0, .number = number, .counted_ms = sent_ms});
        arrivals.push_back({.at_ms = sent_ms + 20, .slot = 5, .number = number, .counted_ms = sent_ms + 20});
        int at_ms = sent_ms + 40;
        if (at_ms >= held_from_ms && at_ms < held_from_ms + held_ms) at_ms = held_from_ms + held_ms;
        arrivals.push_back({.at_ms = at_ms, .slot = 3, .number = number, .counted_ms = at_ms});
      }
      std::optional<std::int64_t> parted_ms;
      play(comparator, clock, arrivals, [&](bool identical, std::int64_t now_ms) {
        if (now_ms >= 3100 && !identical && !parted_ms) parted_ms = now_ms;
      });
      EXPECT_FALSE(parted_ms) << "parted at " << *parted_ms << " ms";
    }
  }
}

// A member whose thread is held for longer than a round of a stream that loops hands over every sighting of that time
// at once: each datagram of the round comes twice within a moment and tells nothing, and what it then brings pairs with
// the other's sightings of the round before, a round or so off its lateness. The few pairs left, those of copies that
// the other had lost the round before, tell nothing against the verdict while the member is only just back. One that
// comes back with another stream is still found different soon after.
TEST(Comparator, KeepsItsVerdictWhileAMemberHandsOverMoreThanARoundOfALoopAtOnce) {
  constexpr int loop_ms = 2000;
  constexpr int loop_length = loop_ms / interval_ms;
  for (const bool another_stream : {false, true}) {
    for (const int held_ms : {2200, 2400, 2600}) {
      for (int held_from_ms = 3100; held_from_ms < 5100; held_from_ms += 3 * interval_ms) {
        SCOPED_TRACE(::testing::Message() << "held for " << held_ms << " ms from " << held_from_ms << " ms"
                                          << (another_stream ? ", then another stream" : ""));
        testing::manual_clock clock;
        stream_binary_comparator comparator(2000);
        std::vector<arrival> arrivals;
        const int back_ms = held_from_ms + held_ms;
        // The other lost, a round before, the copies that pair 0.7 s and 1.3 s back of the member's lateness.
        const auto lost = [&](int sent_ms) {
          const int before_back_ms = back_ms - loop_ms - sent_ms;
          return (before_back_ms > 640 && before_back_ms <= 680) || (before_back_ms > 1280 && before_back_ms <= 1320);
        };
        for (int number = 0; number * interval_ms < back_ms + 3000; ++number) {
          const int sent_ms = number * interval_ms;
          if (!lost(sent_ms))
            arrivals.push_back({.at_ms = sent_ms, .slot = 0, .number = number % loop_length, .counted_ms = sent_ms});
          int at_ms = sent_ms + 20;
          if (at_ms >= held_from_ms && at_ms < back_ms) at_ms = back_ms;
          const int theirs = another_stream && at_ms >= back_ms ? number % loop_length + 5000 : number % loop_length;
          arrivals.push_back({.at_ms = at_ms, .slot = 5, .number = theirs, .counted_ms = at_ms});
        }
        std::optional<std::int64_t> parted_ms;
        play(comparator, clock, arrivals, [&](bool identical, std::int64_t now_ms) {
          if (now_ms >= 3100 && !identical && !parted_ms) parted_ms = now_ms;
        });
        if (another_stream) {
          ASSERT_TRUE(parted_ms);
          EXPECT_LE(*parted_ms, back_ms + 2100);
        } else {
          EXPECT_FALSE(parted_ms) << "parted at " << *parted_ms << " ms";
        }
      }
    }
  }
}

// In a stream that loops every 2 s, a member late by 1.2 s matches by its bytes as well as one 0.8 s early. Its delay
// grew there a little at a time, and the offset must follow it rather than take the other reading.
TEST(Comparator, FollowsADelayThatGrowsPastHalfOfALoop) {
  constexpr int loop_length = 100;  // Datagrams, 2 s.
  constexpr growing_delay delay{.from_ms = 3500, .ms_per_s = 400, .longest_ms = 1200};
  std::vector<arrival> arrivals;
  for (int sent = 0; sent * interval_ms <= 12'000; ++sent) {
    const std::int64_t sent_ms = sent * interval_ms;
    const std::int64_t late_ms = sent_ms + delay.at(sent_ms);
    arrivals.push_back({.at_ms = sent_ms, .slot = 0, .number = sent % loop_length, .counted_ms = sent_ms});
    arrivals.push_back({.at_ms = late_ms, .slot = 5, .number = sent % loop_length, .counted_ms = late_ms});
  }

  testing::manual_clock clock;
  stream_binary_comparator comparator(2000);
  play(comparator, clock, arrivals, [&](bool identical, std::int64_t now_ms) {
    if (!identical) return;
    const std::int64_t offset_ms = *comparator.get_offsets()[5] - *comparator.get_offsets()[0];
    // A verdict comes every second or so, and tells the delay of what arrived in the second before.
    ASSERT_GE(offset_ms, delay.at(now_ms - 3000) - interval_ms) << "at " << now_ms << " ms";
    ASSERT_LE(offset_ms, delay.at(now_ms) + interval_ms) << "at " << now_ms << " ms";
  });
  EXPECT_TRUE(comparator.identical());
  EXPECT_NEAR(*comparator.get_offsets()[5] - *comparator.get_offsets()[0], delay.longest_ms, 20);
}

// A member whose path slows down hands over each copy later and later after the time it counts as having had it by its
// pace. Where that nears the window, the window keeps only the last few of its copies, which tell nothing either way:
// the others still carry one stream. Where the delay grows fast, one verdict finds too few of them to judge, so that
// the next has no offset of that member to follow.
TEST(Comparator, KeepsItsVerdictWhileAMemberFallsBehindByNearlyTheWindow) {
  const struct {
    std::int64_t ms_per_s;
    std::int64_t longest_ms;
  } slowdowns[] = {{500, 1880}, {500, 1920}, {500, 1960}, {500, 2100}, {1000, 1930}};
  for (const auto& [ms_per_s, longest_delay_ms] : slowdowns) {
    SCOPED_TRACE(::testing::Message() << ms_per_s << " ms/s up to " << longest_delay_ms);
    const growing_delay delay{.from_ms = 3500, .ms_per_s = ms_per_s, .longest_ms = longest_delay_ms};
    constexpr std::int64_t stream_ms = 12'000;
    std::vector<arrival> arrivals;
    for (int sent = 0; sent * interval_ms <= stream_ms; ++sent) {
      const std::int64_t sent_ms = sent * interval_ms;
      arrivals.push_back({sent_ms, 0, sent, sent_ms});
      arrivals.push_back({sent_ms + 20, 1, sent, sent_ms + 20});
      arrivals.push_back({sent_ms + 40 + delay.at(sent_ms), 5, sent, sent_ms + 40});
    }

    testing::manual_clock clock;
    stream_binary_comparator comparator(2000);
    bool merging = false;
    std::optional<std::int64_t> given_up_at_ms;
    // Until the others' stream ends; the late member still hands over its last copies after that.
    play(comparator, clock, arrivals, [&](bool identical, std::int64_t now_ms) {
      if (now_ms > stream_ms + 20) return;
      if (merging && !identical && !given_up_at_ms) given_up_at_ms = now_ms;
      merging = identical;
    });
    EXPECT_EQ(given_up_at_ms, std::nullopt);
    EXPECT_TRUE(merging);
  }
}

// A path whose delay shrinks fast, so that its member catches up with the others, moves that member's lateness by
// more over a window than the offsets may spread, and at a second each second hands over all that it held at once: it
// is followed from verdict to verdict, and the members that agree all along go on being merged with it. Not where the
// copies that it hands over meanwhile come in another order.
// A path late by `late_ms` at first, whose delay shrinks from `from_ms` on by `ms_per_s` each second to nothing.
struct shrinking_delay {
  std::int64_t late_ms;
  std::int64_t from_ms;
  std::int64_t ms_per_s;
};
std::int64_t catching_up(const shrinking_delay& path, std::int64_t sent_ms) {
  return path.late_ms - std::clamp<std::int64_t>((sent_ms - path.from_ms) * path.ms_per_s / 1000, 0, path.late_ms);
}

TEST(Comparator, FollowsAMemberThatCatchesUpFast) {
  const struct {
    std::int64_t ms_per_s;
    bool reversed_in_tens = false;  // While it catches up.
  } cases[] = {{300}, {700}, {1000}, {1000, true}, {700, true}};
  for (const auto& [ms_per_s, reversed_in_tens] : cases) {
    SCOPED_TRACE(::testing::Message() << ms_per_s << (reversed_in_tens ? " reversed" : ""));
    constexpr std::int64_t late_ms = 1300;
    const auto delay_at = [&](std::int64_t sent_ms) { return catching_up({late_ms, 4500, ms_per_s}, sent_ms); };
    std::vector<arrival> arrivals;
    for (int sent = 0; sent * interval_ms <= 12'000; ++sent) {
      const std::int64_t sent_ms = sent * interval_ms;
      arrivals.push_back({sent_ms, 0, sent, sent_ms});
      arrivals.push_back({sent_ms + 20, 1, sent, sent_ms + 20});
      const std::int64_t late_arrival_ms = sent_ms + 40 + delay_at(sent_ms);
      const bool catching_up = delay_at(sent_ms) < late_ms && delay_at(sent_ms) > 0;
      const int number = reversed_in_tens && catching_up ? sent / 10 * 10 + 9 - sent % 10 : sent;
      arrivals.push_back({late_arrival_ms, 5, number, late_arrival_ms});
    }

    testing::manual_clock clock;
    stream_binary_comparator comparator(2000);
    std::optional<std::int64_t> given_up_at_ms;
    play(comparator, clock, arrivals, [&](bool identical, std::int64_t now_ms) {
      if (now_ms > 4000 && !identical && !given_up_at_ms) given_up_at_ms = now_ms;
    });
    EXPECT_EQ(given_up_at_ms.has_value(), reversed_in_tens);
    if (reversed_in_tens) continue;
    ASSERT_TRUE(comparator.get_offsets()[5] && comparator.get_offsets()[0]);
    EXPECT_NEAR(*comparator.get_offsets()[5] - *comparator.get_offsets()[0], 40, 20);
  }
}

// Every fifth datagram is a table whose counter brings it round to the same bytes sixteen tables, 1.6 s, later. A
// member late by nearly a round, or by a little more, holds most tables of the round before the other's: by their
// bytes they pair a round off its lateness. The datagrams that come once tell it, from the first verdict on, and
// still as the member catches up.
TEST(Comparator, TellsTheLatenessOfAMemberLateByAboutARoundOfItsTables) {
  constexpr int tables_every = 5;
  constexpr int tables_in_a_round = 16;
  const auto content = [](int sent) {
    return sent % tables_every == 0 ? 10'000 + sent / tables_every % tables_in_a_round : sent;
  };
  for (const std::int64_t late_ms : {1040, 1260, 1440, 1540, 1700}) {
    SCOPED_TRACE(::testing::Message() << late_ms << " ms late");
    const auto delay_at = [&](std::int64_t sent_ms) { return catching_up({late_ms, 5000, 700}, sent_ms); };
    std::vector<arrival> arrivals;
    for (int sent = 0; sent * interval_ms <= 10'000; ++sent) {
      const std::int64_t sent_ms = sent * interval_ms;
      arrivals.push_back({sent_ms, 0, content(sent), sent_ms});
      const std::int64_t late_arrival_ms = sent_ms + 20 + delay_at(sent_ms);
      arrivals.push_back({late_arrival_ms, 5, content(sent), late_arrival_ms});
    }

    testing::manual_clock clock;
    stream_binary_comparator comparator(2000);
    std::optional<std::int64_t> unlike_at_ms;
    std::optional<std::int64_t> first_offset_ms;
    play(comparator, clock, arrivals, [&](bool identical, std::int64_t now_ms) {
      if (now_ms > 3100 && !identical && !unlike_at_ms) unlike_at_ms = now_ms;
      const stream_binary_comparator::slot_offsets offsets = comparator.get_offsets();
      if (!first_offset_ms && offsets[0] && offsets[5]) first_offset_ms = *offsets[5] - *offsets[0];
    });
    EXPECT_EQ(unlike_at_ms, std::nullopt);
    ASSERT_TRUE(first_offset_ms.has_value());
    EXPECT_NEAR(*first_offset_ms, late_ms + 20, 20);
    ASSERT_TRUE(comparator.get_offsets()[5] && comparator.get_offsets()[0]);
    EXPECT_NEAR(*comparator.get_offsets()[5] - *comparator.get_offsets()[0], 20, 20);
  }
}

// Where the source itself falls behind, every path slowing down alike, each member's pace holds its datagrams by as
// much, here by more than the window and longer than a member counts as fresh: no member is late against another.
// The comparator still finds that they carry one stream, 20 ms apart, and still sees when one of them carries another.
TEST(Comparator, FindsOneStreamWhereEveryMemberIsHeldAlike) {
  constexpr std::int64_t growth_from_ms = 3500;
  constexpr std::int64_t growth_ms_per_s = 300;
  constexpr std::int64_t longest_hold_ms = 3500;
  constexpr std::int64_t apart_ms = 20;
  constexpr std::int64_t another_stream_from_ms = 10'000;  // As sent.
  struct arrival {
    std::int64_t at_ms;
    std::int64_t counted_ms;  // By the member's pace, which leaves out how far the paths have slowed down.
    std::size_t slot;
    int number;
  };
  std::vector<arrival> arrivals;
  for (int sent = 0; sent * interval_ms <= 14'000; ++sent) {
    const std::int64_t sent_ms = sent * interval_ms;
    const std::int64_t hold_ms =
        std::clamp<std::int64_t>((sent_ms - growth_from_ms) * growth_ms_per_s / 1000, 0, longest_hold_ms);
    arrivals.push_back({.at_ms = sent_ms + hold_ms, .counted_ms = sent_ms, .slot = 0, .number = sent});
    arrivals.push_back({.at_ms = sent_ms + apart_ms + hold_ms,
                        .counted_ms = sent_ms + apart_ms,
                        .slot = 5,
                        .number = sent_ms < another_stream_from_ms ? sent : sent + 5000});
  }
  std::ranges::stable_sort(arrivals, {}, &arrival::at_ms);

  testing::manual_clock clock;
  const std::int64_t start_ms = now_ms();
  stream_binary_comparator comparator(2000);
  std::int64_t now = 0;
  for (const arrival& next : arrivals) {
    clock.advance_ms(next.at_ms - now);
    now = next.at_ms;
    comparator.push_packet(next.slot, numbered_packet(next.number), start_ms + next.counted_ms);
    if (now < 4000 || next.counted_ms >= another_stream_from_ms) continue;
    ASSERT_TRUE(comparator.identical()) << "at " << now << " ms";
    ASSERT_NEAR(*comparator.get_offsets()[5] - *comparator.get_offsets()[0], apart_ms, 2) << "at " << now << " ms";
  }
  EXPECT_FALSE(comparator.identical());
}

}  // namespace
}  // namespace ulvo
