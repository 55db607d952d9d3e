// Reads a fuzzer's input as settings and a series of datagrams:
//
//   settings  { "<DG>"  wait  action  datagram }
//
// Settings, wait and action are one byte each. A separator, unlike a length field, lets the fuzzer insert and remove
// bytes, or whole datagrams, without garbling all that follows.
#pragma once

#include <cstdint>
#include <vector>

#include "wire/byte_reader.h"

namespace ulvo::fuzz {

struct script_step {
  std::int32_t wait_ms = 0;  // Before the datagram. The square of its byte, so from 0 to 65 seconds.
  std::uint8_t action = 0;   // The target gives it a meaning.
  byte_view datagram;
};

struct script {
  explicit script(byte_view input);

  // `setting` is the target's name for one bit.
  bool has(std::uint8_t setting) const { return (settings & setting) != 0; }

  std::uint8_t settings = 0;
  std::vector<script_step> steps;
};

}  // namespace ulvo::fuzz
