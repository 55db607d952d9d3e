// The peers that have sent RTCP lately, and to whom reports and requests therefore go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "inputs/rist/rtcp/rtcp_records.h"
#include "network/udp/network_handler.h"

namespace ulvo {

struct rist_sender {
  std::int64_t last_rtcp_ms = 0;
  std::optional<std::int64_t> last_sr_ms;  // when its last sender report arrived
  std::uint32_t lsr = 0;                   // of that report
  // Where its last datagram came from: in the main profile the tunnel's outer end, which the key does not show.
  udp_endpoint origin;
  std::uint32_t ssrc = 0;  // of the last packet that showed it
  // Since when it has shown that SSRC, or that SSRC plus one.
  std::int64_t ssrc_since_ms = 0;
};

class rtcp_sender_table {
 public:
  // Every entry is sent reports until it falls silent, so one forged datagram per address would otherwise grow the
  // table, and what it sends, without bound. A newcomer to a full table takes the place of the entry heard from least
  // lately: strangers who fill it before the sender comes must not keep its RTCP out, and with it the reports that
  // some senders wait for before they send their stream.
  static constexpr std::size_t max_senders = 16;

  // `name` is the source's, for the log.
  explicit rtcp_sender_table(std::string name) : name_(std::move(name)) {}

  // Takes in a single or compound packet from `from`, which came from `origin`. False if any part is malformed; the
  // parts before that one still count. The entry `spared` keeps its place in a full table.
  bool handleRTCPPacket(byte_view datagram, const udp_endpoint& from, const udp_endpoint& origin,
                        const std::optional<udp_endpoint>& spared = std::nullopt);
  // Forgets those that have been silent for ten seconds.
  void sweep(std::int64_t now);

  const std::map<udp_endpoint, rist_sender>& senders() const { return senders_; }
  const udp_endpoint& last_rtcp_from() const { return last_rtcp_from_; }

 private:
  std::optional<RTCP_header> checked_header(byte_view datagram, std::size_t offset) const;
  rist_sender* entry_for(const udp_endpoint& from, const std::optional<udp_endpoint>& spared);
  void take_packet(const RTCP_header& header, byte_view datagram, std::size_t offset, rist_sender& sender,
                   const udp_endpoint& from);
  std::uint32_t read_lsr(const RTCP_header& header, byte_view datagram, std::size_t offset) const;

  const std::string name_;
  std::map<udp_endpoint, rist_sender> senders_;
  udp_endpoint last_rtcp_from_;
};

}  // namespace ulvo
