#include "system/merging/live_paths.h"

#include <algorithm>
#include <array>
#include <memory>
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
// Even, as RIST wants it.
constexpr std::uint32_t source_ssrc = 0x5EED'0A10;

std::uint32_t rtp_time(microseconds since_start) { return static_cast<std::uint32_t>(since_start.count() * 9 / 100); }

std::uint64_t ntp_time(clock::time_point time) {
  const auto micros = std::chrono::duration_cast<microseconds>(time.time_since_epoch()).count();
  return static_cast<std::uint64_t>(micros) / 1'000'000 << 32 |
         (static_cast<std::uint64_t>(micros) % 1'000'000 << 32) / 1'000'000;
}

struct path_sockets {
  explicit path_sockets(asio::io_context& io)
      : media(io, {asio::ip::address_v4::loopback(), 0}), reports(io, {asio::ip::address_v4::loopback(), 0}) {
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

live_paths::live_paths(live_source_settings settings)
    : settings_(std::move(settings)),
      planned_(settings_.paths.size()),
      held_late_(settings_.paths.size()),
      deliveries_(settings_.paths.size(), std::vector<delivery>(settings_.count, delivery::none)) {
  // Each path's jitter is its own, and never lets a datagram overtake the one before.
  std::mt19937_64 random(settings_.seed);
  const double interval_us = 8e6 * static_cast<double>(merged_datagram_size) / static_cast<double>(settings_.bitrate);
  for (std::size_t path = 0; path < settings_.paths.size(); ++path) {
    const path_plan& plan = settings_.paths[path];
    microseconds previous{0};
    const microseconds stall_start{static_cast<std::int64_t>(static_cast<double>(plan.stall_from) * interval_us) +
                                   plan.delay.count()};
    const microseconds stall_end = stall_start + plan.stall_for;
    for (std::uint64_t index = 0; index < settings_.count; ++index) {
      const auto jitter =
          plan.jitter.count() > 0 ? std::uniform_int_distribution<std::int64_t>(0, plan.jitter.count())(random) : 0;
      const microseconds on_path{static_cast<std::int64_t>(static_cast<double>(index) * interval_us) +
                                 plan.delay.count()};
      const std::int64_t growth_us =
          index > plan.growth_from
              ? std::min(static_cast<std::int64_t>(static_cast<double>(index - plan.growth_from) * interval_us) *
                             plan.growth_ms_per_s / 1000,
                         std::chrono::duration_cast<microseconds>(plan.longest_growth).count())
              : 0;
      microseconds due = on_path + microseconds(jitter + growth_us);
      if (plan.stall_for.count() > 0 && due >= stall_start && due < stall_end) due = stall_end;
      previous = std::max(previous, due);
      planned_[path].push_back(previous);
      held_late_[path].push_back(previous - on_path > plan.late_beyond);
    }
  }
  thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

live_paths::~live_paths() = default;

microseconds live_paths::sent_at(std::uint64_t index) const {
  return microseconds(static_cast<std::int64_t>(8e6 * static_cast<double>(index * merged_datagram_size) /
                                                static_cast<double>(settings_.bitrate)));
}

const std::vector<std::vector<delivery>>& live_paths::stop_and_tell() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  return deliveries_;
}

void live_paths::run(const std::stop_token& stop) {
  asio::io_context io;
  std::vector<std::unique_ptr<path_sockets>> sockets;
  std::vector<asio::ip::udp::endpoint> media_to;
  std::vector<asio::ip::udp::endpoint> reports_to;
  for (const std::uint16_t port : settings_.ports) {
    sockets.push_back(std::make_unique<path_sockets>(io));
    media_to.emplace_back(asio::ip::address_v4::loopback(), port);
    reports_to.emplace_back(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port + 1));
  }
  const std::size_t paths = settings_.paths.size();
  const std::uint64_t datagrams_in_stream = settings_.stream.size() / merged_datagram_size;
  const auto first_sequence = static_cast<std::uint16_t>(settings_.seed * 2654435761U >> 16);

  const clock::time_point start = clock::now();
  std::vector<std::uint64_t> next(paths, 0);
  std::vector<std::uint32_t> packets(paths, 0);
  std::vector<clock::time_point> next_report(paths, start);
  boost::system::error_code ignored;
  while (!stop.stop_requested()) {
    const clock::time_point now = clock::now();
    clock::time_point wake = now + longest_sleep;
    std::uint64_t all_sent = settings_.count;
    for (std::size_t path = 0; path < paths; ++path) {
      const path_plan& plan = settings_.paths[path];
      std::uint64_t& index = next[path];
      for (; index < settings_.count && start + planned_[path][index] <= now; ++index) {
        if (!plan.delivers(index)) continue;
        const sending::rtp_fields fields{.sequence = static_cast<std::uint16_t>(first_sequence + index),
                                         .timestamp = rtp_time(sent_at(index)),
                                         .ssrc = source_ssrc};
        const std::size_t at = index % datagrams_in_stream * merged_datagram_size;
        const octets packet = sending::rtp_packet(fields, settings_.stream.subspan(at, merged_datagram_size), false);
        sockets[path]->media.send_to(asio::buffer(packet), media_to[path], 0, ignored);
        ++packets[path];
        deliveries_[path][index] = held_late_[path][index] || now - (start + planned_[path][index]) > late_after
                                       ? delivery::late
                                       : delivery::on_time;
      }
      if (index < settings_.count) wake = std::min(wake, start + planned_[path][index]);
      all_sent = std::min(all_sent, index);

      if (now >= next_report[path]) {
        next_report[path] += report_interval;
        if (!plan.silent_at(index)) {
          const sending::rtp_fields latest{.sequence = static_cast<std::uint16_t>(first_sequence + index - 1),
                                           .timestamp = rtp_time(std::chrono::duration_cast<microseconds>(now - start)),
                                           .ssrc = source_ssrc};
          const octets report = sending::sender_report(latest, ntp_time(now), packets[path]);
          sockets[path]->reports.send_to(asio::buffer(report), reports_to[path], 0, ignored);
        }
      }
      wake = std::min(wake, next_report[path]);
      sockets[path]->drain();
    }
    if (all_sent == settings_.count) finished_ = true;
    std::this_thread::sleep_until(wake);
  }
}

}  // namespace ulvo::testing
