// Tells from the first packets that it deciphers whether the key fits the stream. The ciphers carry no check of their
// own, and a key that does not fit turns a transport stream into noise, which almost never has a sync byte every 188
// bytes, nor, once it has been expanded, sound packet headers throughout. A corrupt packet, or a stranger's, fails in
// the same way, so a few packets decide and not one.
//
// Only for a stream whose payloads are transport stream; others give nothing to judge by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/queue/packet_decoder.h"

namespace ulvo {

class key_check {
 public:
  enum class verdict { pending, fits, does_not_fit };

  // The key fits once this many of the packets judged fit, and it does not fit when `judged_packets` have been judged
  // without that.
  static constexpr std::int32_t fitting_packets = 2;
  static constexpr std::int32_t judged_packets = 8;
  // A stream that sends fewer, and then pauses or ends, is not held longer than this after the first packet judged.
  // It is well under any latency; a stream slow enough to need longer for its packets is judged by fewer.
  static constexpr std::int64_t max_wait_ms = 200;

  // Whether a packet that was deciphered, and expanded if it came compressed, is what the right key gives: sound
  // transport stream, and, if compressed, one segment after another to the end. Noise expands too, as a rule, and
  // then has sync bytes, but seldom in whole segments and more seldom with sound headers.
  static bool fits(const packet_decoder::result& decoded, std::size_t flags_size, bool compressed);
  // The same for a segment of a file, which is cut from the file wherever the segment size falls.
  static bool fits_file_segment(const packet_decoder::result& decoded, std::size_t flags_size);

  // Of a deciphered packet, while the verdict is pending.
  verdict judge(bool fitting, std::int64_t now_ms);
  // Whether the first packet judged came `max_wait_ms` ago or more, with the verdict still pending.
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
  std::int32_t judged_ = 0;
  std::int32_t fitting_ = 0;
  std::int64_t first_judged_ms_ = 0;
  verdict verdict_ = verdict::pending;
};

}  // namespace ulvo
