// Compares a merged output with the datagrams that were sent, packet by packet and by content alone: which datagrams
// are missing, which came out twice, which came after a later one. Null packets are left out, since a group may
// change their number and one is as good as another.
//
// Content can repeat (a table sixteen times on, filler, a stream played again), so each packet is taken for the
// nearest copy of its bytes around the place the output has reached: ahead of it, a packet moves the place on; behind
// it, it is doubled if that copy came out already, and out of order if not. Only a packet whose bytes no other packet
// within reach has can tell that: a datagram is missing when one of those never came, and a filler packet that comes
// again proves nothing.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/bytes.h"

namespace ulvo::testing {

struct verdict {
  std::vector<std::uint64_t> missing{};  // Datagrams, ascending.
  std::vector<std::uint64_t> doubled{};  // In the order they came out again.
  std::vector<std::uint64_t> out_of_order{};
  std::uint64_t foreign = 0;   // Packets of no datagram sent.
  std::uint64_t expected = 0;  // Datagrams that had to come out, and with a packet of their own.
  std::uint64_t reached = 0;

  bool clean() const { return missing.empty() && doubled.empty() && out_of_order.empty() && foreign == 0; }
};

// "2837-2896, 3433"
std::string datagram_ranges(const std::vector<std::uint64_t>& datagrams);
std::string describe(const verdict& result);

class output_check {
 public:
  // `stream` is played `count` datagrams long, from the start again as often as it takes. `header_size` bytes come
  // before each datagram of the output (an RTP header), or none: then the output is a plain run of packets.
  output_check(byte_view stream, std::uint64_t count, std::size_t header_size);

  void feed(byte_view output);
  // The datagram of the latest packet that came in order.
  std::uint64_t reached() const;
  // The datagrams of the packets told apart, in the order they came out, each run of one datagram once.
  const std::vector<std::uint32_t>& output_order() const { return output_order_; }

  // Over the datagrams from `from` up to `to`, of which `must_come[d]` says which had to come out.
  verdict judge(const std::vector<bool>& must_come, std::uint64_t from, std::uint64_t to) const;

 private:
  void take(byte_view packet);
  bool jumps_ahead(const std::vector<std::uint32_t>& copies, std::vector<std::uint32_t>::const_iterator ahead) const;

  const std::size_t header_size_;
  std::uint32_t reach_;
  std::uint32_t pass_;                      // The packets of one pass of the stream.
  std::vector<std::uint32_t> datagram_of_;  // For each non-null packet sent, in order.
  std::vector<bool> unique_;
  std::vector<std::uint32_t> first_of_;  // For each datagram, the first of its packets; one more at the end.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> copies_;
  std::vector<bool> seen_;
  std::uint32_t next_ = 0;
  std::vector<std::uint32_t> doubled_;
  std::vector<std::uint32_t> late_;
  std::vector<std::uint32_t> output_order_;
  std::uint64_t foreign_ = 0;
  byte_vector pending_;
};

}  // namespace ulvo::testing
