#include "recovery/qos_filter.h"

#include <gmock/gmock.h>

#include <deque>
#include <optional>
#include <set>

#include "packets.h"
#include "recovery/arq/native_request.h"
#include "recovery/arq/request_credit.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A chain whose reorder filter never waits, and an owner that notes what it is given.
class QosFilter : public ::testing::Test, protected qos_filter_handler, protected recovery_filter_handler {
 protected:
  const recovery_settings live{.packet_rate = 1000, .max_latency_ms = 1000};
  static constexpr uint32_t ms = 90;

  void configure(const recovery_settings& settings, bool managed = false) {
    chain_.configure(this, {.recovery = settings, .managed = managed, .initial_latency_ms = initial_latency_ms_});
    chain_.set_reorder_pass_through();
  }

  uint32_t stream_time() const { return static_cast<uint32_t>(now_90khz()); }

  void put(std::initializer_list<uint32_t> sequences, char type = 'V') {
    for (const uint32_t sequence : sequences) {
      chain_.put(make_packet({.type = type, .sequence = sequence, .stamp = stream_time()}), stream_time(), now_90khz());
    }
  }

  void run_ms(int duration) {
    for (int i = 0; i < duration; ++i) {
      clock_.advance_90khz(ms + 1);
      chain_.put({}, stream_time(), now_90khz());
    }
  }

  std::vector<uint32_t> requested(size_t entry_size = 2) {
    std::vector<uint32_t> all;
    for (const byte_vector& request : std::exchange(requests_, {})) {
      std::ranges::copy(requested_in(request, entry_size), std::back_inserter(all));
    }
    return all;
  }

  bool qos_packet_ready(const buffer_ptr& packet, uint32_t sequence, uint32_t /*previous_stamp*/) override {
    if (refusals_ > 0 && refusals_-- > 0) return false;
    if (full_behind_ && *full_behind_ != sequence) return false;
    full_behind_.reset();
    delivered_.push_back(sequence);
    last_packet_ = to_vector(packet);
    return true;
  }
  void deliver_null_datagram() override { ++nulls_; }
  bool send_recovery_request(const buffer_ptr& request) override {
    if (can_send_) requests_.push_back(to_vector(request));
    request_memory_.push_back(request.bytes().data());
    if (keeps_requests_) kept_requests_.push_back(request);
    return can_send_;
  }
  bool add_recovery_request(uint32_t sequence) override {
    if (takes_over_) taken_over_.insert(sequence);
    return takes_over_;
  }
  bool remove_recovery_request(uint32_t sequence) override { return taken_over_.erase(sequence) > 0; }
  void on_repair_given_up(uint32_t sequence) override { given_up_.push_back(sequence); }

  manual_clock clock_;
  qos_filter chain_{this};
  uint32_t initial_latency_ms_ = 1000;
  int refusals_ = 0;
  std::optional<uint32_t> full_behind_;  // refuses all but this one, once
  bool can_send_ = true;
  bool takes_over_ = false;
  std::vector<uint32_t> delivered_;
  byte_vector last_packet_;
  int nulls_ = 0;
  std::vector<byte_vector> requests_;
  std::vector<const uint8_t*> request_memory_;
  bool keeps_requests_ = false;  // as an owner that queues them
  std::vector<buffer_ptr> kept_requests_;
  std::set<uint32_t> taken_over_;
  std::vector<uint32_t> given_up_;
};

const std::string no_header = "000000000000000000000000";

TEST_F(QosFilter, WithoutLatencyOrFecOnlyReorders) {
  configure({.packet_rate = 1000});
  put({1, 3});
  put({2}, 'X');
  run_ms(5);
  EXPECT_THAT(delivered_, ElementsAre(1, 3));
  EXPECT_THAT(requests_, IsEmpty());
  EXPECT_EQ(chain_.get_stats().latency_ms, std::nullopt);
}

TEST_F(QosFilter, LaysOutRequestsForEachKindOfStream) {
  configure(live);
  put({0x1233, 0x1236});
  run_ms(1);
  configure({.packet_rate = 1000, .max_latency_ms = 1000, .high_bitrate = true});
  put({0xABCDD, 0xABCDF}, 'p');
  run_ms(1);
  configure({.packet_rate = 1000, .max_latency_ms = 1000, .progressive = true});
  put({0, 1, 2, 4}, 'a');
  run_ms(1);
  EXPECT_THAT(requests_, ElementsAre(from_hex(no_header + "0200 0000 3412 3512 0000"),
                                     from_hex(no_header + "0100 0000 DEBC0A00 00000000"),
                                     from_hex(no_header + "0100 0000 03000000 00000000 02000000")));
}

TEST_F(QosFilter, RepeatsARequestEachIntervalUntilItIsAnswered) {
  configure(live);
  chain_.set_retransmission_interval(30, 10);
  put({1, 3});
  run_ms(100);
  EXPECT_THAT(requested(), ElementsAre(2, 2, 2, 2));
  EXPECT_NEAR(chain_.max_latency(), 900, 2);
  EXPECT_EQ(chain_.last_good_sequence(), 1U);

  put({2}, 'X');
  run_ms(100);
  EXPECT_THAT(requested(), IsEmpty());
  EXPECT_THAT(delivered_, ElementsAre(1, 2, 3));
  const recovery_statistics statistics = chain_.get_stats().recovery;
  EXPECT_EQ(statistics.requested, 4U);
  EXPECT_EQ(statistics.arq_recovered, 1U);
  EXPECT_EQ(statistics.retransmitted_bit_rate, 32U * 8 * 90'000 / (200 * 91));
}

// A packet held back on the way is asked for, and may come before its resend or after it: either way the path lost
// nothing. A second copy of either kind says nothing more.
TEST_F(QosFilter, CountsAPacketThatCameBehindItsRequestAsComingAnyway) {
  struct arrival_case {
    const char* name;
    std::string types;  // of the copies of the missing packet, in the order they come
    uint64_t came_anyway;
    uint64_t arq_recovered;
  };
  for (const arrival_case& each :
       {arrival_case{"before its resend", "VX", 1, 0}, arrival_case{"after its resend", "XV", 1, 1},
        arrival_case{"twice after its resend", "XVV", 1, 1}, arrival_case{"only resent", "XX", 0, 1}}) {
    SCOPED_TRACE(each.name);
    configure(live);
    const uint32_t sent = stream_time();
    put({1, 3});
    run_ms(10);
    for (const char type : each.types) {
      chain_.put(make_packet({.type = type, .sequence = 2, .stamp = sent}), stream_time(), now_90khz());
    }
    run_ms(1100);
    EXPECT_THAT(delivered_, ElementsAre(1, 2, 3));
    const recovery_statistics statistics = chain_.get_stats().recovery;
    EXPECT_EQ(statistics.came_anyway, each.came_anyway);
    EXPECT_EQ(statistics.arq_recovered, each.arq_recovered);
    EXPECT_EQ(statistics.lost, 0U);
    delivered_.clear();
  }
}

TEST_F(QosFilter, SendsRequestsInPairsWhenThereIsTimeForFew) {
  configure(live);
  chain_.set_retransmission_interval(90, 40);
  put({1, 3});
  run_ms(15);
  EXPECT_THAT(requested(), ElementsAre(2, 2));
  run_ms(80);
  EXPECT_THAT(requested(), IsEmpty());
}

TEST_F(QosFilter, SpreadsABurstOverTime) {
  configure(live);
  put({0, 41});
  run_ms(1);
  EXPECT_THAT(requested(), ElementsAre(1, 2, 3, 4));
  run_ms(1);
  EXPECT_THAT(requested(), ElementsAre(5, 6, 7, 8));
}

TEST_F(QosFilter, KeepsARequestThatCouldNotBeSent) {
  for (const bool managed : {true, false}) {
    configure(live, managed);
    can_send_ = false;
    put({1, 3});
    if (managed) chain_.create_requests(2);
    run_ms(3);
    can_send_ = true;
    run_ms(1);
    EXPECT_THAT(requested(), ElementsAre(2));
    chain_.reset();
  }
}

// Steady loss allocates nothing, but a request must not be written into a buffer that the owner still holds.
TEST_F(QosFilter, WritesARequestIntoAnEarlierOnesBufferOnlyOnceTheOwnerLetsGo) {
  configure(live);
  for (const bool owner_keeps : {false, true}) {
    SCOPED_TRACE(owner_keeps);
    keeps_requests_ = owner_keeps;
    put({1, 3});
    run_ms(35);
    ASSERT_GE(requests_.size(), 3U);
    const std::set<const uint8_t*> buffers(request_memory_.begin(), request_memory_.end());
    EXPECT_EQ(buffers.size(), owner_keeps ? request_memory_.size() : 1U);
    for (size_t i = 0; i < kept_requests_.size(); ++i) EXPECT_EQ(to_vector(kept_requests_[i]), requests_[i]);

    chain_.reset();
    requests_.clear();
    request_memory_.clear();
  }
}

TEST_F(QosFilter, RequestsNoMoreThanItsCredit) {
  configure({.packet_rate = 10, .max_latency_ms = 1000});  // a credit of 20, and 50 more each second
  put({0, 80});
  run_ms(200);
  EXPECT_THAT(requested().size(), ::testing::AllOf(::testing::Ge(22U), ::testing::Le(33U)));
  EXPECT_GT(chain_.get_stats().recovery.not_requested, 0U);
}

// The packet counts what the credit allows, and its length covers one entry more: the first number that was cut off.
TEST_F(QosFilter, StopsRequestingWhileMostFiltersOfABusyProcessAreOutOfCredit) {
  configure(live);
  std::deque<request_credit> others;
  for (int i = 0; i < 39; ++i) others.emplace_back(live);
  for (int i = 0; i < 29; ++i) others[i].on_out_of_credit(now_90khz(), 1000, /*cpu_percent=*/90);
  others[29].on_out_of_credit(now_90khz(), 1000, /*cpu_percent=*/50);
  EXPECT_FALSE(request_credit::globally_locked(now_90khz()));

  others[30].on_out_of_credit(now_90khz(), 1000, /*cpu_percent=*/60);
  put({1, 3});
  run_ms(200);
  EXPECT_THAT(requested(), IsEmpty());
  EXPECT_EQ(chain_.get_stats().recovery.not_requested, 1U);
  EXPECT_FALSE(request_credit::globally_locked(now_90khz() + 15'000 * ms));

  clock_.advance_ms(4000);
  for (request_credit& other : others) other.on_pass(now_90khz(), 1000);
  put({5});
  run_ms(1);
  EXPECT_THAT(requested(), ::testing::Contains(4));
}

TEST_F(QosFilter, KeepsNoMoreThanTheTableHolds) {
  configure({.packet_rate = 20'000, .max_latency_ms = 1000});
  put({0, 10'001});
  EXPECT_EQ(chain_.get_stats().recovery.not_requested, 10'000U - 8192);
}

TEST_F(QosFilter, RequestsALostTail) {
  configure(live);
  put({995});
  chain_.set_expected_last(998);
  run_ms(1);
  EXPECT_THAT(requested(), ElementsAre(996, 997, 998));
}

TEST_F(QosFilter, TakesBackEveryRequestThatTheOwnerTookOver) {
  configure(live);
  takes_over_ = true;
  put({1, 4});
  run_ms(100);
  EXPECT_THAT(taken_over_, ElementsAre(2, 3));
  EXPECT_THAT(requested(), ElementsAre(2, 3));
  chain_.reset();
  EXPECT_THAT(taken_over_, IsEmpty());

  configure({.packet_rate = 100, .max_latency_ms = 1000});
  put({1, 4});
  run_ms(1);
  put({10'000});  // far beyond the store
  EXPECT_THAT(taken_over_, IsEmpty());
  EXPECT_EQ(delivered_.back(), 10'000U);
  EXPECT_EQ(chain_.get_stats().recovery.overflow_losses, 9998U);
}

TEST_F(QosFilter, KeepsWhatItHoldsWhenAnAnswerFindsTheStoreOverfull) {
  configure({.packet_rate = 100, .max_latency_ms = 1000});  // the store spans 101 packets
  put({0});
  for (uint32_t sequence = 2; sequence < 100; ++sequence) put({sequence});
  put({150});
  put({149}, 'X');
  run_ms(1100);
  EXPECT_EQ(delivered_.size(), 101U);
}

TEST_F(QosFilter, ChangesItsLatencyAndRequestsInMidStream) {
  configure(live);
  put({1, 3});
  chain_.change_qos(1000, 200, /*arq=*/false, /*adaptive=*/false);
  chain_.set_latency(200 * ms);
  run_ms(205);
  EXPECT_THAT(requests_, IsEmpty());
  EXPECT_THAT(delivered_, ElementsAre(1, 3));
  EXPECT_EQ(chain_.get_stats().recovery.lost, 1U);
  chain_.reset_statistics();
  EXPECT_EQ(chain_.get_stats().recovery, recovery_statistics{});
}

TEST_F(QosFilter, RaisesTheLatencyBeforeItGivesUpAGap) {
  initial_latency_ms_ = 100;
  configure(live);
  put({1, 3});
  run_ms(300);
  EXPECT_NEAR(chain_.current_latency() / ms, 310, 10);
  EXPECT_EQ(chain_.output_latency(), 1000 * ms);
  run_ms(680);
  EXPECT_THAT(delivered_, ElementsAre(1));
  run_ms(20);
  EXPECT_THAT(delivered_, ElementsAre(1, 3));
  put({2}, 'X');
  EXPECT_EQ(chain_.get_stats().recovery.late_duplicates, 1U);
}

TEST_F(QosFilter, LetsAnOwnerThatStopsTakeTheBacklogOfAGapAtOnce) {
  configure(live);
  std::vector<uint32_t> queued{1};
  for (uint32_t sequence = 3; sequence <= 101; ++sequence) queued.push_back(sequence);
  for (const uint32_t sequence : queued) {
    if (sequence == queued.back()) clock_.advance_ms(1010);  // 2 is given up on this arrival
    put({sequence});
  }
  EXPECT_THAT(delivered_, ElementsAre(1, 3, 4, 5, 6)) << "a few for each arrival";

  requested();
  chain_.release_all(stream_time(), now_90khz());
  EXPECT_EQ(delivered_, queued);
  EXPECT_THAT(requests_, IsEmpty());
}

TEST_F(QosFilter, AdaptiveLatencySinksToTheJitterAfterAQuietDay) {
  constexpr int64_t hour_ms = 3'600'000;
  configure({.packet_rate = 1000, .max_latency_ms = 1000, .adaptive = true});
  EXPECT_EQ(chain_.output_latency(), 20 * ms);
  put({1, 3});
  run_ms(195);
  put({2}, 'X');
  chain_.update_jitter(50 * ms);
  for (const auto& [hours, latency_ms] : {std::pair{24, 200U}, {10, 92U}, {10, 50U}}) {
    clock_.advance_ms(hours * hour_ms - 1000);
    EXPECT_EQ(chain_.get_stats().latency_ms, latency_ms);
  }
}

TEST_F(QosFilter, FixedDelayTakesThePathOutOfTheLatency) {
  configure({.packet_rate = 1000, .max_latency_ms = 1000, .fixed_delay = true});
  chain_.set_retransmission_interval(100, 40);
  EXPECT_EQ(chain_.output_latency(), 960 * ms);
}

TEST_F(QosFilter, StuffsNullsAtThePaceOfTheLostPackets) {
  configure({.packet_rate = 1000, .max_latency_ms = 1000, .nulls = true});
  put({0});
  clock_.advance_ms(100);
  put({10});
  run_ms(945);  // 1055 ms after the first
  EXPECT_EQ(nulls_, 5);
  run_ms(50);
  EXPECT_EQ(nulls_, 9);

  put({30});  // no time between the stamps to spread them over
  clock_.advance_ms(2000);
  run_ms(2);
  EXPECT_EQ(nulls_, 13);
  EXPECT_THAT(delivered_, ElementsAre(0, 10, 30));
}

TEST_F(QosFilter, RenumbersAPacketWhoseTopBitIsFlipped) {
  configure(live);
  put({7});
  clock_.advance_ms(1);
  put({8 + 0x8000});
  EXPECT_EQ(byte_vector(last_packet_.begin() + 8, last_packet_.begin() + 12), from_hex("34 12 56 00"));
  clock_.advance_ms(50);  // too long after the last one to be its successor
  put({9 + 0x8000, 9});
  EXPECT_THAT(delivered_, ElementsAre(7, 8, 9));
}

TEST_F(QosFilter, TakesAPacketBehindButSentLaterForTheStreamBackFromAnOutage) {
  configure(live);
  put({1, 2});
  clock_.advance_ms(5);
  put({4});
  // A copy that came without a stamp, and was given that of the last packet to arrive.
  chain_.put(make_packet({.sequence = 1, .stamp = stream_time()}), stream_time(), now_90khz());
  put({3});
  const uint32_t before_outage = stream_time();
  clock_.advance_ms(40'000);
  put({40'005, 40'006});  // more than half the numbers later
  // Sent before the outage, held up on the way: its number seems to lie ahead now.
  chain_.put(make_packet({.sequence = 5, .stamp = before_outage}), stream_time(), now_90khz());
  put({40'007});
  run_ms(1100);
  EXPECT_THAT(delivered_, ElementsAre(1, 2, 3, 4, 40'005, 40'006, 40'007));
  const qos_statistics statistics = chain_.get_stats();
  EXPECT_EQ(statistics.recovery.late_duplicates, 2U);
  EXPECT_EQ(statistics.recovery.lost, 40'000U);
}

// A corrupt or forged packet behind the stream with a stamp from far ahead, alone, is no return from an outage: taken
// for one, it would have every later packet dropped as sent before it.
TEST_F(QosFilter, TakesNoSinglePacketBehindForAReturnFromAnOutage) {
  configure(live);
  put({40'001, 40'002});
  chain_.put(make_packet({.sequence = 30'000, .stamp = stream_time() + 1'000'000}), stream_time(), now_90khz());
  clock_.advance_ms(5);
  put({40'003, 40'004});
  run_ms(1100);
  EXPECT_THAT(delivered_, ElementsAre(40'001, 40'002, 40'003, 40'004));
  EXPECT_EQ(chain_.get_stats().recovery.lost, 0U);
}

// A later copy may be forged; the first one to come leaves the store.
TEST_F(QosFilter, KeepsTheFirstCopyOfAPacket) {
  configure(live);
  put({1, 3});
  const uint32_t sent = stream_time();
  chain_.put(make_packet({.sequence = 3, .stamp = sent, .payload_size = 30}), stream_time(), now_90khz());
  run_ms(1100);
  EXPECT_THAT(delivered_, ElementsAre(1, 3));
  EXPECT_EQ(last_packet_, to_vector(make_packet({.sequence = 3, .stamp = sent})));
}

TEST_F(QosFilter, TakesAnUnknownFecTypeAsNone) {
  configure({.packet_rate = 1000, .max_latency_ms = 1000, .fec_type = 'Z', .fec_wait_ms = 500});
  put({1, 3});
  put({1}, 'T');
  run_ms(1);
  EXPECT_THAT(requested(), ElementsAre(2));
}

TEST_F(QosFilter, DownloadStartsAtZeroAndTakesRecoveredPacketsOutOfOrder) {
  configure({.packet_rate = 1000, .max_latency_ms = 1000, .progressive = true, .deliver_late_progressive = true});
  put({2}, 'a');
  run_ms(1);
  EXPECT_THAT(requested(4), ElementsAre(0, 1));
  put({1}, 'b');
  run_ms(1500);
  EXPECT_THAT(delivered_, ElementsAre(1, 2));

  requests_.clear();
  run_ms(10);
  EXPECT_THAT(requested(4), ::testing::AllOf(::testing::Each(0), ::testing::Not(IsEmpty())));

  // A refused packet that bypassed the store is not overwritten by the next one out of it.
  refusals_ = 1;
  put({0, 3}, 'a');
  run_ms(2);
  EXPECT_THAT(delivered_, ElementsAre(1, 2, 0, 3));
}

// A download's store that is full behind a packet given up takes nothing but the repair of it, which must be asked for
// while the store waits and reach it, as data or sent again.
TEST_F(QosFilter, DownloadHandsAnOwnerFullBehindAGapTheRepairOfIt) {
  for (const char resent_as : {'a', 'b'}) {
    SCOPED_TRACE(resent_as);
    configure({.packet_rate = 1000, .max_latency_ms = 1000, .progressive = true, .deliver_late_progressive = true});
    delivered_.clear();
    put({0, 1, 3, 4}, 'a');
    run_ms(1500);
    ASSERT_THAT(delivered_, ElementsAre(0, 1, 3, 4));

    full_behind_ = 2;
    put({5, 6}, 'a');
    requests_.clear();
    run_ms(100);
    EXPECT_THAT(requested(4), ::testing::Contains(2));
    put({2}, resent_as);
    run_ms(5);
    EXPECT_THAT(delivered_, ElementsAre(0, 1, 3, 4, 2, 5, 6));
  }
}

// A file whose packets are numbered as a live stream's is asked for as a live stream is, but a gap that the latency has
// passed is still asked for, across the wrap of the numbers, and its repair reaches the owner however it was sent. A
// copy of a packet behind that nobody asked for is dropped. A live stream gives the gap up.
TEST_F(QosFilter, FileNumberedAsLiveKeepsAskingForAGapThatTheLatencyPassed) {
  for (const bool repairs_passed_gaps : {true, false}) {
    for (const char resent_as : {'a', 'X'}) {
      SCOPED_TRACE(::testing::Message() << resent_as << (repairs_passed_gaps ? ", file" : ", live"));
      configure({.packet_rate = 1000,
                 .max_latency_ms = 1000,
                 .deliver_late_progressive = true,
                 .repairs_passed_gaps = repairs_passed_gaps});
      delivered_.clear();
      put({65'534, 0, 1}, 'a');
      run_ms(1500);
      ASSERT_THAT(delivered_, ElementsAre(65'534, 0, 1));

      requests_.clear();
      run_ms(100);
      EXPECT_EQ(::testing::Value(requested(), ::testing::Contains(65'535)), repairs_passed_gaps);
      put({1, 65'535}, resent_as);
      put({2}, 'a');
      run_ms(5);
      if (repairs_passed_gaps) {
        EXPECT_THAT(delivered_, ElementsAre(65'534, 0, 1, 65'535, 2));
      } else {
        EXPECT_THAT(delivered_, ElementsAre(65'534, 0, 1, 2));
      }
      run_ms(100);
      EXPECT_THAT(requested(), IsEmpty());
    }
  }
}

// Such a file wants every packet: a lost tail longer than the credit would let a live stream ask for is asked for as
// the credit comes back, and the repairs go on in order.
TEST_F(QosFilter, FileNumberedAsLiveAsksForATailBeyondItsCredit) {
  for (const bool repairs_passed_gaps : {true, false}) {
    SCOPED_TRACE(repairs_passed_gaps ? "file" : "live");
    configure({.packet_rate = 10, .max_latency_ms = 1000, .repairs_passed_gaps = repairs_passed_gaps});
    delivered_.clear();
    put({0}, 'a');
    chain_.set_expected_last(300);  // 82 requests at most for a live stream
    std::set<uint32_t> asked;
    for (int round = 0; round < 800; ++round) {
      run_ms(10);
      for (const uint32_t sequence : requested()) {
        asked.insert(sequence);
        put({sequence}, 'X');
      }
    }
    if (repairs_passed_gaps) {
      EXPECT_EQ(asked.size(), 300U);
      EXPECT_EQ(delivered_.size(), 301U);
      EXPECT_TRUE(std::ranges::is_sorted(delivered_));
    } else {
      EXPECT_THAT(asked, IsEmpty());
    }
    EXPECT_THAT(given_up_, IsEmpty());
  }
}

// What such a file can no longer ask for is told to the owner, which must not wait for it: the packets that an
// overflow of the store skips, and a gap left too far behind.
TEST_F(QosFilter, FileNumberedAsLiveTellsWhatItGivesUp) {
  for (const bool repairs_passed_gaps : {true, false}) {
    SCOPED_TRACE(repairs_passed_gaps ? "file" : "live");
    given_up_.clear();
    configure({.packet_rate = 100, .max_latency_ms = 1000, .repairs_passed_gaps = repairs_passed_gaps});
    put({1, 4});
    run_ms(1);
    put({10'000});  // far beyond the store
    run_ms(5);
    if (repairs_passed_gaps) {
      EXPECT_THAT(given_up_, ElementsAre(2));
    } else {
      EXPECT_THAT(given_up_, IsEmpty());
    }
  }
  configure({.packet_rate = 1000, .max_latency_ms = 1000, .repairs_passed_gaps = true});
  given_up_.clear();
  put({0, 2}, 'a');  // 1 is never answered
  for (uint32_t sequence = 3; sequence < 17'000; sequence += 500) {
    for (uint32_t next = sequence; next < sequence + 500; ++next) put({next}, 'a');
    run_ms(1);
  }
  run_ms(5);
  EXPECT_THAT(given_up_, ElementsAre(1));
}

TEST_F(QosFilter, DownloadRequestsAHugeGapPieceByPiece) {
  configure({.packet_rate = 10, .max_latency_ms = 1000, .progressive = true, .deliver_late_progressive = true});
  takes_over_ = true;
  put({10'000'000}, 'a');
  chain_.set_expected_last(16'000'000);
  run_ms(200);
  EXPECT_EQ(taken_over_.size(), 256U);  // what the store could take

  run_ms(1000);
  for (uint32_t sequence = 0; sequence < 100; ++sequence) put({sequence}, 'b');
  run_ms(5);
  EXPECT_EQ(*taken_over_.rbegin(), 355U);
  EXPECT_EQ(chain_.last_good_sequence(), 99U);
}

// A packet cut to the credit counts what the credit allows, and its length covers one entry more: the first number
// cut off, or nothing when there was none.
TEST(RequestPacket, CutToTheCreditKeepsOneEntryBeyondItsCount) {
  for (const auto& [credit, expected] :
       {std::pair{2U, "0200 0000 3412 3512 3612"}, {5U, "0300 0000 3412 3512 3612 0000"}}) {
    SCOPED_TRACE(credit);
    const buffer_ptr packet = make_request_buffer();
    const std::unique_ptr<request_packet_builder> builder = native_request::make_builder(false);
    native_request::begin(packet, *builder);
    for (const uint32_t sequence : {0x11234, 0x1235, 0x1236}) builder->push(sequence);
    builder->set_count(credit);
    native_request::close(packet, *builder, std::nullopt);
    EXPECT_EQ(to_vector(packet), from_hex(no_header + expected));
  }
}

TEST_F(QosFilter, ManagedChainRepeatsWhatItIsToldUntilItIsTakenBack) {
  configure({.packet_rate = 1000, .max_latency_ms = 1000, .interval_ms = 20}, /*managed=*/true);
  put({1, 5});
  EXPECT_TRUE(chain_.create_requests(0x12345) && chain_.create_requests(0x2345) && chain_.create_requests(9));
  run_ms(1);
  EXPECT_THAT(requests_, ElementsAre(from_hex(no_header + "0200 0000 4523 0900")));
  EXPECT_TRUE(chain_.remove_request(9));
  EXPECT_FALSE(chain_.remove_request(9));
  run_ms(30);
  EXPECT_THAT(requested(), ElementsAre(0x2345, 9, 0x2345));
  EXPECT_EQ(chain_.get_stats().recovery.requested, 3U);
}

TEST_F(QosFilter, ManagedChainFillsPacketsAsFarAsItsCreditGoes) {
  configure({.packet_rate = 700, .max_latency_ms = 1000}, /*managed=*/true);  // a credit of 700
  for (uint32_t sequence = 0; sequence < 1000; ++sequence) chain_.create_requests(sequence);
  run_ms(1);
  ASSERT_EQ(requests_.size(), 2U);
  EXPECT_EQ(requests_[0].size(), 16U + 670 * 2);
  EXPECT_EQ(requested().size(), 701U);
}

TEST_F(QosFilter, ManagedDownloadAsksTwiceWhenTimeIsShort) {
  configure({.packet_rate = 1000, .max_latency_ms = 700, .interval_ms = 100, .progressive = true}, /*managed=*/true);
  chain_.create_requests(0x12345);
  run_ms(50);
  const byte_vector request = from_hex(no_header + "0100 0000 45230100 00000000");
  EXPECT_THAT(requests_, ElementsAre(request, request));
}

}  // namespace
}  // namespace ulvo::testing
