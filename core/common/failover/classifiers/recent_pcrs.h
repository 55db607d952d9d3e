// The latest PCRs that one member's stream carried, each with a fingerprint of the datagram that its member delivered
// right after the one that carried it. A PCR comes again only where the stream loops, or where the member hands over
// again a datagram that it delivered before: in a loop the same datagram follows it again, after a copy the stream
// goes on from where it was. Used on the member's thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ulvo {

class recent_pcrs {
 public:
  // More than a member hands over again from, two latencies back, at fifty PCRs a second.
  static constexpr std::size_t remembered = 256;

  // Of a datagram in which the member's stream took that PCR, the last of its own: the next datagram is noted for it.
  void note_taken(std::uint64_t pcr_27mhz) {
    newest_ = (newest_ + 1) % remembered;
    sightings_[newest_] = {.pcr_27mhz = pcr_27mhz};
    awaits_next_ = true;
  }
  // Of the datagram after any other; only the first after a PCR taken counts.
  bool awaits_next() const { return awaits_next_; }
  void note_next(std::uint64_t fingerprint) {
    sightings_[newest_].next = fingerprint;
    awaits_next_ = false;
  }
  // A loss of the member's own: what comes next did not come right after.
  void forget_next() { awaits_next_ = false; }
  void clear() {
    sightings_.fill({});
    awaits_next_ = false;
  }

  // The fingerprint of the datagram that followed that PCR before, where the member had it right after.
  std::optional<std::uint64_t> next_after(std::uint64_t pcr_27mhz) const {
    const auto found = std::ranges::find_if(
        sightings_, [&](const sighting& seen) { return seen.next.has_value() && seen.pcr_27mhz == pcr_27mhz; });
    return found != sightings_.end() ? found->next : std::nullopt;
  }

 private:
  struct sighting {
    std::uint64_t pcr_27mhz = 0;
    std::optional<std::uint64_t> next;
  };
  std::array<sighting, remembered> sightings_{};
  std::size_t newest_ = 0;
  bool awaits_next_ = false;
};

}  // namespace ulvo
