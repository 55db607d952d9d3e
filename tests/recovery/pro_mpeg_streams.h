// RTP streams with SMPTE 2022-1 parity, as lists of datagrams, and what a receiver makes of them.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "packets.h"
#include "recovery/pro_mpeg/pro_mpeg_receiver_fec.h"

namespace ulvo::testing {

using datagram_list = std::vector<byte_vector>;

inline bool is_parity(const byte_vector& datagram) { return (datagram[1] & 0x7F) == 96; }

// `lost` counts media packets, from 0.
inline datagram_list without(const datagram_list& stream, const std::set<size_t>& lost) {
  datagram_list rest;
  size_t index = 0;
  for (const byte_vector& datagram : stream) {
    if (is_parity(datagram) || !lost.contains(index++)) rest.push_back(datagram);
  }
  return rest;
}

// The output lags after a loss, so tests compare only the first `count` packets.
inline datagram_list first_media(datagram_list stream, size_t count) {
  std::erase_if(stream, is_parity);
  stream.resize(count);
  return stream;
}

inline datagram_list received_by(pro_mpeg_receiver_fec& receiver, const datagram_list& stream) {
  datagram_list output;
  for (const byte_vector& datagram : stream) {
    for (const buffer_ptr& packet : receiver.get(copy_to_buffer(datagram))) {
      output.push_back(to_vector(packet));
      packet.bytes().back() ^= 0xFF;  // owners edit in place
    }
  }
  return output;
}

}  // namespace ulvo::testing
