// The RTCP records that a RIST receiver reads and writes (RFC 3550, section 6).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wire/byte_reader.h"
#include "wire/byte_writer.h"
#include "wire/rtp_header.h"

namespace ulvo {

inline constexpr std::uint32_t rtcp_word_size = 4;

enum class rtcp_type : std::uint8_t {
  sender_report = 200,
  receiver_report = 201,
  source_description = 202,
  goodbye = 203,
  application = 204,
  transport_feedback = 205,  // RFC 4585
};

// Tells RTCP from RTP by the second byte alone (types 200 to 204), where the two may share a port.
bool has_rtcp_type(byte_view packet);

struct RTCP_header {
  static constexpr std::uint32_t size_of = 8;

  static RTCP_header parse(byte_reader& in);
  void write(byte_writer& out) const;

  // Of the whole packet, in bytes.
  std::uint32_t packet_size() const { return (length + 1U) * rtcp_word_size; }

  std::uint8_t version = rtp_version;
  bool padding = false;
  std::uint8_t count = 0;  // of reports or sources; in feedback and application packets, the subtype
  rtcp_type packet_type{};
  std::uint16_t length = 0;  // in words, less one
  std::uint32_t ssrc = 0;
};

inline constexpr std::uint8_t rtcp_generic_nack_format = 1;
inline constexpr std::uint8_t rtcp_range_nack_subtype = 0;

bool rtcp_header_is_generic_nack(const RTCP_header& header);
bool rtcp_header_is_range_nack(const RTCP_header& header);

// Follows the header of a sender report.
struct sender_info {
  static sender_info parse(byte_reader& in);

  // The middle 32 bits of the NTP time, by which a report block refers to this report.
  std::uint32_t lsr() const { return static_cast<std::uint32_t>(ntp_timestamp >> 16); }

  std::uint64_t ntp_timestamp = 0;
  std::uint32_t rtp_timestamp = 0;
  std::uint32_t packet_count = 0;
  std::uint32_t octet_count = 0;
};

struct rtcp_report_block {
  static constexpr std::uint32_t size_of = 24;

  void write(byte_writer& out) const;

  std::uint32_t ssrc = 0;
  std::uint8_t fraction_lost = 0;    // in 256ths
  std::int32_t cumulative_lost = 0;  // its low 24 bits are sent
  std::uint32_t extended_highest_seq = 0;
  std::uint32_t jitter = 0;
  std::uint32_t lsr = 0;
  std::uint32_t dlsr = 0;  // in 65536ths of a second
};

// How this receiver calls itself, such as "ulvo44584@Linux 64bit".
const std::string& rtcp_cname();
// The length of a CNAME item with its terminator and padding.
std::uint8_t rtcp_sdes_words(std::string_view cname);
void rtcp_write_cname(std::string_view cname, byte_writer& out);

// Every compound packet of ours opens with a receiver report, which may be empty, and our source description.
void rtcp_write_opening(std::uint32_t ssrc, const rtcp_report_block* block, byte_writer& out);
std::uint32_t rtcp_empty_opening_size();

}  // namespace ulvo
