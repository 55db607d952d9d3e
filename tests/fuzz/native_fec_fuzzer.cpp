// Data and parity packets at the native protocol's FEC receiver, with repairs asked for at any moment.
#include "fuzz/support/fuzz_target.h"
#include "fuzz/support/script.h"
#include "recovery/fec/receiver_fec.h"
#include "wire/packet_header.h"

namespace ulvo::fuzz {
namespace {

enum setting : std::uint8_t { eight_bit_code = 1 << 0, wide_sequences = 1 << 1 };

// What becomes of a packet. With any other value it arrives.
enum class action : std::uint8_t { repair = 1, deliver, restart };

void repair(receiver_fec& fec, std::uint32_t sequence) {
  std::vector<buffer_ptr> block;
  fec.get(sequence, block);
  for (const buffer_ptr& packet : block) {
    require(packet.bytes().size() >= packet_header::size, "a rebuilt packet has a header");
    touch(packet.bytes());
  }
}

}  // namespace

void run(byte_view bytes) {
  const script input(bytes);
  receiver_fec fec({.type = input.has(eight_bit_code) ? packet_type::fec_8bit : packet_type::fec_16bit,
                    .high_bitrate = input.has(wide_sequences)});

  for (const script_step& step : input.steps) {
    const byte_view packet = step.datagram;
    if (packet.size() < packet_header::size) continue;  // The channel lets none through.
    const std::uint32_t sequence =
        input.has(wide_sequences) ? packet_header::seq20(packet) : packet_header::seq16(packet);
    switch (static_cast<action>(step.action)) {
      case action::repair: repair(fec, sequence); break;
      case action::deliver: fec.update_relevant_fec_block_num(packet_header::block10(packet), sequence); break;
      case action::restart: fec.reset(); break;
      default: fec.put(copy_to_buffer(packet));
    }
    fec.take_abandoned();
    fec.pending_blocks();
  }
}

}  // namespace ulvo::fuzz
