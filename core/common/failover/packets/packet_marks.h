// A mark is a datagram's place in its stream, worked out from its content, so that it is the same in every copy
// of the stream. Each classification method gives its own. The clocks that marks are made of wrap, so marks are
// compared as serial numbers (RFC 1982), never with <.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace ulvo {

enum class classification_method { none = 0, rtp = 1, ts_content = 2 };

inline constexpr std::array classifying_methods{classification_method::rtp, classification_method::ts_content};

using packet_mark = std::uint64_t;

inline constexpr packet_mark unclassified_mark = 0;
// Stands under classification_method::none in a packet that could not be decoded.
inline constexpr packet_mark black_box_mark = ~packet_mark{0};

// Neither ever gives unclassified_mark.
packet_mark rtp_mark(std::uint32_t timestamp, std::uint16_t sequence);
packet_mark ts_content_mark(std::uint64_t pcr_27mhz, std::uint64_t bytes_since_pcr);

// unclassified_mark is earlier than every real mark.
bool mark_earlier(classification_method method, packet_mark a, packet_mark b);
// How many milliseconds of the stream's clock lie from one mark to the other: negative when `to` is the earlier.
// By the time stamp for RTP, and by the PCR for content marks. Neither may be unclassified_mark.
std::int64_t stream_ms_between(classification_method method, packet_mark from, packet_mark to);

// Which of two marks is the earlier, and by how much where it is `to`, worked out together: the group asks this of
// every queued packet on every pass. Neither may be unclassified_mark.
struct mark_relation {
  bool from_earlier = false;  // mark_earlier(method, from, to)
  bool to_earlier = false;    // mark_earlier(method, to, from)
  std::int64_t ms_back = 0;   // Where `to` is the earlier, -stream_ms_between(method, from, to); else 0.
};
mark_relation relate_marks(classification_method method, packet_mark from, packet_mark to);

class packet_marks {
 public:
  packet_mark& operator[](classification_method method) { return marks_[static_cast<std::size_t>(method)]; }
  packet_mark operator[](classification_method method) const { return marks_[static_cast<std::size_t>(method)]; }

  bool is_classified_by(classification_method method) const { return (*this)[method] != unclassified_mark; }
  bool is_classified() const {
    return is_classified_by(classification_method::rtp) || is_classified_by(classification_method::ts_content);
  }
  bool is_black_box() const { return (*this)[classification_method::none] == black_box_mark; }

 private:
  std::array<packet_mark, 3> marks_{};
};

bool same_marks(const packet_marks& a, const packet_marks& b);
// The first method that classified both and tells them apart decides.
bool marks_earlier(const packet_marks& a, const packet_marks& b);

std::ostream& operator<<(std::ostream& out, const packet_marks& marks);

}  // namespace ulvo
