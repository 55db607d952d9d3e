// Keeps count of which member each packet of a group's output came from, and of the gaps in an RTP output.
// The group's thread enters packets; any thread may call the rest.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "failover/packets/saved_buffer.h"
#include "foundation/code_layout.h"
#include "wire/rtp_header.h"

namespace ulvo {

struct output_counters {
  std::uint64_t source_switches = 0;
  std::uint64_t lost_packets = 0;  // By RTP sequence number.
  std::uint64_t overflows = 0;     // Breaks in the RTP stream that are not plain losses.
  // Datagrams that did not go out, because the output had sent them or gone past them already.
  std::uint64_t copies_dropped = 0;
};

class output_ledger {
 public:
  explicit output_ledger(std::string group_name) : group_name_(std::move(group_name)) {}

  // The record has a source.
  void enter(const saved_buffer& record);

  // A component id; empty before the first packet.
  std::string current_source() const;
  std::uint64_t packets_from(const std::string& component_id) const;
  output_counters counters() const;
  void reset();

 private:
  // A member's count lies in its node of the map, which never moves, so that the group's thread counts each packet
  // without the lock; it takes the lock only to add a member, and the readers to find one.
  using packet_counts = std::map<std::string, std::atomic<std::uint64_t>>;

  void count_source(const std::string* source);
  // Where the packet comes from another member than the one before, as after each loss: the count to add to.
  ULVO_RARELY_RUN packet_counts::value_type* count_from(const std::string* source, packet_counts::value_type* current);
  void check_rtp_continuity(byte_view datagram, const std::string& source);
  // Where a reset asked for it.
  ULVO_RARELY_RUN void forget_rtp();

  const std::string group_name_;
  mutable std::mutex lock_;
  packet_counts packets_;
  std::atomic<packet_counts::value_type*> current_ = nullptr;
  // The group's own: the text that it last counted, which the group keeps as long as it lives; most packets come from
  // the same member as the one before, and this spares comparing the ids.
  const std::string* counted_source_ = nullptr;
  std::optional<RTP_header> last_rtp_;
  // A reset asks the group's thread to forget the last RTP header before it reads the next packet.
  std::atomic<bool> rtp_forgotten_ = false;
  std::atomic<std::uint64_t> source_switches_ = 0;
  std::atomic<std::uint64_t> lost_packets_ = 0;
  std::atomic<std::uint64_t> overflows_ = 0;
};

}  // namespace ulvo
