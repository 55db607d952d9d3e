/*
 * Adapts the code to packets that lie in one piece by describing each as a single region. Encoding
 * passes straight through, whereas decoding in place needs a scratch block. The caller's packets
 * are overwritten only after decoding has succeeded.
 */
#include "recovery/fec/gf8_packets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace ulvo {

void gf8_encode_one(const fec_code_rs_quarn& code, std::span<const uint8_t* const> data, int position,
                    std::span<uint8_t> packet) {
  code.encode(std::array{fec_region{.size = packet.size(), .sources = data}}, position, packet.data());
}

void gf8_encode_bytes(const fec_code_rs_quarn& code, std::span<const fec_region> regions, int position,
                      uint8_t* packet) {
  if (position >= code.all_packets()) {
    std::fprintf(stderr, "Invalid index %d (max %d)\n", position, code.all_packets() - 1);
    return;
  }
  code.encode(regions, position, packet);
}

bool gf8_decode_one(const fec_code_rs_quarn& code, std::span<uint8_t* const> packets, std::span<const int> positions,
                    size_t size) {
  // The index of a position serves below as the index of its packet.
  if (packets.size() != positions.size()) return false;

  // Every packet is an input until the last is computed, so the block is put together elsewhere first.
  std::vector<uint8_t> block(packets.size() * size);
  std::vector<uint8_t*> missing;
  // With positions 0, 4 and 2, rows 0 and 2 are copied to their places and row 1 goes to missing.
  // Walking the rows upwards gives the order in which decode writes.
  for (size_t row = 0; row < packets.size(); ++row) {
    uint8_t* place = block.data() + row * size;
    const auto received = std::ranges::find(positions, static_cast<int>(row));
    if (received == positions.end()) {
      missing.push_back(place);
    } else {
      std::copy_n(packets[static_cast<size_t>(received - positions.begin())], size, place);
    }
  }
  if (code.decode(std::array{fec_region{.size = size, .sources = packets}}, positions, missing) != fec_result::ok) {
    return false;
  }
  for (size_t row = 0; row < packets.size(); ++row) std::copy_n(block.data() + row * size, size, packets[row]);
  return true;
}

}  // namespace ulvo
