// The latest PCRs that one member's stream carried, each with a fingerprint of the first datagram other than stuffing
// which its member delivered after the one that carried it, and how many datagrams of null packets alone came between.
// A PCR comes again only where the stream loops, or where the member hands over again a datagram that it delivered
// before: in a loop the same datagrams follow it again, after a copy the stream goes on from where it was. A datagram
// of null packets is the same wherever it comes, so it tells neither; filler has counters that go on. Used on the
// member's thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ulvo {

class recent_pcrs {
 public:
  // The first datagram after a PCR that is not stuffing alone, and how many of stuffing came between.
  struct what_followed {
    std::uint64_t fingerprint = 0;
    std::uint32_t placeless_before = 0;
    bool operator==(const what_followed&) const = default;
  };
  // More than a member hands over again from, two latencies back, at fifty PCRs a second.
  static constexpr std::size_t remembered = 128;

  // Of a datagram in which the member's stream took that PCR, the last of its own: the next datagram is noted for it.
  void note_taken(std::uint64_t pcr_27mhz) {
    newest_ = (newest_ + 1) % remembered;
    pcrs_[newest_] = pcr_27mhz;
    has_next_[newest_] = false;
    awaits_next_ = true;
    placeless_ = 0;
  }
  // Of the datagram after any other; only the first after a PCR taken that is not stuffing alone counts.
  bool awaits_next() const { return awaits_next_; }
  void note_placeless() { ++placeless_; }
  void note_next(std::uint64_t fingerprint) {
    next_[newest_] = {.fingerprint = fingerprint, .placeless_before = placeless_};
    has_next_[newest_] = true;
    awaits_next_ = false;
  }
  // A loss of the member's own: what comes next did not come right after.
  void forget_next() { awaits_next_ = false; }
  void clear() {
    has_next_.fill(false);
    awaits_next_ = false;
  }

  // What followed that PCR before, where the member had it all right after. Asked only of a PCR that does not lie
  // ahead of the one before, which a stream in order never has.
  std::optional<what_followed> next_after(std::uint64_t pcr_27mhz) const {
    for (std::size_t index = 0; index < remembered; ++index) {
      if (pcrs_[index] == pcr_27mhz && has_next_[index]) return next_[index];
    }
    return std::nullopt;
  }

 private:
  // Apart, so that the search reads the PCRs alone.
  std::array<std::uint64_t, remembered> pcrs_{};
  std::array<what_followed, remembered> next_{};
  std::array<bool, remembered> has_next_{};
  std::size_t newest_ = 0;
  bool awaits_next_ = false;
  std::uint32_t placeless_ = 0;  // Since the PCR taken last.
};

}  // namespace ulvo
