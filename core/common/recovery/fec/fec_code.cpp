/*
 * Checks the arguments of encoding and decoding, then leaves the field arithmetic to the virtual
 * interpolate, which can therefore count on distinct positions and enough pointers. Decoding takes
 * the k received packets as known points and computes the data rows absent from them; encoding a
 * parity packet does the same with all data rows known and one position wanted. init must succeed
 * first, since both refuse while k and n are zero.
 */
#include "recovery/fec/fec_code.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace ulvo {
namespace {

// Regions whose outputs lie one after another in whole-packet buffers.
class packed_regions {
 public:
  packed_regions(std::span<const fec_region> regions, std::span<uint8_t* const> packets)
      : regions_(regions.begin(), regions.end()) {
    // The region spans point into outputs_, so it must not reallocate while it grows. With regions
    // of 2 and 100 bytes, a packet's pointers are packet and packet + 2.
    outputs_.reserve(regions.size() * packets.size());
    size_t offset = 0;
    for (fec_region& region : regions_) {
      for (uint8_t* packet : packets) outputs_.push_back(packet + offset);
      region.outputs = std::span(outputs_).last(packets.size());
      offset += region.size;
    }
  }

  std::span<const fec_region> regions() const { return regions_; }

 private:
  std::vector<fec_region> regions_;
  std::vector<uint8_t*> outputs_;
};

}  // namespace

bool fec_code::init(int k, int n) {
  // Released first, so that a refused size leaves no earlier code in force.
  release();
  if (k < 1 || n < k || n > max_positions()) return false;
  k_ = k;
  n_ = n;
  return true;
}

fec_result fec_code::encode(std::span<const fec_region> regions, int position, uint8_t* packet) const {
  // No outputs are asked of the caller, as packed_regions supplies them from packet.
  if (position < 0 || position >= n_ || !has_room(regions, 0)) return fec_result::unsolvable;

  const packed_regions packed(regions, {&packet, 1});
  if (position < k_) {
    for (const fec_region& region : packed.regions()) {
      std::copy_n(region.sources[static_cast<size_t>(position)], region.size, region.outputs[0]);
    }
    return fec_result::ok;
  }
  std::vector<int> data_positions(static_cast<size_t>(k_));
  std::iota(data_positions.begin(), data_positions.end(), 0);
  interpolate(packed.regions(), data_positions, {&position, 1});
  return fec_result::ok;
}

fec_result fec_code::fec_decode_x(std::span<const fec_region> regions, std::span<const int> positions) const {
  if (k_ == 0 || std::ssize(positions) != k_) return fec_result::unsolvable;

  const int limit = position_limit(n_);
  std::vector<bool> received(static_cast<size_t>(limit));
  for (const int position : positions) {
    if (position < 0 || position >= limit) return fec_result::unsolvable;
    if (received[static_cast<size_t>(position)]) {
      return position < k_ ? fec_result::repeated_data_position : fec_result::unsolvable;
    }
    received[static_cast<size_t>(position)] = true;
  }

  // With k = 4 and positions 0, 2, 3 and 5, row 1 is missing and each region needs one output.
  // With nothing missing, the outputs stay untouched.
  std::vector<int> missing;
  for (int position = 0; position < k_; ++position) {
    if (!received[static_cast<size_t>(position)]) missing.push_back(position);
  }
  if (!has_room(regions, missing.size())) return fec_result::unsolvable;
  if (!missing.empty()) interpolate(regions, positions, missing);
  return fec_result::ok;
}

fec_result fec_code::decode(std::span<const fec_region> regions, std::span<const int> positions,
                            std::span<uint8_t* const> packets) const {
  return fec_decode_x(packed_regions(regions, packets).regions(), positions);
}

bool fec_code::has_room(std::span<const fec_region> regions, size_t outputs) const {
  return std::ranges::all_of(regions, [&](const fec_region& region) {
    return std::ssize(region.sources) >= k_ && region.outputs.size() >= outputs;
  });
}

}  // namespace ulvo
