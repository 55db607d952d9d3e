// Tells from the first packets that it deciphers whether the key fits the stream. The ciphers carry no check of their
// own, and a key that does not fit turns every payload into noise, whatever the stream was. So the check looks only
// for what noise cannot give: sync bytes at the spacing of a packet size, from any offset, since a sender may cut its
// payloads anywhere in the stream and put an RTP header in front; the counters of a PID that follow from one packet to
// the next; and, in a compressed payload, segments that expand one after another to its end. The flags of a packet's
// header say nothing here: one with the error flag may come from a sound stream, and is sent as it came.
//
// Each packet shows a number of bits: noise shows as much less often than once in two to that power. A packet that
// shows enough fits; one in which nothing that the right key gives is found, where it would be, does not. A corrupt
// packet, or a stranger's, fails in the same way, so a few packets decide and not one.
//
// Only for a stream whose payloads are transport stream; others give nothing to judge by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "session/queue/packet_decoder.h"

namespace ulvo {

class key_check {
 public:
  enum class verdict { pending, fits, does_not_fit };

  // The key fits once this many packets have shown it, and it does not fit when `judged_packets` have been judged
  // without that, with at least `judged_stream_packets` packets of transport stream in them: small payloads show less
  // each.
  static constexpr std::int32_t fitting_packets = 2;
  static constexpr std::int32_t judged_packets = 8;
  static constexpr std::int32_t judged_stream_packets = 56;
  // A packet shows the key when it shows this many bits; smaller showings add up to it.
  static constexpr std::int32_t fitting_bits = 24;
  // A stream that sends fewer, and then pauses or ends, is not held longer than this after the first packet judged.
  // It is well under any latency; a stream slow enough to need longer for its packets is judged by fewer, once one of
  // them has shown the key or its lack.
  static constexpr std::int64_t max_wait_ms = 200;

  // What the key gave for one packet's payload.
  struct payload {
    // Deciphered, and expanded if it came compressed; nothing when it did not expand.
    std::optional<byte_view> bytes;
    bool expanded = false;
    // Of an expanded payload: whether all that was deciphered is segments that expand, one after another.
    bool whole_segments = true;
  };

  // The payload of a deciphered packet, behind its flag area of `flags_size` bytes. It views `decoded`.
  static payload payload_of(const packet_decoder::result& decoded, std::size_t flags_size, bool compressed);

  // Of a deciphered payload, while the verdict is pending. The payloads of a stream come in their order.
  verdict judge(const payload& deciphered, std::int64_t now_ms);
  // Whether the first packet judged came `max_wait_ms` ago or more, with the verdict still pending and a packet that
  // showed either way.
  bool is_overdue(std::int64_t now_ms) const;
  // When no more packets are to come before the verdict is needed: the key fits if any of those judged showed it, and
  // no fewer did than did not.
  verdict decide_now();
  verdict current() const { return verdict_; }
  bool is_pending() const { return verdict_ == verdict::pending; }
  // For a new key.
  void restart() { *this = key_check(); }
  // With nothing to judge by, the stream goes on as if the key fitted.
  void give_up() { verdict_ = verdict::fits; }

 private:
  // Where the sync bytes of a payload were found.
  struct alignment {
    std::size_t packet_size = 0;
    std::size_t first = 0;
    std::size_t payload_size = 0;
  };
  struct counter {
    std::uint16_t pid = 0;
    std::uint8_t value = 0;
  };
  // What a payload shows: nothing when it shows that the key does not fit.
  std::optional<std::int32_t> bits_shown(const payload& deciphered);
  std::optional<alignment> best_alignment(byte_view bytes, std::int32_t& bits) const;
  bool is_expected(const alignment& found) const;
  std::int32_t bits_of_packets(byte_view bytes, const alignment& found, bool expanded);

  std::int32_t judged_ = 0;
  std::int32_t judged_stream_packets_ = 0;
  std::int32_t fitting_ = 0;
  std::int32_t contrary_ = 0;
  std::int32_t pooled_bits_ = 0;
  std::int64_t first_judged_ms_ = 0;
  verdict verdict_ = verdict::pending;

  std::optional<alignment> last_alignment_;
  static constexpr std::size_t max_counters = 64;
  std::array<counter, max_counters> counters_{};
  std::size_t counter_count_ = 0;
};

}  // namespace ulvo
