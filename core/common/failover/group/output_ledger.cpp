/*
 * Tallies a group's sent packets by source and watches the RTP sequence for breaks. Each record is
 * first counted through a cached pointer to its source's map node, then its datagram, if it has
 * one, is compared with the previous RTP header. That header and the cached source text are
 * touched by the entering thread alone, without a lock. Other threads read atomics, take the lock
 * to search the map, and ask for the header to be dropped through a flag.
 */
#include "failover/group/output_ledger.h"

#include <utility>

#include "foundation/code_layout.h"
#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr std::int64_t max_timestamp_step = 60 * ticks_90khz_per_second;

constexpr std::string_view sending = "failover_group::send_data_list - ";

}  // namespace

ULVO_HOT void output_ledger::enter(const saved_buffer& record) {
  count_source(record.source);
  if (rtp_forgotten_.load(std::memory_order_relaxed)) forget_rtp();
  if (record.raw_data) check_rtp_continuity(record.raw_data.bytes(), *record.source);
}

ULVO_HOT void output_ledger::count_source(const std::string* source) {
  packet_counts::value_type* current = current_.load(std::memory_order_relaxed);
  // The cached address starts null, so the first packet goes through count_from, which leaves a
  // node to add to.
  if (source != counted_source_) current = count_from(source, current);
  current->second.fetch_add(1, std::memory_order_relaxed);
}

output_ledger::packet_counts::value_type* output_ledger::count_from(const std::string* source,
                                                                    packet_counts::value_type* current) {
  // The same id at a new address is no switch: only the cached address changes.
  if (current == nullptr || current->first != *source) {
    if (current != nullptr) {
      ULVO_LOG_DEBUG(log_module::failover)
          << sending << "stream source switched. " << current->first << " -> " << *source;
      source_switches_.fetch_add(1, std::memory_order_relaxed);
    }
    const std::lock_guard lock(lock_);
    // A source that returns finds its old node and goes on from its count.
    current = &*packets_.try_emplace(*source).first;
    // Release pairs with the acquire in current_source, so a reader sees the node's id fully
    // built.
    current_.store(current, std::memory_order_release);
  }
  counted_source_ = source;
  return current;
}

ULVO_HOT void output_ledger::check_rtp_continuity(byte_view datagram, const std::string& source) {
  if (rtp_ts_payload_offset(datagram) == 0) {
    if (last_rtp_ && last_rtp_->sequence > 0)
      ULVO_LOG_INFO(log_module::failover) << sending << "RTP stream no longer in use. id=" << group_name_;
    last_rtp_.reset();
    return;
  }
  const RTP_header header(datagram);
  // The header is replaced before it is judged, so a jump is counted once and the next packet is
  // measured from its far side.
  const std::optional<RTP_header> last = std::exchange(last_rtp_, header);
  if (!last) return;

  const auto step = static_cast<std::int32_t>(header.timestamp - last->timestamp);
  // The 16-bit cast carries the difference over the wrap: 65535 to 0 gives gap 0, 10 to 14 gives 3
  // lost, and a repeated number gives -1.
  const int gap = static_cast<std::int16_t>(header.sequence - last->sequence) - 1;
  if (gap < 0) {
    ULVO_LOG_DEBUG(log_module::failover)
        << sending
        << "rtp packet with sequence earlier then previously received. Reporting overflow. source=" << source;
    overflows_.fetch_add(1, std::memory_order_relaxed);
  } else if (gap > 0 && (step < 0 || step > max_timestamp_step)) {
    ULVO_LOG_INFO(log_module::failover) << sending << "detected time jump, reporting overflow instead of drop of "
                                        << gap << " packets. source=" << source;
    overflows_.fetch_add(1, std::memory_order_relaxed);
  } else if (gap > 0) {
    ULVO_LOG_DEBUG(log_module::failover) << sending << "rtp packet sequence gap of " << gap
                                         << " detected. source=" << source;
    lost_packets_.fetch_add(static_cast<std::uint64_t>(gap), std::memory_order_relaxed);
  }
}

void output_ledger::forget_rtp() {
  if (rtp_forgotten_.exchange(false, std::memory_order_acquire)) last_rtp_.reset();
}

std::string output_ledger::current_source() const {
  const packet_counts::value_type* current = current_.load(std::memory_order_acquire);
  return current != nullptr ? current->first : std::string();
}

std::uint64_t output_ledger::packets_from(const std::string& component_id) const {
  const std::lock_guard lock(lock_);
  const auto found = packets_.find(component_id);
  return found != packets_.end() ? found->second.load(std::memory_order_relaxed) : 0;
}

output_counters output_ledger::counters() const {
  return {.source_switches = source_switches_.load(std::memory_order_relaxed),
          .lost_packets = lost_packets_.load(std::memory_order_relaxed),
          .overflows = overflows_.load(std::memory_order_relaxed)};
}

void output_ledger::reset() {
  {
    const std::lock_guard lock(lock_);
    // Counts are zeroed, not erased, because current_ still points at a node.
    for (auto& [id, count] : packets_) count.store(0, std::memory_order_relaxed);
  }
  // last_rtp_ has no lock, so the entering thread must clear it itself.
  rtp_forgotten_.store(true, std::memory_order_release);
  source_switches_.store(0, std::memory_order_relaxed);
  lost_packets_.store(0, std::memory_order_relaxed);
  overflows_.store(0, std::memory_order_relaxed);
}

}  // namespace ulvo
