#include "soak/checked_stream.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace ulvo::bench {
namespace {

constexpr std::chrono::seconds longest_silence{10};
constexpr std::size_t block_size = 64 * 188;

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
  while (!bytes.empty()) {
    const octet_view expected = clip_.subspan(bytes_checked_ % clip_.size());
    const std::size_t size = std::min(bytes.size(), expected.size());
    if (!std::ranges::equal(bytes.first(size), expected.first(size))) fail("wrong or missing bytes");
    bytes_checked_ += size;
    bytes = bytes.subspan(size);
  }
}

void checked_stream::fail(const std::string& what) const {
  throw std::runtime_error(std::string(name_) + ": " + what + " after byte " + std::to_string(bytes_checked_) +
                           ", with " + std::to_string(client_.repairs().not_recovered) + " packets given up");
}

}  // namespace ulvo::bench
