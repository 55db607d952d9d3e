#include "soak/checked_stream.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <thread>

namespace ulvo::bench {
namespace {

constexpr std::chrono::seconds longest_silence{10};
constexpr std::chrono::milliseconds counters_settle{2500};
constexpr std::size_t ts_packet_size = 188;
constexpr std::size_t block_size = 64 * ts_packet_size;
// As the test sender fills them; each pass of the clip starts a datagram.
constexpr std::size_t datagram_payload = 7 * ts_packet_size;

std::string where_in_clip(std::uint64_t offset) {
  return "datagram " + std::to_string(offset / datagram_payload) + " + " + std::to_string(offset % datagram_payload);
}

}  // namespace

checked_stream::checked_stream(const route& way, const std::string& url, octet_view clip,
                               std::chrono::milliseconds latency)
    : name_(way.name), clip_(clip), client_({.latency = latency, .fec = way.aes_and_fec, .dtls = way.dtls}) {
  client_.connect(url + "?latency=" + std::to_string(latency.count()));
}

void checked_stream::drain() {
  const auto now = std::chrono::steady_clock::now();
  std::array<std::uint8_t, block_size> block;
  for (octet_view bytes; !(bytes = client_.read(block)).empty(); last_data_ = now) check(bytes);
  if (now - last_data_ > longest_silence) fail("the stream stalled");
}

void checked_stream::print_totals() const {
  const ulvo_error_correction_statistics repairs = client_.repairs();
  std::printf("  %-24s %" PRIu64 " bytes right; %" PRIu64 " packets resent, %" PRIu64 " rebuilt\n", name_,
              bytes_checked_, repairs.arq_recovered, repairs.fec_recovered);
}

void checked_stream::check(octet_view bytes) {
  const octet_view read = bytes;
  while (!bytes.empty()) {
    const octet_view expected = clip_.subspan(bytes_checked_ % clip_.size());
    const std::size_t size = std::min(bytes.size(), expected.size());
    const auto [wrong, _] = std::ranges::mismatch(bytes.first(size), expected.first(size));
    if (wrong != bytes.begin() + static_cast<std::ptrdiff_t>(size)) {
      const auto in_chunk = static_cast<std::size_t>(wrong - bytes.begin());
      // From the start of the transport packet that holds the first wrong byte.
      const std::size_t into_packet = (bytes_checked_ + in_chunk) % ts_packet_size;
      const std::size_t from = static_cast<std::size_t>(bytes.data() - read.data()) + in_chunk - into_packet;
      fail_at(bytes_checked_ + in_chunk, read.subspan(from));
    }
    bytes_checked_ += size;
    bytes = bytes.subspan(size);
  }
}

// Says which byte was wrong, whether the read was marked as following a gap, and which part of the clip came
// instead: one found further on is missing data, one found before it is repeated data, none at all is damage.
void checked_stream::fail_at(std::uint64_t position, octet_view came) const {
  const std::uint64_t expected = position % clip_.size();
  std::string what = "wrong or missing bytes: the first wrong one is byte " + std::to_string(position) + ", pass " +
                     std::to_string(position / clip_.size()) + ", " + where_in_clip(expected) + " of the clip; ";
  what += client_.last_read_followed_gap() ? "the read followed a gap; " : "the read followed no gap; ";

  const octet_view sample = came.first(std::min<std::size_t>(came.size(), 2 * ts_packet_size));
  const auto found = std::ranges::search(clip_, sample);
  if (sample.size() < ts_packet_size || found.empty()) {
    what += "what came is in no part of the clip";
  } else {
    const auto offset = static_cast<std::uint64_t>(found.begin() - clip_.begin());
    const std::uint64_t expected_packet_start = expected - expected % ts_packet_size;
    what += "what came is " + where_in_clip(offset) + " (" +
            std::to_string((static_cast<std::int64_t>(offset) - static_cast<std::int64_t>(expected_packet_start)) /
                           static_cast<std::int64_t>(ts_packet_size)) +
            " transport packets from the one expected)";
  }
  // The library publishes its counters once a second, so a loss that it has just given up on may not be in them yet.
  what += "; counted at once " + counted_losses();
  std::this_thread::sleep_for(counters_settle);
  what += ", and later " + counted_losses();
  fail(what);
}

std::string checked_stream::counted_losses() const {
  const client::figures now = client_.statistics();
  return std::to_string(now.repairs.not_recovered) + " given up, " + std::to_string(now.repairs.late) + " late, " +
         std::to_string(now.repairs.overflow) + " in overflow, " + std::to_string(now.repairs.late_dropped) +
         " dropped late, " + std::to_string(now.network.overflow) + " in network overflow and " +
         std::to_string(now.connection.reconnections) + " reconnections";
}

void checked_stream::fail(const std::string& what) const {
  throw std::runtime_error(std::string(name_) + ": " + what + " after byte " + std::to_string(bytes_checked_) +
                           ", with " + std::to_string(client_.repairs().not_recovered) + " packets given up");
}

}  // namespace ulvo::bench
