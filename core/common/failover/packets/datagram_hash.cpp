/*
 * Fingerprints datagrams with an unreflected CRC-64 that starts from 0 and has no final xor, so an
 * empty one gives 0.
 */
#include "failover/packets/datagram_hash.h"

#include <array>
#include <boost/crc.hpp>

#include "ts/packet/ts_header.h"

namespace ulvo {

std::uint64_t datagram_hash(byte_view datagram) {
  constexpr std::uint64_t ecma_182_polynomial = 0x42F0'E1EB'A9EA'3693;
  boost::crc_optimal<64, ecma_182_polynomial, 0, 0, false, false> crc;
  crc.process_bytes(datagram.data(), datagram.size());
  return crc.checksum();
}

std::uint64_t null_datagram_hash() {
  // Built once, on the first call, and through datagram_hash itself, so both agree.
  static const std::uint64_t hash = [] {
    std::array<std::uint8_t, ts_datagram_size> datagram{};
    for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_null_packet(packet);
    return datagram_hash(datagram);
  }();
  return hash;
}

}  // namespace ulvo
