/*
 * Cuts the input at each separator into pieces that view the caller's bytes, so the input has to
 * outlive the script.
 */
#include "fuzz/support/script.h"

#include "fuzz/support/fuzz_target.h"

namespace ulvo::fuzz {
namespace {

constexpr std::string_view separator = "<DG>";

// Takes the next separator too.
byte_view take_piece(byte_reader& in) {
  // Without a further separator, find gives npos and the piece is all that remains.
  const byte_view piece = in.block_at_most(as_text(in.rest()).find(separator)).rest();
  in.skip(separator.size());
  return piece;
}

}  // namespace

script::script(byte_view input) {
  byte_reader in(input);
  settings = byte_reader(take_piece(in)).u8();
  while (!in.empty()) {
    byte_reader step(take_piece(in));
    const std::int32_t wait = step.u8();
    steps.push_back({.wait_ms = wait * wait, .action = step.u8(), .datagram = step.rest()});
  }
}

}  // namespace ulvo::fuzz
