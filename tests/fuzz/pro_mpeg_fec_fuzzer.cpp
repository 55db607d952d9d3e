// Media and parity packets at the SMPTE 2022-1 receiver, without the checks that a source makes first.
#include "fuzz/support/fuzz_target.h"
#include "fuzz/support/script.h"
#include "recovery/pro_mpeg/pro_mpeg_receiver_fec.h"

namespace ulvo::fuzz {
namespace {

constexpr std::uint32_t headroom = 16;
constexpr std::uint32_t buffer_size = 1500;

void check(const std::vector<buffer_ptr>& released) {
  for (const buffer_ptr& packet : released) {
    require(packet.bytes().size() >= rtp_fixed_header_size, "a released packet has a header");
    touch(packet.bytes());
  }
}

}  // namespace

void run(byte_view bytes) {
  const script input(bytes);
  pro_mpeg_receiver_fec fec(headroom, buffer_size);
  for (const script_step& step : input.steps) check(fec.get(copy_to_buffer(step.datagram)));
  check(fec.flush());
}

}  // namespace ulvo::fuzz
