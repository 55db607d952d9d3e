/*
 * Builds and reads RIST packets field by field in network byte order, whatever the host's own.
 * Writers chain onto one growing buffer. Readers move a field_reader through the input, so the
 * order of the reads is the format itself, and they refuse input by returning nothing or false. A
 * decoded tunnel payload is a view into the datagram, which must outlive it.
 */
#include "support/sender/rist/rist_packets.h"

#include <algorithm>
#include <string_view>

#include "support/sender/fields.h"

namespace ulvo::testing::sending {
namespace {

constexpr std::uint8_t version_2 = 0x80;
constexpr std::uint8_t has_extension = 0x10;
constexpr std::uint8_t transport_stream_type = 33;
enum rtcp_kind : std::uint8_t { kind_sr = 200, kind_rr = 201, kind_sdes = 202, kind_feedback = 205 };

constexpr std::uint16_t gre_has_sequence = 0x1000;
constexpr std::size_t ip_size = 20;
constexpr std::size_t udp_size = 8;
constexpr std::uint8_t ip_udp = 17;
constexpr std::uint32_t inner_source = 0x0A00'0001;       // 10.0.0.1
constexpr std::uint32_t inner_destination = 0x0A00'0002;  // 10.0.0.2

constexpr std::size_t mac_size = 6;
constexpr std::uint16_t always_capable = 0x2800;
constexpr std::uint16_t deletes_nulls_bit = 0x0100;
constexpr std::uint16_t leaving_bit = 0x0080;
constexpr std::uint16_t reduced_bit = 0x0020;

class network_writer {
 public:
  // Puts the most significant byte first: 0x1234 in two bytes shifts by 8, then by 0. Bits above
  // the width are dropped, which lets the octet count of a sender report wrap.
  network_writer& number(std::uint64_t value, std::size_t width) {
    while (width-- > 0) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * width)));
    return *this;
  }
  network_writer& u8(std::uint64_t value) { return number(value, 1); }
  network_writer& u16(std::uint64_t value) { return number(value, 2); }
  network_writer& u32(std::uint64_t value) { return number(value, 4); }
  network_writer& raw(const auto& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const octets& bytes() const { return bytes_; }

 private:
  octets bytes_;
};

std::uint32_t read_number(field_reader& in, std::size_t width) {
  std::uint32_t value = 0;
  for (const std::uint8_t byte : in.raw(width)) value = value << 8 | byte;
  return value;
}

std::uint16_t read_u16(field_reader& in) { return static_cast<std::uint16_t>(read_number(in, 2)); }

std::uint32_t ones_complement_sum(octet_view header) {
  std::uint32_t sum = 0;
  for (field_reader in(header); !in.rest().empty();) sum += read_u16(in);
  // 0x10000 leaves 1 when divided by 0xFFFF, so the remainder adds the carries back in: 0x2ABCD
  // gives 0xABCF. A header with a right checksum sums to a multiple of 0xFFFF, and so to 0.
  return sum % 0xFFFF;
}

// One fixed form only, since the mask in the RTP extension tells where a null stood and not what
// it held.
bool is_canonical_null(octet_view packet) {
  constexpr std::uint8_t header[] = {0x47, 0x1F, 0xFF, 0x10};
  return std::ranges::equal(packet.first(sizeof header), header) &&
         std::ranges::all_of(packet.subspan(sizeof header), [](std::uint8_t byte) { return byte == 0xFF; });
}

octets with_description(network_writer& out, std::uint32_t ssrc) {
  constexpr std::string_view cname = "test-peer";  // With its terminator the item is three words long.
  // RTCP counts length in words less one: 4 stands for 20 bytes, eight up to the SSRC and twelve
  // of item. A longer or shorter name can need another count.
  return out.u8(version_2 | 1).u8(kind_sdes).u16(4).u32(ssrc).u8(1).u8(cname.size()).raw(cname).u8(0).bytes();
}

bool read_report_block(field_reader& body, std::uint32_t ssrc, receiver_feedback& feedback) {
  constexpr std::size_t loss_sequence_and_jitter = 12;
  const bool ours = read_number(body, 4) == ssrc;
  // This field repeats part of the last sender report's time, and is zero until the receiver has
  // had one.
  if (read_number(body.skip(loss_sequence_and_jitter), 4) != 0) ++feedback.report_blocks;
  return ours && body.skip(4).used_up();
}

bool read_nack(field_reader& body, std::uint32_t ssrc, receiver_feedback& feedback) {
  const bool ours = read_number(body, 4) == ssrc;
  while (!body.rest().empty()) {
    std::uint16_t sequence = read_u16(body);
    // Bit 0 is added for the sequence itself; the mask's bits stand for those after it. For 100
    // with mask 5 this is binary 1011, which asks for 100, 101 and 103. Past 65535 the sequence
    // goes on at 0.
    for (std::uint32_t mask = read_u16(body) << 1 | 1; mask != 0; mask >>= 1, ++sequence) {
      if (mask & 1) feedback.wanted.push_back(sequence);
    }
  }
  return ours;
}

octets ip_header(std::size_t payload_size, std::uint32_t checksum) {
  network_writer out;
  out.u8(0x45).u8(0).u16(ip_size + udp_size + payload_size).u32(0).u8(64).u8(ip_udp).u16(checksum);
  return out.u32(inner_source).u32(inner_destination).bytes();
}

bool skip_ip_header(field_reader& in) {
  const std::size_t size = in.rest().size();
  const octet_view header = in.raw(ip_size);
  field_reader fields(header);
  return fields.u8() == 0x45 && read_u16(fields.skip(1)) == size && fields.skip(5).u8() == ip_udp &&
         ones_complement_sum(header) == 0;
}

}  // namespace

octets rtp_packet(const rtp_fields& fields, octet_view payload, bool delete_nulls) {
  network_writer kept;
  std::uint8_t mask = 0;
  for (std::size_t index = 0; index < payload.size() / rist_packet_size; ++index) {
    const octet_view packet = payload.subspan(index * rist_packet_size, rist_packet_size);
    if (delete_nulls && is_canonical_null(packet)) {
      // The first packet has bit 0x40 and the seventh 0x01, so a payload may hold at most seven.
      // Nulls at indices 1 and 3 give 0x28.
      mask |= static_cast<std::uint8_t>(0x40 >> index);
    } else {
      kept.raw(packet);
    }
  }
  network_writer out;
  out.u8(version_2 | (mask != 0 ? has_extension : 0)).u8(transport_stream_type);
  out.u16(fields.sequence).u32(fields.timestamp).u32(fields.ssrc);
  if (mask != 0) out.u8('R').u8('I').u16(1).u8(0x80).u8(mask).u16(0);
  return out.raw(kept.bytes()).bytes();
}

octets sender_report(const rtp_fields& latest, std::uint64_t ntp_time, std::uint32_t packets) {
  network_writer out;
  out.u8(version_2).u8(kind_sr).u16(6).u32(latest.ssrc);
  out.number(ntp_time, 8).u32(latest.timestamp).u32(packets).u32(packets * rist_payload_size);
  return with_description(out, latest.ssrc);
}

octets empty_receiver_report(std::uint32_t ssrc) {
  network_writer out;
  return with_description(out.u8(version_2).u8(kind_rr).u16(1).u32(ssrc), ssrc);
}

std::optional<receiver_feedback> read_feedback(octet_view compound, std::uint32_t ssrc) {
  if (field_reader(compound).skip(1).u8() != kind_rr) return std::nullopt;
  receiver_feedback feedback;
  for (field_reader in(compound); !in.used_up();) {
    // Version and padding share this byte with the count, so another version or a set padding bit
    // yields a number other than 0 or 1, such as 33 for 0xA1, and is refused below.
    const int count = in.u8() - version_2;
    const std::uint8_t kind = in.u8();
    field_reader body(in.raw(read_u16(in) * std::size_t{4}));
    if (!in.ok() || !body.skip(4).ok() || (count != 0 && count != 1)) return std::nullopt;
    if (kind == kind_rr && count == 1 && !read_report_block(body, ssrc, feedback)) return std::nullopt;
    if (kind == kind_feedback && !read_nack(body, ssrc, feedback)) return std::nullopt;
  }
  return feedback;
}

octets encode(const tunnel_message& message) {
  network_writer out;
  out.u16(message.gre_sequence ? gre_has_sequence : 0).u16(static_cast<std::uint16_t>(message.form));
  if (message.gre_sequence) out.u32(*message.gre_sequence);
  if (message.form == tunnel_form::keep_alive) {
    const int bits = always_capable | (message.deletes_nulls ? deletes_nulls_bit : 0) |
                     (message.leaving ? leaving_bit : 0) | (message.reduced_headers ? reduced_bit : 0);
    return out.number(0, mac_size).u16(static_cast<std::uint16_t>(bits)).bytes();
  }
  const std::size_t size = message.payload.size();
  const bool full = message.form == tunnel_form::full;
  // The sum is taken over a header with zero for its checksum, then the complement goes in, so
  // that the finished header sums to 0 in skip_ip_header.
  if (full) out.raw(ip_header(size, 0xFFFF - ones_complement_sum(ip_header(size, 0))));
  out.u16(message.source_port).u16(message.destination_port);
  if (full) out.u16(udp_size + size).u16(0);
  return out.raw(message.payload).bytes();
}

std::optional<tunnel_message> decode_tunnel(octet_view datagram) {
  field_reader in(datagram);
  // All option bits must be clear, so a message encoded with a GRE sequence is refused here.
  if (read_u16(in) != 0) return std::nullopt;
  tunnel_message message{.form = tunnel_form{read_u16(in)}};
  if (message.form == tunnel_form::keep_alive) {
    const std::uint16_t bits = read_u16(in.skip(mac_size));
    message.deletes_nulls = (bits & deletes_nulls_bit) != 0;
    message.reduced_headers = (bits & reduced_bit) != 0;
    message.leaving = (bits & leaving_bit) != 0;
    return in.used_up() ? std::optional(message) : std::nullopt;
  }
  const bool full = message.form == tunnel_form::full;
  if (full ? !skip_ip_header(in) : message.form != tunnel_form::reduced) return std::nullopt;
  // The UDP length counts its own eight bytes of header, so the size is taken before the ports are
  // read.
  const std::size_t size = in.rest().size();
  message.source_port = read_u16(in);
  message.destination_port = read_u16(in);
  if (full && (read_u16(in) != size || read_u16(in) != 0)) return std::nullopt;
  message.payload = in.rest();
  return in.ok() ? std::optional(message) : std::nullopt;
}

bool is_first_transmission(octet_view rtp_or_rtcp) {
  constexpr std::size_t sequence_and_timestamp = 6;
  field_reader in(rtp_or_rtcp);
  // The mask strips RTP's marker bit; RTCP kinds 200 to 205 become 72 to 77 and do not match.
  // Resends carry an odd SSRC, originals an even one.
  return (in.skip(1).u8() & 0x7F) == transport_stream_type && read_number(in.skip(sequence_and_timestamp), 4) % 2 == 0;
}

}  // namespace ulvo::testing::sending
