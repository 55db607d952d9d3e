// Optional forms of the native header that this version of the protocol has switched off: no packet has them,
// whatever its bytes, so the receive paths need not ask.
#pragma once

#include "wire/byte_reader.h"

namespace ulvo {

constexpr bool live_header_feature_off(byte_view /*packet*/) { return false; }
constexpr bool live_header_x_bit(byte_view packet) { return live_header_feature_off(packet); }
constexpr bool acceptor_packet_is_control(byte_view packet) { return live_header_feature_off(packet); }

}  // namespace ulvo
