/*
 * Gives each non-null packet sent a running number, indexes the numbers by a hash of the packet's
 * bytes, and places output packets on them. The constructor fills the tables of what was sent;
 * feed then cuts the output into packets for take, which moves the place reached and marks numbers
 * as seen. Output has to be fed in the order it came out, since a packet is placed by its distance
 * from the place reached so far. judge only reads this state, so it can be asked about several
 * windows.
 */
#include "system/merging/output_check.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "system/merging/stream_shape.h"

namespace ulvo::testing {
namespace {

// FNV-1a over 64 bits. Equal hashes are taken for equal bytes with no comparison afterwards.
std::uint64_t content_hash(byte_view packet) {
  std::uint64_t hash = 0xCBF2'9CE4'8422'2325;
  for (const std::uint8_t byte : packet) hash = (hash ^ byte) * 0x100'0000'01B3;
  return hash;
}

}  // namespace

// Joins runs of consecutive numbers: 5, 6, 7, 9 gives "5-7, 9". Only neighbours are compared, so
// the list has to be ascending for its runs to be found.
std::string datagram_ranges(const std::vector<std::uint64_t>& datagrams) {
  std::ostringstream text;
  for (std::size_t at = 0; at < datagrams.size();) {
    std::size_t end = at + 1;
    while (end < datagrams.size() && datagrams[end] == datagrams[end - 1] + 1) ++end;
    text << (at == 0 ? "" : ", ") << datagrams[at];
    if (end - at > 1) text << '-' << datagrams[end - 1];
    at = end;
  }
  return text.str();
}

std::string describe(const verdict& result) {
  std::ostringstream text;
  text << result.missing.size() << " of " << result.expected << " datagrams missing although delivered";
  if (!result.missing.empty()) text << " (" << datagram_ranges(result.missing) << ")";
  text << "; " << result.doubled.size() << " doubled";
  if (!result.doubled.empty()) text << " (" << datagram_ranges(result.doubled) << ")";
  text << "; " << result.out_of_order.size() << " out of order";
  if (!result.out_of_order.empty()) text << " (" << datagram_ranges(result.out_of_order) << ")";
  if (result.foreign > 0) text << "; " << result.foreign << " packets that were never sent";
  text << "; the output reached datagram " << result.reached;
  return text.str();
}

output_check::output_check(byte_view stream, std::uint64_t count, std::size_t header_size) : header_size_(header_size) {
  const std::uint64_t in_stream = stream.size() / merged_datagram_size;
  for (std::uint64_t datagram = 0; datagram < count; ++datagram) {
    // Recorded before the datagram's packets are added, so one made of nulls alone gets an empty
    // range: its entry equals the next one.
    first_of_.push_back(static_cast<std::uint32_t>(datagram_of_.size()));
    const byte_view bytes = stream.subspan(datagram % in_stream * merged_datagram_size, merged_datagram_size);
    for (std::size_t at = 0; at < merged_datagram_size; at += ts_packet_size) {
      const byte_view packet = bytes.subspan(at, ts_packet_size);
      if (is_null_packet(packet)) continue;
      copies_[content_hash(packet)].push_back(static_cast<std::uint32_t>(datagram_of_.size()));
      datagram_of_.push_back(static_cast<std::uint32_t>(datagram));
    }
  }
  first_of_.push_back(static_cast<std::uint32_t>(datagram_of_.size()));
  seen_.assign(datagram_of_.size(), false);
  // A stream played again is all copies: look no further than half a pass either way.
  reach_ = count > in_stream ? first_of_[in_stream / 2] : std::numeric_limits<std::uint32_t>::max();
  pass_ = count > in_stream ? first_of_[in_stream] : std::numeric_limits<std::uint32_t>::max();
  unique_.assign(datagram_of_.size(), true);
  for (const auto& [hash, copies] : copies_) {
    for (std::size_t at = 1; at < copies.size(); ++at) {
      // The copies ascend, so the nearest copy of a packet is its neighbour in the list, and
      // comparing neighbours is enough.
      if (copies[at] - copies[at - 1] <= reach_) unique_[copies[at]] = unique_[copies[at - 1]] = false;
    }
  }
}

// Output may come in pieces of any size; what falls short of a whole unit waits in pending_ for
// the next call. With a 12-byte header a unit is 1328 bytes and its first packet starts at byte
// 12.
void output_check::feed(byte_view output) {
  pending_.insert(pending_.end(), output.begin(), output.end());
  const std::size_t unit = header_size_ > 0 ? header_size_ + merged_datagram_size : ts_packet_size;
  std::size_t at = 0;
  for (; pending_.size() - at >= unit; at += unit) {
    for (std::size_t packet = at + header_size_; packet < at + unit; packet += ts_packet_size) {
      take(byte_view(pending_).subspan(packet, ts_packet_size));
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint64_t output_check::reached() const { return next_ == 0 ? 0 : datagram_of_[next_ - 1]; }

void output_check::take(byte_view packet) {
  if (packet[0] != 0x47) {
    ++foreign_;
    return;
  }
  if (is_null_packet(packet)) return;
  const auto found = copies_.find(content_hash(packet));
  if (found == copies_.end()) {
    ++foreign_;
    return;
  }
  const std::vector<std::uint32_t>& copies = found->second;
  const auto note = [&](std::uint32_t copy) {
    if (output_order_.empty() || output_order_.back() != datagram_of_[copy])
      output_order_.push_back(datagram_of_[copy]);
  };
  // next_ is one past the furthest packet placed in order, so this finds the nearest copy not yet
  // passed; the entry before it is the nearest one passed.
  const auto ahead = std::ranges::lower_bound(copies, next_);
  const bool forward = ahead != copies.end() && *ahead - next_ <= reach_;
  const bool backward = ahead != copies.begin() && next_ - *(ahead - 1) <= reach_;
  // The nearer copy wins and a tie goes ahead: with next_ at 10 and copies 8 and 11, each is one
  // step away (8 is counted from 9, the last place taken), so 11 is taken. With copies 9 and 11
  // the packet is taken for 9, unless jumps_ahead decides otherwise.
  if ((forward && (!backward || *ahead - next_ <= next_ - 1 - *(ahead - 1))) || jumps_ahead(copies, ahead)) {
    seen_[*ahead] = true;
    next_ = *ahead + 1;
    note(*ahead);
  } else if (backward) {
    const std::uint32_t copy = *(ahead - 1);
    // Bytes that occur again within reach cannot tell which copy came, so they are only marked as
    // seen. A late packet is marked too, so its next arrival counts as doubled.
    if (unique_[copy]) (seen_[copy] ? doubled_ : late_).push_back(copy);
    seen_[copy] = true;
    note(copy);
  } else {
    ++foreign_;
  }
}

// Where the copy behind came out already, the packet is the next pass's copy where that lies within a pass: a group
// whose thread was starved passes over what grew too old, which can be more than half a pass of a stream played
// again. A packet truly sent twice leaves the place ahead of the datagrams after it, which then count as out of order.
bool output_check::jumps_ahead(const std::vector<std::uint32_t>& copies,
                               std::vector<std::uint32_t>::const_iterator ahead) const {
  // With pass_ 100, reach_ 50, next_ 40 and copies 10 and 110, the copy ahead is 70 away: out of
  // reach but within a pass, so it is taken if 10 was seen and is unique. The tests for both ends
  // come first because the iterator is read on either side.
  if (ahead == copies.end() || ahead == copies.begin() || *ahead - next_ > pass_) return false;
  const std::uint32_t behind = *(ahead - 1);
  return next_ - behind <= reach_ && seen_[behind] && unique_[behind] && !seen_[*ahead];
}

verdict output_check::judge(const std::vector<bool>& must_come, std::uint64_t from, std::uint64_t to) const {
  // These two cover all output fed so far, not just the window.
  verdict result{.foreign = foreign_, .reached = reached()};
  for (std::uint64_t datagram = from; datagram < to && datagram + 1 < first_of_.size(); ++datagram) {
    const std::uint32_t first = first_of_[datagram];
    const std::uint32_t end = first_of_[datagram + 1];
    // A datagram without a unique packet cannot be judged, so it is not counted as expected
    // either. must_come needs an entry for each datagram visited.
    if (!must_come[datagram] || std::none_of(unique_.begin() + first, unique_.begin() + end, std::identity{})) continue;
    ++result.expected;
    for (std::uint32_t packet = first; packet < end; ++packet) {
      if (unique_[packet] && !seen_[packet]) {
        result.missing.push_back(datagram);
        break;
      }
    }
  }
  const auto in_window = [&](std::uint32_t packet) {
    return datagram_of_[packet] >= from && datagram_of_[packet] < to;
  };
  for (const std::uint32_t packet : doubled_) {
    if (in_window(packet)) result.doubled.push_back(datagram_of_[packet]);
  }
  for (const std::uint32_t packet : late_) {
    if (in_window(packet)) result.out_of_order.push_back(datagram_of_[packet]);
  }
  // One entry for each datagram.
  for (std::vector<std::uint64_t>* list : {&result.doubled, &result.out_of_order}) {
    // unique drops only neighbouring repeats, hence the sort, which also gives datagram_ranges the
    // ascending order it needs.
    std::ranges::sort(*list);
    list->erase(std::ranges::unique(*list).begin(), list->end());
  }
  return result;
}

}  // namespace ulvo::testing
