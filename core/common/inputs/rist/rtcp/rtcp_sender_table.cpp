/*
 * Walks a datagram packet by packet and keeps one entry for each endpoint that sends RTCP. A
 * header is checked before its packet is used; then the entry is found or made, and the packet's
 * SSRC, arrival time and, for a sender report, LSR are written to it. That arrival time drives
 * both ways out of the table: sweep drops entries by their silence, and a full table gives up its
 * quietest entry to a newcomer.
 */
#include "inputs/rist/rtcp/rtcp_sender_table.h"

#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr std::int64_t sender_lifetime_ms = 10'000;

// Packets of other types are logged and stepped over: they neither make an entry nor renew one,
// yet the datagram still counts as well formed.
bool shows_a_sender(rtcp_type type) {
  return type == rtcp_type::sender_report || type == rtcp_type::receiver_report ||
         type == rtcp_type::source_description || type == rtcp_type::application;
}

}  // namespace

bool rtcp_sender_table::handleRTCPPacket(byte_view datagram, const udp_endpoint& from, const udp_endpoint& origin,
                                         const std::optional<udp_endpoint>& spared) {
  if (datagram.size() < RTCP_header::size_of) {
    ULVO_LOG_ERROR(log_module::general) << "rist_source::handleRTCPPacket - packet size error; bytes_transferred="
                                        << datagram.size() << " RTCP_header::size_of=" << RTCP_header::size_of
                                        << " id=" << name_;
    return false;
  }
  // Set before the packets are checked, so a datagram refused further on still counts here; one
  // shorter than a header does not.
  last_rtcp_from_ = from;
  for (std::size_t offset = 0; offset < datagram.size();) {
    const std::optional<RTCP_header> header = checked_header(datagram, offset);
    if (!header) return false;
    if (shows_a_sender(header->packet_type)) {
      rist_sender* sender = entry_for(from, spared);
      if (sender != nullptr) {
        sender->origin = origin;
        take_packet(*header, datagram, offset, *sender, from);
      }
    } else {
      ULVO_LOG_INFO(log_module::general) << "rist_source::handleRTCPPacket - got unexpected message. pt="
                                         << static_cast<int>(header->packet_type) << " id=" << name_
                                         << " this=" << this;
    }
    // checked_header has made sure that this stays within the datagram: packets of 28 and 32 bytes
    // in a datagram of 60 take the offset from 0 to 28 to 60, which ends the loop.
    offset += header->packet_size();
  }
  return true;
}

std::optional<RTCP_header> rtcp_sender_table::checked_header(byte_view datagram, std::size_t offset) const {
  byte_reader in = reader_at(datagram, offset);
  const RTCP_header header = RTCP_header::parse(in);
  if (!in.ok()) {
    ULVO_LOG_ERROR(log_module::general) << "rist_source::handleRTCPPacket - packet size error; bytes_transferred="
                                        << datagram.size() << " RTCP_header::size_of=" << RTCP_header::size_of
                                        << " offset=" << offset << " id=" << name_;
    return std::nullopt;
  }
  if (datagram.size() < offset + header.packet_size()) {
    ULVO_LOG_ERROR(log_module::general) << "rist_source::handleRTCPPacket - header size error; bytes_transferred="
                                        << datagram.size() << " offset=" << offset
                                        << " header.length=" << header.packet_size() << " id=" << name_;
    return std::nullopt;
  }
  if (header.version != rtp_version) {
    ULVO_LOG_ERROR(log_module::general) << "rist_source::handleRTCPPacket - unsupported header version; header.version="
                                        << int{header.version} << " id=" << name_;
    return std::nullopt;
  }
  return header;
}

rist_sender* rtcp_sender_table::entry_for(const udp_endpoint& from, const std::optional<udp_endpoint>& spared) {
  if (const auto known = senders_.find(from); known != senders_.end()) return &known->second;
  if (senders_.size() >= max_senders) {
    auto quietest = senders_.end();
    for (auto entry = senders_.begin(); entry != senders_.end(); ++entry) {
      // An empty optional equals no endpoint, so without a spared one the whole table competes. Of
      // equally quiet entries the first in key order goes.
      if (entry->first == spared) continue;
      if (quietest == senders_.end() || entry->second.last_rtcp_ms < quietest->second.last_rtcp_ms) quietest = entry;
    }
    if (quietest == senders_.end()) return nullptr;
    senders_.erase(quietest);
  }
  // The new entry starts with a last_rtcp_ms of zero, by which take_packet knows it as fresh.
  return &senders_[from];
}

void rtcp_sender_table::take_packet(const RTCP_header& header, byte_view datagram, std::size_t offset,
                                    rist_sender& sender, const udp_endpoint& from) {
  const bool fresh = sender.last_rtcp_ms == 0;
  sender.last_rtcp_ms = now_ms();
  // The lowest bit is masked out, so an even SSRC and the odd one after it count as the same:
  // 0x1000 to 0x1001 leaves 0 and keeps the time, 0x1001 to 0x1002 leaves 2 and restarts it. This
  // needs the old SSRC, so it comes before the assignment below.
  if (fresh || ((sender.ssrc ^ header.ssrc) & ~std::uint32_t{1}) != 0) sender.ssrc_since_ms = sender.last_rtcp_ms;
  sender.ssrc = header.ssrc;
  if (header.packet_type == rtcp_type::sender_report) {
    sender.last_sr_ms = sender.last_rtcp_ms;
    sender.lsr = read_lsr(header, datagram, offset);
  }
  ULVO_LOG_DEBUG(log_module::packets) << "rist_source::handleRTCPPacket - got control message. from=" << from
                                      << " pt=" << static_cast<int>(header.packet_type) << " id=" << name_
                                      << " this=" << this << " senders=" << senders_.size();
}

std::uint32_t rtcp_sender_table::read_lsr(const RTCP_header& header, byte_view datagram, std::size_t offset) const {
  byte_reader in = reader_at(datagram, offset + RTCP_header::size_of);
  const sender_info info = sender_info::parse(in);
  if (in.ok()) return info.lsr();
  ULVO_LOG_WARNING(log_module::general) << "rist_source::handleRTCPPacket - no room for sender_info; bytes_transferred="
                                        << datagram.size() << " offset=" << offset
                                        << " header.length=" << header.packet_size() << " id=" << name_;
  // The report still counts as arrived and its datagram as well formed; in a report block an LSR
  // of 0 stands for no sender report.
  return 0;
}

void rtcp_sender_table::sweep(std::int64_t now) {
  std::erase_if(senders_, [&](const auto& entry) {
    const auto& [endpoint, sender] = entry;
    const std::int64_t silence_ms = now - sender.last_rtcp_ms;
    // Silence of exactly 10,000 ms keeps the entry, 10,001 ms drops it. `now` must come from the
    // same clock as now_ms().
    const bool expired = silence_ms > sender_lifetime_ms;
    ULVO_LOG(expired ? log_level::info : log_level::debug, log_module::packets)
        << "rist_source::handlePacket - " << (expired ? "erasing" : "keeping active") << " sender. from=" << endpoint
        << " time=" << silence_ms << " id=" << name_;
    return expired;
  });
}

}  // namespace ulvo
