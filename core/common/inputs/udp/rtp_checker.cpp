#include "inputs/udp/rtp_checker.h"

#include "foundation/log/log.h"
#include "recovery/pro_mpeg/parity_packet.h"
#include "ts/packet/ts_header.h"

namespace ulvo {
namespace {

constexpr std::int64_t error_hold_ms = 5000;
constexpr std::size_t fec_header_size = 16;

bool holds_whole_ts_packets(byte_view packet, std::size_t headers) {
  return packet.size() >= headers && (packet.size() - headers) % ts_packet_size == 0;
}

}  // namespace

bool is_fec_packet(const RTP_header& header) { return header.payload_type == pro_mpeg::fec_payload_type; }

std::optional<RTP_header> rtp_checker::check(byte_view packet, std::int64_t now_ms) {
  const RTP_header header(packet);
  if (!is_usable(packet, header)) {
    source_.set_error(data_error::not_supported);
    last_bad_ms_ = now_ms;
    return std::nullopt;
  }
  if (source_.get_error_code() == data_error::not_supported && now_ms - last_bad_ms_ > error_hold_ms) {
    source_.set_error(data_error::none);
  }
  return header;
}

bool rtp_checker::is_usable(byte_view packet, const RTP_header& header) const {
  if (packet.size() < rtp_fixed_header_size) {
    ULVO_LOG_WARNING(log_module::general)
        << "ts_udp_source_2::handleReceive - invalid size for rtp. size=" << packet.size()
        << " stream=" << source_.get_id();
    return false;
  }
  if (header.version != rtp_version) {
    ULVO_LOG_WARNING(log_module::general) << "ts_udp_source_2::handleReceive - bad rtp version " << int{header.version}
                                          << " stream=" << source_.get_id() << " this=" << &source_;
    return false;
  }

  const bool is_fec = is_fec_packet(header);
  const bool is_known_type = is_fec || header.payload_type == rtp_payload_type_mp2t;
  if (!is_known_type && mode_ == ts_udp_mode::rtp_fec) {
    ULVO_LOG_WARNING(log_module::general)
        << "ts_udp_source_2::handleReceive - unrecognized rtp payload type. pt=0x" << std::hex
        << int{header.payload_type} << " stream=" << source_.get_id() << " this=" << &source_;
    return false;
  }

  const std::optional<std::uint32_t> header_size = rtp_header_size(packet);
  if (!header_size ||
      (is_known_type && !holds_whole_ts_packets(packet, *header_size + (is_fec ? fec_header_size : 0)))) {
    ULVO_LOG_WARNING(log_module::general)
        << "ts_udp_source_2::handleReceive - rtp header size mismatch. pkt size=" << packet.size()
        << " header size=" << header_size.value_or(0) << " is_fec=" << is_fec << " stream=" << source_.get_id();
    return false;
  }
  return true;
}

}  // namespace ulvo
