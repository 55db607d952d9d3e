// Rebuilds the missing data packets of one FEC block. Every size in a block comes from the wire and is
// checked here before the code touches a row.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "recovery/fec/fec_block.h"
#include "recovery/fec/fec_code.h"
#include "recovery/fec/fec_data_store.h"

namespace ulvo {

class block_decoder {
 public:
  block_decoder(bool eight_bit_code, const fec_data_store& data);

  bool accepts(const fec_header& header) const;

  // Appends the block's packets in sequence order, the rebuilt ones with payload type '*'. False when any is
  // left out; if the block could not be decoded at all, none is appended.
  bool fec_proc(const fec_block_t& block, std::vector<buffer_ptr>& packets);

 private:
  using length_field = std::array<uint8_t, fec_length_size>;

  // A set of rows, each a length field and a padded packet, as the pointer tables that the code takes.
  template <typename Byte>
  struct row_table {
    std::vector<length_field> length_fields;
    std::vector<Byte*> lengths;
    std::vector<Byte*> payloads;

    void restart(size_t rows) {
      length_fields.assign(rows, {});
      lengths.clear();
      payloads.clear();
    }
  };

  bool arrange_data_for_fec(const fec_block_t& block, uint32_t row_size);
  bool add_data_row(const buffer_ptr& packet, int position, uint32_t row_size);
  bool take_output_buffers(size_t count, uint32_t row_size, std::vector<buffer_ptr>& buffers);
  bool decode(const fec_block_t& block, uint32_t row_size);
  bool finish_packet(const buffer_ptr& packet, const length_field& length, uint32_t row_size, uint32_t sequence) const;

  const fec_data_store& data_;
  std::unique_ptr<fec_code> code_;
  int32_t max_rows_;
  row_table<const uint8_t> sources_;
  row_table<uint8_t> outputs_;
  std::vector<int> positions_;  // of the sources; a parity row stands where a data packet is missing
};

}  // namespace ulvo
