// A systematic Reed-Solomon erasure code. The packets of a block are, symbol by symbol, the values of one
// polynomial of degree below k: data packets at positions 0 to k-1, parity packet p at position k+p. Any k
// of them give the others by interpolation. Damaged packets are neither detected nor corrected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ulvo {

// Every packet of a block is cut into the same regions, which need not be adjacent in memory.
struct fec_region {
  size_t size = 0;
  std::span<const uint8_t* const> sources;  // this region of each of the k packets at hand
  std::span<uint8_t* const> outputs = {};   // of each packet to compute; only fec_decode_x reads it
};

enum class fec_result {
  ok = 0,
  repeated_data_position = 1,
  unsolvable = 2,  // no code, a position outside it, a repeated parity position, or too few pointers
};

class fec_code {
 public:
  static constexpr int max_parity() { return 255; }

  virtual ~fec_code() = default;

  // Prepares for blocks of k data packets and n packets in all; false when the code cannot hold them.
  bool init(int k, int n);
  void release() { k_ = n_ = 0; }
  int all_packets() const { return n_; }

  // The region size to use for `size` bytes: a whole number of symbols.
  size_t round_size(size_t size) const { return (size + symbol_size() - 1) / symbol_size() * symbol_size(); }
  // How many bytes of a region the code protects. A trailing part of a symbol comes out as zero.
  size_t coded_size(size_t size) const { return size - size % symbol_size(); }

  // Writes the packet at `position`, region after region, from sources that hold the data packets in order.
  fec_result encode(std::span<const fec_region> regions, int position, uint8_t* packet) const;

  // Rebuilds the data packets that `positions` (one for each source) lacks, lowest position first.
  // fec_decode_x writes to the regions' outputs; decode writes each packet's regions one after another.
  fec_result fec_decode_x(std::span<const fec_region> regions, std::span<const int> positions) const;
  fec_result decode(std::span<const fec_region> regions, std::span<const int> positions,
                    std::span<uint8_t* const> packets) const;

 private:
  virtual size_t symbol_size() const = 0;
  virtual int max_positions() const = 0;
  // Received positions must lie below this.
  virtual int position_limit(int n) const = 0;
  // Computes output j of every region as the packet at wanted[j]. All positions are distinct.
  virtual void interpolate(std::span<const fec_region> regions, std::span<const int> known,
                           std::span<const int> wanted) const = 0;

  bool has_room(std::span<const fec_region> regions, size_t outputs) const;

  int k_ = 0;
  int n_ = 0;
};

}  // namespace ulvo
