/*
 * Works out beforehand when a datagram arrives on each path and whether that counts as late, then
 * plays the plan back in real time over loopback UDP. The constructor fills the tables of arrival
 * times, lateness, arrival order and packet numbering, and starts the thread last, because the
 * thread reads them without a lock. The thread sleeps until the next arrival or report, sends what
 * is due and notes how it was delivered. Those notes are handed out once the thread has been
 * joined.
 */
#include "system/merging/live_paths.h"

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <optional>
#include <random>

#include "platform/asio.h"
#include "support/sender/rist/rist_packets.h"
#include "system/merging/stream_shape.h"

namespace ulvo::testing {
namespace {

using clock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr std::chrono::milliseconds report_interval{100};
constexpr std::chrono::milliseconds longest_sleep{2};
// The listeners' feedback is small and a socket holds far more of it than comes in this time. Reading it at every
// wake would cost three calls that find nothing for each path and datagram, and under Wine each of them goes through
// the one server that the members' own sockets wait on.
constexpr std::chrono::milliseconds drain_interval{20};
// Even, as RIST wants it.
constexpr std::uint32_t source_ssrc = 0x5EED'0A10;

// Ticks of a 90 kHz clock: 1,000,000 us give 90,000. The cast wraps at 32 bits, after about 13
// hours, as RTP timestamps do.
std::uint32_t rtp_time(microseconds since_start) { return static_cast<std::uint32_t>(since_start.count() * 9 / 100); }

// Fixed point, whole seconds in the upper 32 bits and the fraction in the lower: 1,500,000 us give
// 1 and 0x80000000. The remainder is below 2^20, so shifting it by 32 cannot overflow. The seconds
// count from the steady clock's epoch, not from a date.
std::uint64_t ntp_time(clock::time_point time) {
  const auto micros = std::chrono::duration_cast<microseconds>(time.time_since_epoch()).count();
  return static_cast<std::uint64_t>(micros) / 1'000'000 << 32 |
         (static_cast<std::uint64_t>(micros) % 1'000'000 << 32) / 1'000'000;
}

struct path_sockets {
  explicit path_sockets(asio::io_context& io)
      : media(io, {asio::ip::address_v4::loopback(), 0}), reports(io, {asio::ip::address_v4::loopback(), 0}) {
    // Otherwise the last receive in drain would block once nothing is waiting, and hold up the
    // sending on every path.
    reports.non_blocking(true);
  }

  // The listener's feedback is read and forgotten: nothing is sent again.
  void drain() {
    std::array<std::uint8_t, 2048> room{};
    asio::ip::udp::endpoint from;
    boost::system::error_code nothing_waiting;
    while (reports.receive_from(asio::buffer(room), from, 0, nothing_waiting) > 0) {
    }
  }

  asio::ip::udp::socket media;
  asio::ip::udp::socket reports;
};

}  // namespace

bool path_plan::silent_at(std::uint64_t datagram) const {
  return std::ranges::any_of(
      silences, [&](const auto& silence) { return silence.first <= datagram && datagram <= silence.second; });
}

namespace {

// A RIST listener hands each datagram over a latency after the time that its clock of the sender gives it, and that
// clock follows the least delay of the path: at once at first, then, where the path gets faster, a thirty-second of
// the way every 50 ms. So a path that catches up brings datagrams sooner than its listener hands them over: they are
// held by as much as the clock still lags, in microseconds beyond the path's own delay.
class member_clock {
 public:
  // held_us_ starts at the first delay and from then on only falls, staying at or above least_us_.
  // From a hold of 40,000 us with a least of 0, the first step takes off 40,000 / 32 = 1250 and
  // leaves 38,750. The integer division leaves a gap below 32 us as it is.
  std::int64_t hold_us(std::int64_t delay_us, std::int64_t arrival_us) {
    if (!least_us_) {
      least_us_ = held_us_ = delay_us;
      next_step_us_ = arrival_us + step_us;
    }
    // Steps that fell due before this arrival go by the least delay known until then, so the new
    // delay is taken in after them.
    for (; next_step_us_ <= arrival_us; next_step_us_ += step_us) held_us_ -= (held_us_ - *least_us_) / steps;
    least_us_ = std::min(*least_us_, delay_us);
    return held_us_;
  }

 private:
  static constexpr std::int64_t step_us = 50'000;
  static constexpr std::int64_t steps = 32;

  std::optional<std::int64_t> least_us_;
  std::int64_t held_us_ = 0;
  std::int64_t next_step_us_ = 0;
};

}  // namespace

live_paths::live_paths(live_source_settings settings)
    : settings_(std::move(settings)),
      planned_(settings_.paths.size()),
      held_late_(settings_.paths.size()),
      deliveries_(settings_.paths.size(), std::vector<delivery>(settings_.count, delivery::none)),
      order_(settings_.paths.size()) {
  // Each path's jitter is its own, and lets a datagram overtake the one before only where the path reorders.
  std::mt19937_64 random(settings_.seed);
  // Microseconds between datagrams: 1000 bytes at 4,000,000 bit/s would give 2000. Kept as a
  // double and multiplied by the index, so that rounding does not add up.
  const double interval_us = 8e6 * static_cast<double>(merged_datagram_size) / static_cast<double>(settings_.bitrate);
  for (std::size_t path = 0; path < settings_.paths.size(); ++path) {
    const path_plan& plan = settings_.paths[path];
    microseconds previous{0};
    member_clock clock;
    const microseconds stall_start{static_cast<std::int64_t>(static_cast<double>(plan.stall_from) * interval_us) +
                                   plan.delay.count()};
    const microseconds stall_end = stall_start + plan.stall_for;
    for (std::uint64_t index = 0; index < settings_.count; ++index) {
      const auto jitter =
          plan.jitter.count() > 0 ? std::uniform_int_distribution<std::int64_t>(0, plan.jitter.count())(random) : 0;
      const microseconds on_path{static_cast<std::int64_t>(static_cast<double>(index) * interval_us) +
                                 plan.delay.count()};
      const std::int64_t first_late_us = std::chrono::duration_cast<microseconds>(plan.late_at_first).count();
      const std::int64_t longest_us = std::chrono::duration_cast<microseconds>(plan.longest_growth).count();
      // The test keeps the unsigned difference from wrapping. 2,000,000 us past growth_from at 5
      // ms/s give 2,000,000 * 5 / 1000 = 10,000 us.
      const std::int64_t grown_us =
          index > plan.growth_from
              ? static_cast<std::int64_t>(static_cast<double>(index - plan.growth_from) * interval_us) *
                    plan.growth_ms_per_s / 1000
              : 0;
      // One bound is 0 and the other longest_growth, whatever its sign, so one clamp serves
      // growing and shrinking delays. With 40 ms late at first and a longest growth of -40 ms, the
      // sum falls from 40,000 us to 0.
      const std::int64_t growth_us = first_late_us + std::clamp(grown_us, std::min<std::int64_t>(longest_us, 0),
                                                                std::max<std::int64_t>(longest_us, 0));
      microseconds due = on_path + microseconds(jitter + growth_us);
      if (plan.stall_for.count() > 0 && due >= stall_start && due < stall_end) due = stall_end;
      // Without reordering, a datagram waits for the one before: if jitter puts datagram 0 at 5000
      // us and datagram 1 at 2100, both arrive at 5000.
      previous = plan.reorders ? due : std::max(previous, due);
      planned_[path].push_back(previous);
      const bool restarting = plan.restart_at > 0 && index >= plan.restart_at &&
                              on_path - (sent_at(plan.restart_at) + plan.delay) < plan.restart_grace;
      const microseconds held_by_member{clock.hold_us(growth_us + jitter, previous.count())};
      // The longer of the two holds decides. A path that began 40 ms behind and has caught up
      // brings its datagrams without lag, yet the listener may still hold them for 38.75 ms, which
      // is late where late_beyond is 20 ms.
      held_late_[path].push_back(std::max(previous - on_path, held_by_member) > plan.late_beyond || restarting);
    }
    order_[path].resize(settings_.count);
    std::iota(order_[path].begin(), order_[path].end(), std::uint64_t{0});
    // Datagrams with equal times, as those let go at the end of a stall, must keep their index
    // order, hence the stable sort.
    std::ranges::stable_sort(order_[path], {}, [&](std::uint64_t index) { return planned_[path][index]; });
  }
  // Running totals, with one entry more than there are datagrams: pieces of 1, 3 and 2 give 0, 1,
  // 4, 6. The difference of two neighbours is one datagram's count.
  first_piece_.reserve(settings_.count + 1);
  first_piece_.push_back(0);
  for (std::uint64_t index = 0; index < settings_.count; ++index) {
    first_piece_.push_back(first_piece_.back() + static_cast<std::uint32_t>(pieces_of(index).size()));
  }
  thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

// thread_ is declared last and so destroyed first: std::jthread requests the stop and joins while
// the tables that run uses still exist. Keep it the last member.
live_paths::~live_paths() = default;

microseconds live_paths::sent_at(std::uint64_t index) const {
  return microseconds(static_cast<std::int64_t>(8e6 * static_cast<double>(index * merged_datagram_size) /
                                                static_cast<double>(settings_.bitrate)));
}

// The generator is seeded afresh on each call, so index and seed alone decide the result. The
// numbering made in the constructor and the sending in run rely on getting the same pieces.
std::vector<std::size_t> live_paths::pieces_of(std::uint64_t index) const {
  if (!settings_.in_pieces) return {packets_per_datagram};
  // The same on every path, and different from one datagram to the next.
  std::mt19937 random(static_cast<std::uint32_t>(index * 2654435761U) ^ settings_.seed);
  std::vector<std::size_t> pieces;
  for (std::size_t left = packets_per_datagram; left > 0;) {
    // Every fifth index can draw nothing but 7, the others 1 to 7, and what is left caps the draw:
    // with 7 left, draws of 3 and 5 give pieces of 3 and 4.
    const std::size_t piece =
        std::min(left, std::uniform_int_distribution<std::size_t>(index % 5 == 0 ? 7 : 1, 7)(random));
    pieces.push_back(piece);
    left -= piece;
  }
  return pieces;
}

std::uint64_t live_paths::packets_of(std::uint64_t datagram) const {
  return first_piece_[datagram + 1] - first_piece_[datagram];
}

const std::vector<std::vector<delivery>>& live_paths::stop_and_tell() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  return deliveries_;
}

namespace {

// What another program may send into a listener's port.
class stray_maker {
 public:
  stray_maker(std::uint64_t seed, std::uint32_t ssrc) : random_(seed), ssrc_(ssrc) {}

  // `real` is the datagram that the path delivered last, `older` one that it delivered before.
  octets next(const octets& real, const octets& older) {
    switch (random_() % 5) {
      case 0: {
        // The same header, the stream's packets each changed in one byte.
        octets forged = real;
        // Walks back from the end to the last byte of each TS packet. With packets of 188 bytes, a
        // datagram of 388 is changed at offsets 387 and 199, and the header stays as it was.
        for (std::size_t end = forged.size(); end >= rtp_header_bytes + ts_packet_size; end -= ts_packet_size) {
          forged[end - 1] ^= 0x5A;
        }
        return forged;
      }
      case 1: return older;
      case 2: {
        // Transport stream of a stream of its own, or of the same SSRC at numbers far from the real ones: no receiver
        // can tell a packet forged with numbers close to them from the sender's.
        octets other = real;
        for (std::size_t at = rtp_header_bytes; at < other.size(); ++at) {
          if ((at - rtp_header_bytes) % ts_packet_size > 3) other[at] = static_cast<std::uint8_t>(random_());
        }
        // The offset runs from 2000 to 63,535, so modulo 65,536 the number lies at least 2000 away
        // from the real one, ahead or behind.
        const auto sequence = static_cast<std::uint16_t>((other[2] << 8 | other[3]) + far_numbers +
                                                         random_() % (0x10000 - 2 * far_numbers));
        other[2] = static_cast<std::uint8_t>(sequence >> 8);
        other[3] = static_cast<std::uint8_t>(sequence);
        const std::uint32_t ssrc = random_() % 2 == 0 ? ssrc_ : static_cast<std::uint32_t>(random_()) & ~1U;
        for (int shift = 0; shift < 4; ++shift) other[11 - shift] = static_cast<std::uint8_t>(ssrc >> (8 * shift));
        return other;
      }
      case 3: {
        // A resent copy, as if asked for, of a number that the stream has yet to reach.
        octets resent = real;
        // Between 100 and 2099 numbers ahead of the real one, modulo 65,536.
        const auto sequence =
            static_cast<std::uint16_t>((resent[2] << 8 | resent[3]) + resent_ahead + random_() % far_numbers);
        resent[2] = static_cast<std::uint8_t>(sequence >> 8);
        resent[3] = static_cast<std::uint8_t>(sequence);
        resent[11] |= 1;
        return resent;
      }
      default: {
        octets noise(1 + random_() % 1400);
        for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random_());
        return noise;
      }
    }
  }

  bool chance(std::uint32_t per_100) { return random_() % 100 < per_100; }
  std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : random_() % bound; }

 private:
  static constexpr std::size_t rtp_header_bytes = 12;
  static constexpr std::uint32_t far_numbers = 2000;
  static constexpr std::uint32_t resent_ahead = 100;
  std::mt19937_64 random_;
  std::uint32_t ssrc_;
};

constexpr std::size_t flood_size = 300;
constexpr std::chrono::seconds flood_interval{1};
constexpr std::uint32_t restart_ssrc_step = 0x0100'0000;
constexpr std::uint16_t restart_sequence_jump = 20'000;

}  // namespace

void live_paths::run(const std::stop_token& stop) {
  asio::io_context io;
  std::vector<std::unique_ptr<path_sockets>> sockets;
  // Sockets of their own give the restarted sender another source port, as a new start would.
  std::vector<std::unique_ptr<path_sockets>> restarted;
  std::vector<std::unique_ptr<path_sockets>> strangers;
  std::vector<asio::ip::udp::endpoint> media_to;
  std::vector<asio::ip::udp::endpoint> reports_to;
  std::vector<stray_maker> strays;
  for (const std::uint16_t port : settings_.ports) {
    sockets.push_back(std::make_unique<path_sockets>(io));
    restarted.push_back(std::make_unique<path_sockets>(io));
    strangers.push_back(std::make_unique<path_sockets>(io));
    media_to.emplace_back(asio::ip::address_v4::loopback(), port);
    reports_to.emplace_back(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port + 1));
    strays.emplace_back(settings_.seed * 31 + port, source_ssrc);
  }
  const std::size_t paths = settings_.paths.size();
  // Must be at least 1, since indexes are taken modulo it. With three datagrams in the stream,
  // index 7 carries the content of datagram 1.
  const std::uint64_t datagrams_in_stream = settings_.stream.size() / merged_datagram_size;
  const auto first_sequence = static_cast<std::uint16_t>(settings_.seed * 2654435761U >> 16);
  const auto restarts = [&](std::size_t path, std::uint64_t index) {
    return settings_.paths[path].restart_at > 0 && index >= settings_.paths[path].restart_at;
  };
  // Paths number alike until a restart, and the cast wraps the sum: a first sequence of 65,530
  // with 10 packets before the datagram gives 4. Pieces of one datagram share its timestamp.
  const auto fields_of = [&](std::size_t path, std::uint64_t index, std::size_t piece) {
    const bool again = restarts(path, index);
    return sending::rtp_fields{.sequence = static_cast<std::uint16_t>(first_sequence + first_piece_[index] + piece +
                                                                      (again ? restart_sequence_jump : 0)),
                               .timestamp = rtp_time(sent_at(index)),
                               .ssrc = again ? source_ssrc + restart_ssrc_step : source_ssrc};
  };
  const auto packet_of = [&](std::size_t path, std::uint64_t index) {
    const std::size_t at = index % datagrams_in_stream * merged_datagram_size;
    return sending::rtp_packet(fields_of(path, index, 0), settings_.stream.subspan(at, merged_datagram_size), false);
  };

  const clock::time_point start = clock::now();
  std::vector<std::uint64_t> next(paths, 0);  // In the path's order of arrival.
  std::vector<std::optional<std::uint64_t>> highest(paths);
  std::vector<std::uint32_t> packets(paths, 0);
  std::vector<clock::time_point> next_report(paths, start);
  std::vector<clock::time_point> next_flood(paths, start + flood_interval);
  clock::time_point next_drain = start;
  std::vector<std::vector<std::uint64_t>> delivered(paths);
  boost::system::error_code ignored;
  while (!stop.stop_requested()) {
    const clock::time_point now = clock::now();
    clock::time_point wake = now + longest_sleep;
    std::uint64_t all_sent = settings_.count;
    for (std::size_t path = 0; path < paths; ++path) {
      const path_plan& plan = settings_.paths[path];
      std::uint64_t& position = next[path];
      for (; position < settings_.count && start + planned_[path][order_[path][position]] <= now; ++position) {
        const std::uint64_t index = order_[path][position];
        // Taken before the drop test, because the sender's numbering has moved on even where the
        // path loses the datagram. The maximum matters where datagrams arrive out of order.
        highest[path] = std::max(highest[path].value_or(index), index);
        if (!plan.delivers(index)) continue;
        asio::ip::udp::socket& media = restarts(path, index) ? restarted[path]->media : sockets[path]->media;
        std::size_t at = index % datagrams_in_stream * merged_datagram_size;
        const std::vector<std::size_t> pieces = pieces_of(index);
        for (std::size_t piece = 0; piece < pieces.size(); ++piece) {
          const std::size_t bytes = pieces[piece] * ts_packet_size;
          const octets packet =
              sending::rtp_packet(fields_of(path, index, piece), settings_.stream.subspan(at, bytes), false);
          media.send_to(asio::buffer(packet), media_to[path], 0, ignored);
          at += bytes;
          ++packets[path];
        }
        // Late by plan, or because this thread woke too late: planned for 500 ms and sent at 650
        // ms is beyond late_after.
        deliveries_[path][index] = held_late_[path][index] || now - (start + planned_[path][index]) > late_after
                                       ? delivery::late
                                       : delivery::on_time;
        if (plan.strays_per_100 == 0) continue;
        // Added before a stray is made, so the list has at least one entry to pick the older
        // datagram from.
        delivered[path].push_back(index);
        asio::ip::udp::socket& stray_from = plan.strays_from_sender ? media : strangers[path]->media;
        const auto stray = [&] {
          const std::uint64_t older = delivered[path][strays[path].below(delivered[path].size())];
          const octets packet = strays[path].next(packet_of(path, index), packet_of(path, older));
          stray_from.send_to(asio::buffer(packet), media_to[path], 0, ignored);
        };
        if (strays[path].chance(plan.strays_per_100)) stray();
        // A flood needs a delivered datagram to follow, so one that falls due in a silence comes
        // with the first datagram after it.
        if (now >= next_flood[path]) {
          next_flood[path] += flood_interval;
          for (std::size_t each = 0; each < flood_size; ++each) stray();
        }
      }
      if (position < settings_.count) wake = std::min(wake, start + planned_[path][order_[path][position]]);
      all_sent = std::min(all_sent, position);

      if (now >= next_report[path]) {
        next_report[path] += report_interval;
        const std::uint64_t latest_index = highest[path].value_or(0);
        // No report goes out before the first arrival. Silence is judged by the position reached
        // in the arrival order.
        if (!plan.silent_at(position) && highest[path]) {
          const sending::rtp_fields last = fields_of(path, latest_index, pieces_of(latest_index).size() - 1);
          // The RTP time is that of now, not of the last packet, as it must name the same moment
          // as the NTP time beside it.
          const sending::rtp_fields latest{.sequence = last.sequence,
                                           .timestamp = rtp_time(std::chrono::duration_cast<microseconds>(now - start)),
                                           .ssrc = last.ssrc};
          const octets report = sending::sender_report(latest, ntp_time(now), packets[path]);
          (restarts(path, latest_index) ? restarted[path] : sockets[path])
              ->reports.send_to(asio::buffer(report), reports_to[path], 0, ignored);
        }
      }
      wake = std::min(wake, next_report[path]);
      // Skips the draining alone, so work that belongs to each wake has to stand above this line.
      if (now < next_drain) continue;
      sockets[path]->drain();
      restarted[path]->drain();
      strangers[path]->drain();
    }
    // Moved on after the loop, so that one wake drains the sockets of all paths.
    if (now >= next_drain) next_drain = now + drain_interval;
    // The loop goes on after this, which keeps the reports coming until a stop is requested.
    if (all_sent == settings_.count) finished_ = true;
    std::this_thread::sleep_until(wake);
  }
}

}  // namespace ulvo::testing
