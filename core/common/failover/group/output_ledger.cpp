#include "failover/group/output_ledger.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr std::int64_t max_timestamp_step = 60 * ticks_90khz_per_second;

constexpr std::string_view sending = "failover_group::send_data_list - ";

}  // namespace

void output_ledger::enter(const saved_buffer& record) {
  const std::lock_guard lock(lock_);
  count_source(record.source);
  if (record.raw_data) check_rtp_continuity(record.raw_data.bytes(), *record.source);
}

void output_ledger::count_source(const std::string* source) {
  if (source != current_text_ && (current_ == nullptr || current_->first != *source)) {
    if (current_ != nullptr) {
      ULVO_LOG_DEBUG(log_module::failover)
          << sending << "stream source switched. " << current_->first << " -> " << *source;
      ++counters_.source_switches;
    }
    current_ = &*packets_.try_emplace(*source).first;
  }
  current_text_ = source;
  ++current_->second;
}

void output_ledger::check_rtp_continuity(byte_view datagram, const std::string& source) {
  if (rtp_ts_payload_offset(datagram) == 0) {
    if (last_rtp_ && last_rtp_->sequence > 0)
      ULVO_LOG_INFO(log_module::failover) << sending << "RTP stream no longer in use. id=" << group_name_;
    last_rtp_.reset();
    return;
  }
  const RTP_header header(datagram);
  const std::optional<RTP_header> last = std::exchange(last_rtp_, header);
  if (!last) return;

  const auto step = static_cast<std::int32_t>(header.timestamp - last->timestamp);
  const int gap = static_cast<std::int16_t>(header.sequence - last->sequence) - 1;
  if (gap < 0) {
    ULVO_LOG_DEBUG(log_module::failover)
        << sending
        << "rtp packet with sequence earlier then previously received. Reporting overflow. source=" << source;
    ++counters_.overflows;
  } else if (gap > 0 && (step < 0 || step > max_timestamp_step)) {
    ULVO_LOG_INFO(log_module::failover) << sending << "detected time jump, reporting overflow instead of drop of "
                                        << gap << " packets. source=" << source;
    ++counters_.overflows;
  } else if (gap > 0) {
    ULVO_LOG_DEBUG(log_module::failover) << sending << "rtp packet sequence gap of " << gap
                                         << " detected. source=" << source;
    counters_.lost_packets += static_cast<std::uint64_t>(gap);
  }
}

std::string output_ledger::current_source() const {
  const std::lock_guard lock(lock_);
  return current_ != nullptr ? current_->first : std::string();
}

std::uint64_t output_ledger::packets_from(const std::string& component_id) const {
  const std::lock_guard lock(lock_);
  const auto found = packets_.find(component_id);
  return found != packets_.end() ? found->second : 0;
}

output_counters output_ledger::counters() const {
  const std::lock_guard lock(lock_);
  return counters_;
}

void output_ledger::reset() {
  const std::lock_guard lock(lock_);
  for (auto& [id, count] : packets_) count = 0;
  last_rtp_.reset();
  counters_ = {};
}

}  // namespace ulvo
