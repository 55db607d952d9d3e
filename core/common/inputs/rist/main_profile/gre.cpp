/*
 * Reads and writes the headers that carry a flow through a GRE tunnel. Reading takes two steps:
 * read_gre_header() checks the flags and yields the protocol and header length, then the function
 * for that protocol reads what follows. Writing is one call, which puts the GRE header and the
 * inner header out together. What is kept between calls lives in the caller's reader or writer.
 */
#include "inputs/rist/main_profile/gre.h"

#include <array>

namespace ulvo {
namespace {

// The checksum bit is left unexamined, and does not lengthen the header.
constexpr std::uint8_t routing_present = 0x40;
constexpr std::uint8_t key_present = 0x20;
constexpr std::uint8_t sequence_present = 0x10;
constexpr std::uint32_t base_header_size = 4;
constexpr std::uint32_t sequence_size = 4;

constexpr std::uint32_t ip_header_size = 20;
constexpr std::size_t ip_protocol_offset = 9;
constexpr std::size_t ip_checksum_offset = 10;
constexpr std::size_t ip_addresses_offset = 12;
// Version 4 and a length of five 32-bit words, which must agree with ip_header_size.
constexpr std::uint8_t ip_version_and_length = 0x45;
constexpr std::uint16_t ip_dont_fragment = 0x4000;
constexpr std::uint8_t ip_time_to_live = 128;
constexpr std::uint32_t udp_header_size = 8;

constexpr std::size_t mac_size = 6;
// Sent in every keep-alive whatever the message holds, and not examined on reading.
constexpr std::uint16_t standing_capabilities = 0x2800;
constexpr std::uint16_t null_deletion_bit = 0x0100;
constexpr std::uint16_t leaving_bit = 0x0080;
constexpr std::uint16_t reduced_headers_bit = 0x0020;

void write_gre_header(gre_protocol protocol, byte_writer& out) {
  out.u16_be(0);  // no options, version 0
  out.u16_be(static_cast<std::uint16_t>(protocol));
}

void write_ports(const inner_flow& flow, byte_writer& out) {
  out.u16_be(flow.source.port);
  out.u16_be(flow.destination.port);
}

// RFC 1071.
std::uint16_t internet_checksum(byte_view header) {
  // Ten 16-bit words cannot overflow this. The carries gather in the upper half and are folded
  // back in below: 0x1A2B3 becomes 0xA2B4.
  std::uint32_t sum = 0;
  for (byte_reader in(header); !in.empty();) sum += in.u16_be();
  while (sum > UINT16_MAX) sum = (sum & UINT16_MAX) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// The header is built apart from the output because its checksum can be worked out only once the
// addresses are in place.
std::array<std::uint8_t, ip_header_size> make_ip_header(const inner_flow& flow, std::uint32_t udp_size) {
  std::array<std::uint8_t, ip_header_size> header{};
  byte_writer out(header);
  out.u8(ip_version_and_length);
  out.u8(0);  // type of service
  // udp_size already includes the UDP header: 1316 bytes of payload make it 1324, and the total
  // 1344.
  out.u16_be(static_cast<std::uint16_t>(ip_header_size + udp_size));
  out.u16_be(0);  // identification
  out.u16_be(ip_dont_fragment);
  out.u8(ip_time_to_live);
  out.u8(full_header::udp);
  out.u16_be(0);  // the checksum counts as zero in its own sum
  out.u32_be(flow.source.address);
  out.u32_be(flow.destination.address);
  writer_at(header, ip_checksum_offset).u16_be(internet_checksum(header));
  return header;
}

}  // namespace

std::optional<gre_header> read_gre_header(byte_view datagram) {
  byte_reader in(datagram);
  const std::uint8_t flags = in.u8();
  const std::uint8_t version = in.u8();
  const gre_protocol protocol{in.u16_be()};
  // The reader is asked once, after all the reads. The whole second byte has to be zero, so the
  // reserved bits beside the version number count too.
  if (!in.ok() || version != 0 || (flags & (routing_present | key_present)) != 0) return std::nullopt;
  // 4 bytes, or 8 with a sequence number, which is counted here but not read.
  return gre_header{.protocol = protocol, .size = base_header_size + (flags & sequence_present ? sequence_size : 0)};
}

// The IP header is taken to have no options, and no length or checksum is examined.
full_header read_full_header(byte_reader& in) {
  const byte_view ip = in.bytes(ip_header_size);
  // Addresses and ports lie in different headers, so each has its own reader. Braced initializers
  // run from left to right, which makes the source come before the destination in both.
  byte_reader addresses = reader_at(ip, ip_addresses_offset);
  // Takes the whole UDP header, though only the ports are used, so that `in` is left at the
  // payload.
  byte_reader ports = in.block(udp_header_size);
  return {
      .ip_protocol = reader_at(ip, ip_protocol_offset).u8(),
      .flow = {.source = {addresses.u32_be(), ports.u16_be()}, .destination = {addresses.u32_be(), ports.u16_be()}}};
}

inner_flow read_reduced_header(byte_reader& in) {
  return {.source = {.port = in.u16_be()}, .destination = {.port = in.u16_be()}};
}

tunnel_keep_alive read_keep_alive(byte_reader& in) {
  // The sender's MAC address is not reported to the caller.
  in.skip(mac_size);
  const std::uint16_t bits = in.u16_be();
  return {.capabilities = {.null_deletion = (bits & null_deletion_bit) != 0,
                           .reduced_headers = (bits & reduced_headers_bit) != 0},
          .leaving = (bits & leaving_bit) != 0};
}

// Produces 4 + 20 + 8 = 32 bytes, which is all that max_tunnel_framing allows.
void write_full_header(const inner_flow& flow, std::uint32_t payload_size, byte_writer& out) {
  const std::uint32_t udp_size = udp_header_size + payload_size;
  write_gre_header(gre_protocol::full, out);
  out.bytes(make_ip_header(flow, udp_size));
  write_ports(flow, out);
  out.u16_be(static_cast<std::uint16_t>(udp_size));
  out.u16_be(0);  // no checksum
}

void write_reduced_header(const inner_flow& flow, byte_writer& out) {
  write_gre_header(gre_protocol::reduced, out);
  write_ports(flow, out);
}

void write_keep_alive(const tunnel_keep_alive& message, std::uint64_t mac, byte_writer& out) {
  std::uint16_t bits = standing_capabilities;
  if (message.capabilities.null_deletion) bits |= null_deletion_bit;
  if (message.capabilities.reduced_headers) bits |= reduced_headers_bit;
  if (message.leaving) bits |= leaving_bit;
  write_gre_header(gre_protocol::keep_alive, out);
  out.big_endian(mac, mac_size);
  out.u16_be(bits);
}

}  // namespace ulvo
