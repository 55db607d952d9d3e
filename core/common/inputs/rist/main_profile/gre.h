// The framing of the RIST main profile: GRE version 0 (RFC 2784) in UDP, around media, RTCP and keep-alives.
#pragma once

#include <cstdint>
#include <optional>

#include "wire/byte_reader.h"
#include "wire/byte_writer.h"

namespace ulvo {

enum class gre_protocol : std::uint16_t {
  full = 0x0800,        // an IPv4 and a UDP header precede the payload
  keep_alive = 0x88B5,  // no payload
  reduced = 0x88B6,     // only the two ports precede it
};

struct gre_header {
  gre_protocol protocol{};
  std::uint32_t size = 0;  // as announced; the datagram may be shorter
};

struct inner_endpoint {
  std::uint32_t address = 0;  // IPv4; a reduced header has none
  std::uint16_t port = 0;
};

struct inner_flow {
  inner_endpoint source;
  inner_endpoint destination;
};

struct full_header {
  static constexpr std::uint8_t udp = 17;

  std::uint8_t ip_protocol = 0;
  inner_flow flow;
};

struct tunnel_capabilities {
  bool null_deletion = false;
  bool reduced_headers = false;
};

struct tunnel_keep_alive {
  tunnel_capabilities capabilities;
  bool leaving = false;
};

// The most that one of the writers below produces.
inline constexpr std::uint32_t max_tunnel_framing = 32;

// Nothing for another version, or for GRE with routing or a key.
std::optional<gre_header> read_gre_header(byte_view datagram);

// These read what follows the GRE header, and fail the reader when it is cut short.
full_header read_full_header(byte_reader& in);
inner_flow read_reduced_header(byte_reader& in);
tunnel_keep_alive read_keep_alive(byte_reader& in);

// These write the GRE header too.
void write_full_header(const inner_flow& flow, std::uint32_t payload_size, byte_writer& out);
void write_reduced_header(const inner_flow& flow, byte_writer& out);
void write_keep_alive(const tunnel_keep_alive& message, std::uint64_t mac, byte_writer& out);

}  // namespace ulvo
