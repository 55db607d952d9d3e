#include <gtest/gtest.h>

#include "packets.h"
#include "support/captured_log.h"
#include "support/manual_clock.h"
#include "support/wait.h"
#include "ts/pacing/smoother_pool.h"
#include "ts/pacing/timestamp_smoother.h"

namespace ulvo::testing {
namespace {

constexpr std::uint16_t video_pid = 0x100;
constexpr std::int64_t first_pcr = 5'000'000;
constexpr std::int64_t pcr_interval = 3600;
constexpr std::uint32_t buffers_per_block = 10;

/// Seven packets, of which one may carry a PCR.
buffer_ptr datagram(std::optional<std::int64_t> pcr = {}, int pcr_index = 0, const byte_vector& header = {}) {
  byte_vector bytes = header;
  for (int index = 0; index < 7; ++index) {
    bytes = bytes + (pcr && index == pcr_index ? pcr_packet(video_pid, *pcr) : plain_packet(video_pid));
  }
  return buffer_of(bytes);
}

/// One buffer of a constant-rate stream.
buffer_ptr stream_buffer(std::uint32_t index) {
  if (index % buffers_per_block != 0) return datagram();
  return datagram(first_pcr + index / buffers_per_block * pcr_interval);
}

class recorder : public smoothed_handler {
 public:
  struct delivery {
    bool late;
    std::uint32_t due;
    std::uint32_t value;
    std::int64_t time;
  };

  void on_smoothed(bool late, const buffer_ptr&, std::uint32_t due, std::uint8_t, std::uint32_t value) override {
    deliveries.push_back({late, due, value, now_90khz()});
    ++count;
  }
  void on_idle() override { ++idle_passes; }

  /// Only while no other thread paces.
  std::vector<delivery> deliveries;
  std::atomic<std::size_t> count{0};
  std::atomic<int> idle_passes{0};
};

class PcrSmoother : public ::testing::Test {
 protected:
  void make(pcr_smoother_settings settings = {.latency_ms = 300}) {
    settings.pooled = true;
    smoother.emplace(settings, &out);
  }
  void SetUp() override { make(); }

  bool put(const buffer_ptr& buffer) { return smoother->put(buffer, {.value = next_value++}); }
  bool put_pcr(std::int64_t pcr, std::uint16_t pid = video_pid) { return put(buffer_of(pcr_packet(pid, pcr))); }

  void run_for_ms(int duration) {
    for (int ms = 0; ms < duration; ++ms) {
      for (int pass = 0; pass < 8 && smoother->work();) ++pass;
      clock.advance_ms(1);
    }
  }

  std::int64_t gap_before(std::size_t index) const {
    return out.deliveries.at(index).due - out.deliveries.at(index - 1).due;
  }

  void expect_everything_in_order_and_in_time() const {
    ASSERT_EQ(out.deliveries.size(), next_value);
    for (std::uint32_t index = 0; index < next_value; ++index) {
      ASSERT_EQ(out.deliveries[index].value, index);
      ASSERT_FALSE(out.deliveries[index].late) << index;
    }
    EXPECT_EQ(smoother->total_packets(), 0);
  }

  manual_clock clock;
  recorder out;
  std::optional<pcr_smoother> smoother;
  std::uint32_t next_value = 0;
};

TEST_F(PcrSmoother, SpreadsBurstsEvenly) {
  for (int burst = 0; burst < 30; ++burst) {
    for (std::uint32_t i = 0; i < 3 * buffers_per_block; ++i) put(stream_buffer(next_value));
    run_for_ms(120);
  }
  smoother->end_continuity();
  run_for_ms(500);

  expect_everything_in_order_and_in_time();
  // From the second burst on, the offset has settled.
  for (std::size_t index = 3 * buffers_per_block + 2; index < next_value; ++index) {
    ASSERT_EQ(gap_before(index), pcr_interval / buffers_per_block) << index;
    ASSERT_NEAR(out.deliveries[index].time, out.deliveries[index].due, ticks_90khz_per_ms);
  }
}

TEST_F(PcrSmoother, AllowsForTheBytesInFrontOfAPcr) {
  const byte_vector rtp_header = from_hex("80 21 0001 00000000 00000000");
  run_for_ms(1);
  const std::int64_t start = now_90khz();
  put(datagram(first_pcr, 0, rtp_header));
  run_for_ms(40);
  for (int i = 0; i < 3; ++i) put(datagram({}, 0, rtp_header));
  put(datagram(first_pcr + pcr_interval, 6, rtp_header));
  run_for_ms(400);

  const std::int64_t bytes_between_pcrs = 5 * 1328 + 1128;
  expect_everything_in_order_and_in_time();
  EXPECT_EQ(out.deliveries.back().due, start + 300 * 90 + pcr_interval - 1140 * pcr_interval / bytes_between_pcrs);
}

TEST_F(PcrSmoother, KeepsTimeWhenAShortBufferFollowsALongOne) {
  put_pcr(first_pcr);
  put(datagram(first_pcr + pcr_interval, 6));
  put_pcr(first_pcr + 2 * pcr_interval);
  put(datagram());
  smoother->end_continuity();
  run_for_ms(600);
  expect_everything_in_order_and_in_time();
}

TEST_F(PcrSmoother, OpensAContinuityWhenThePcrJumps) {
  std::int64_t pcr = ts_clock_modulus - 1'000'000;
  EXPECT_FALSE(put_pcr(pcr));
  for (const auto& [step, jump] :
       {std::pair{359'999, false}, {360'000, true}, {0, true}, {-1, true}, {280'000, false}, {100, true}, {1, false}}) {
    pcr = (pcr + step) % ts_clock_modulus;
    EXPECT_EQ(put_pcr(pcr), jump) << step;
  }
}

TEST_F(PcrSmoother, ChangesItsPidOnlyWhenTheLockedOneFallsSilent) {
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(put_pcr(first_pcr + i * pcr_interval));
    EXPECT_FALSE(put_pcr(i * pcr_interval, 0x200));
  }
  EXPECT_FALSE(put_pcr(19 * pcr_interval + 36'000, 0x200));
  EXPECT_TRUE(put_pcr(19 * pcr_interval + 36'001, 0x200));
  put_pcr(20 * pcr_interval + 36'001, 0x200);
  run_for_ms(1500);

  expect_everything_in_order_and_in_time();
  EXPECT_EQ(gap_before(39) + gap_before(40), 10 * ticks_90khz_per_ms) << "the old PID's tail goes out fast";
}

TEST_F(PcrSmoother, RecoversFromMoreJumpsThanItCanHold) {
  const captured_log log;
  const std::int64_t alive_before = pcr_continuity::alive();
  for (int jump = 0; jump < 17; ++jump) put_pcr(first_pcr);
  EXPECT_EQ(smoother->dropped_put(), 2);
  EXPECT_EQ(log.count("pcr_smoother::put - PCR jump, no room for new continuity id="), 1);
  run_for_ms(2000);
  EXPECT_EQ(out.count, 15U);
  EXPECT_EQ(pcr_continuity::alive(), alive_before);

  EXPECT_FALSE(put_pcr(first_pcr));
  put_pcr(first_pcr + pcr_interval);
  run_for_ms(400);
  EXPECT_EQ(out.count, 17U);
  EXPECT_EQ(log.count("partial data; increase smoothing latency"), 1) << "once for each gap";
}

TEST_F(PcrSmoother, PacesAnImplausibleBlockAtTheDefaultRate) {
  make({.continuous_sync = false, .max_kbps = 1000, .default_kbps = 720});
  put_pcr(first_pcr);
  put_pcr(first_pcr + 1);
  run_for_ms(10);
  EXPECT_EQ(gap_before(1), 188);
}

TEST_F(PcrSmoother, MarksBuffersThatAreTwoSecondsOverdue) {
  make({.continuous_sync = false});
  put_pcr(first_pcr);
  put_pcr(first_pcr + pcr_interval);
  smoother->work();
  clock.advance_ms(2030);
  smoother->work();
  EXPECT_TRUE(out.deliveries.at(0).late);
  EXPECT_FALSE(out.deliveries.at(1).late);
  EXPECT_EQ(smoother->late_total(), 1);
}

TEST_F(PcrSmoother, GivesUpBuffersThatNoPcrEnds) {
  const buffer_ptr without_pcr = buffer_of(plain_packet(video_pid));
  for (const bool ever_had_pcr : {true, false}) {
    make();
    if (ever_had_pcr) put_pcr(first_pcr);
    while (smoother->total_packets() < 79'999) put(without_pcr);
    run_for_ms(1);
    EXPECT_EQ(smoother->late_total(), 0);
    put(without_pcr);
    run_for_ms(1);
    EXPECT_EQ(smoother->late_total(), 80'000);
    EXPECT_EQ(smoother->total_packets(), 0);
  }
}

TEST_F(PcrSmoother, FlushesAnOverfullQueueDownToAQuarter) {
  make({.continuous_sync = false});
  const buffer_ptr without_pcr = buffer_of(plain_packet(video_pid));
  for (int block = 0; next_value <= 400'000; ++block) {
    put_pcr(first_pcr + block * pcr_interval);
    for (int i = 0; i < 999; ++i) put(without_pcr);
  }
  while (smoother->work()) continue;
  EXPECT_NEAR(smoother->total_packets(), 99'995, 5);
  EXPECT_EQ(smoother->late_total(), std::ssize(out.deliveries));
}

TEST_F(PcrSmoother, WaitsOneLatencyAfterRunningDry) {
  make({.latency_ms = 100, .continuous_sync = false, .underflow_wait = true});
  run_for_ms(1);
  for (int i = 0; i < 4; ++i) put_pcr(first_pcr + i * pcr_interval);
  run_for_ms(110);
  EXPECT_EQ(out.count, 0U);
  run_for_ms(20);
  EXPECT_EQ(out.count, 1U);
}

TEST_F(PcrSmoother, CutsASegmentAndLetsACallerFetchThePieces) {
  byte_vector segment;
  for (std::uint32_t index = 0; index <= buffers_per_block; ++index)
    segment = segment + copy_of(stream_buffer(index).bytes());
  smoother->put_multi(buffer_of(segment), 185);
  EXPECT_EQ(smoother->total_packets(), 0);
  EXPECT_FALSE(smoother->make_null_packets(1));

  smoother->put_multi(buffer_of(segment), 184);
  EXPECT_FALSE(smoother->get(0)) << "not due yet";
  EXPECT_TRUE(same_bytes(smoother->make_null_packets(1).bytes(), packet("47 1FFF 10")));
  EXPECT_EQ(smoother->make_null_packets(7).offset(), 184U);
  EXPECT_FALSE(smoother->make_null_packets(8));

  byte_vector fetched;
  std::int64_t last_time = 0;
  while (const auto paced = smoother->get(any_lead)) {
    fetched = fetched + copy_of(paced->buffer.bytes());
    last_time = paced->time_to_send;
  }
  EXPECT_TRUE(same_bytes(fetched, segment));
  EXPECT_EQ(last_time, now_90khz() + 300 * ticks_90khz_per_ms);
}

TEST_F(PcrSmoother, ACallerThatFellBehindSkipsToTheLastFiveContinuities) {
  for (int jump = 0; jump < 8; ++jump) put_pcr(first_pcr);
  EXPECT_EQ(smoother->get(any_lead).value().value, 3U);
  EXPECT_EQ(smoother->total_packets(), 4);
}

/// Feeds from this thread, with a jump every few blocks, and waits until all has come out.
void stream_through(pcr_smoother& smoother, const recorder& out) {
  constexpr std::uint32_t buffers = 200;
  for (std::uint32_t index = 0; index < buffers; ++index) smoother.put(stream_buffer(index % 25), {.value = index});
  smoother.end_continuity();
  ASSERT_TRUE(wait_until([&] { return out.count == buffers && out.idle_passes > 0; }));
  for (std::uint32_t index = 0; index < buffers; ++index) ASSERT_EQ(out.deliveries[index].value, index);
}

TEST(SmootherThreads, ItsOwnThreadDeliversAcrossJumps) {
  recorder out;
  pcr_smoother smoother({.id = "test", .latency_ms = 20, .fast_idle = true}, &out);
  stream_through(smoother, out);
}

TEST(SmootherThreads, APoolSlotIsFilledThenStartedThenStopped) {
  recorder out;
  smoother_pool pool;
  EXPECT_FALSE(pool.create_pooled(-1, &out, {}) || pool.create_pooled(64, &out, {}));
  EXPECT_FALSE(pool.thread_pool_setup(63, 50, true));

  const auto smoother = pool.create_pooled(63, &out, {.latency_ms = 20});
  pool.create_pooled(63, nullptr, {});
  ASSERT_TRUE(pool.thread_pool_setup(63, 50, true));
  EXPECT_FALSE(pool.create_pooled(63, &out, {}));
  stream_through(*smoother, out);

  EXPECT_TRUE(pool.thread_pool_stop(63));
  EXPECT_FALSE(pool.thread_pool_stop(63));
  EXPECT_EQ(smoother.use_count(), 1);
}

TEST(TimestampSmoother, TakesOutJitterAcrossTheWrap) {
  for (const bool use_window : {false, true}) {
    manual_clock clock;
    timestamp_smoother smoother({.use_window = use_window});
    const std::int64_t start = now_90khz();
    std::uint32_t timestamp = 0xFFFFE000;
    for (const int arrival_ms : {0, 130, 200, 390}) {
      clock.set_ms(manual_clock::default_start_ms + arrival_ms);
      smoother.put(datagram(), timestamp);
      EXPECT_EQ(smoother.get(0).value().time_to_send, start + 9000 + (timestamp - 0xFFFFE000));
      timestamp += 9000;
    }
  }
}

TEST(TimestampSmoother, HoldsABufferBackUntilItIsDueOrTooManyWait) {
  manual_clock clock;
  timestamp_smoother smoother({.max_queued = 2});
  smoother.put(datagram(), 0);
  EXPECT_TRUE(smoother.get(0));
  smoother.put(datagram(), 1000);
  smoother.put(datagram(), 2000);
  EXPECT_FALSE(smoother.get(999));
  smoother.put(datagram(), 3000);
  EXPECT_TRUE(smoother.get(0));
  EXPECT_TRUE(smoother.get(2000));
  EXPECT_TRUE(smoother.get(any_lead));
  EXPECT_FALSE(smoother.get(any_lead));
}

}  // namespace
}  // namespace ulvo::testing
