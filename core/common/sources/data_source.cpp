/*
 * Implements what stream sources share: buffer pools sized by bitrate, the hand-over of packets to
 * the owner's handler, alerts, and fix-ups of the transport stream. A packet passes deliver_data,
 * which drops it if it is due too far ahead, counts its bytes and then asks the handler. State
 * that other threads may change is held in atomics or guarded values, and the code works on a
 * local copy of a handler, listener or mapper so that its null check and its call see the same
 * one.
 */
#include "sources/data_source.h"

#include <algorithm>

#include "foundation/code_layout.h"
#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "sources/fixups/scte_inserter.h"
#include "wire/byte_writer.h"

namespace ulvo {
namespace {

constexpr int alert_hold_seconds = 5;
constexpr std::int64_t max_ticks_ahead = 120 * ticks_90khz_per_second;
constexpr std::uint32_t max_counted_packet_bytes = 65535;

// Used when no description is set or it names no bitrate. It gives 100,000,000 / 6000 = 16,666
// buffers a chunk; the minimum below gives 166 and keeps a tiny announced rate from yielding a
// chunk of no buffers.
constexpr std::uint64_t default_pool_bitrate = 100'000'000;
constexpr std::uint64_t min_pool_bitrate = 1'000'000;
// A chunk holds two seconds of stream.
constexpr std::uint64_t pool_bitrate_per_buffer = data_source::buffer_bytes * 4;

object_counter& sources_alive() {
  static object_counter counter("data_source");
  return counter;
}

// Numbers start at 1 and are unique among threads until the 32-bit counter wraps.
std::uint32_t next_instance_number() {
  static std::atomic<std::uint32_t> last = 0;
  return ++last;
}

buffer_ptr take_from(const std::shared_ptr<chunked_buffer_pool>& pool) {
  return pool ? pool->get_buffer() : make_buffer(data_source::buffer_bytes);
}

// Apart from the check that every packet passes.
ULVO_RARELY_RUN void log_far_ahead(std::string_view name, std::int64_t now, std::string_view label,
                                   std::int64_t send_time) {
  ULVO_LOG_ERROR(log_module::general) << "data_source::deliver_data - packet way in the future; id=" << name
                                      << " now=" << now << label << send_time;
}

}  // namespace

// Members are built in the order of their declaration, so name_ and error_ exist by the time
// scte_inserter receives them. Keep scte_ declared after both.
data_source::data_source(data_source_settings settings)
    : alertable(alert_hold_seconds),
      counted_(sources_alive()),
      name_(std::move(settings.name)),
      source_index_(settings.source_index),
      data_handler_(settings.data_handler),
      instance_ssrc_(next_instance_number()),
      start_time_ms_(now_ms()),
      scte_(settings.pmt_fix_enabled ? std::make_unique<scte_inserter>(name_, error_) : nullptr) {
  ULVO_LOG_DEBUG(log_module::general) << "data_source::data_source - this=" << this << " active=" << counted_.count();
}

// Defined here because the header only declares scte_inserter, and unique_ptr needs the complete
// type to delete it.
data_source::~data_source() { ULVO_LOG_DEBUG(log_module::general) << "data_source::~data_source - this=" << this; }

std::int64_t data_source::live_instances() { return sources_alive().value(); }

void data_source::mark_started() { start_time_ms_ = now_ms(); }

std::int64_t data_source::get_uptime() const {
  // Read once, so that a concurrent clear cannot slip in between the test and the subtraction. The
  // result is rounded to the nearest second: 1499 ms gives 1 and 1500 ms gives 2.
  const std::int64_t start = start_time_ms_;
  return start == 0 ? 0 : (now_ms() - start + ms_per_second / 2) / ms_per_second;
}

bool data_source::reset_statistics() {
  future_drops_ = 0;
  return false;
}

void data_source::init_buffer_pool(bool single_threaded) {
  source_buffers_ = make_pool("init_buffer_pool", name_, single_threaded);
}

void data_source::init_raw_buffer_pool(bool single_threaded) {
  raw_buffers_ = make_pool("init_raw_buffer_pool", name_ + "_raw", single_threaded);
}

std::shared_ptr<chunked_buffer_pool> data_source::make_pool(std::string_view operation, std::string name,
                                                            bool single_threaded) const {
  // The pool is sized by the description present at this moment, so set the description first; a
  // later one does not resize the pool.
  const auto description = get_source_description();
  const std::uint64_t announced = description ? description->info.max_bitrate : 0;
  const std::uint64_t bitrate = announced == 0 ? default_pool_bitrate : std::max(announced, min_pool_bitrate);
  ULVO_LOG_INFO(log_module::general) << "data_source::" << operation << ' ' << buffer_bytes << " bitrate " << bitrate
                                     << " single threaded " << std::boolalpha << single_threaded << " info max br "
                                     << announced;
  return std::make_shared<chunked_buffer_pool>(
      buffer_pool_settings{.buffer_size = buffer_bytes,
                           .buffers_per_chunk = static_cast<std::uint32_t>(bitrate / pool_bitrate_per_buffer),
                           .name = std::move(name),
                           .single_threaded = single_threaded});
}

buffer_ptr data_source::get_buffer() const { return take_from(source_buffers_); }

ULVO_HOT buffer_ptr data_source::get_raw_buffer() const { return take_from(raw_buffers_); }

ULVO_HOT bool data_source::deliver_data(const delivery& data) {
  // A dropped packet still answers true, so the caller cannot tell it from an accepted one;
  // future_drops_ records it. It does not count towards the delivered bytes.
  if (is_due_too_late(data)) {
    ++future_drops_;
    return true;
  }
  // Only one of the two buffers is counted, the bare payload if there is one, because both carry
  // the same stream bytes. A tick has neither and adds 0.
  const buffer_ptr& counted = data.payload ? data.payload : data.packet;
  add_delivered_bytes(counted ? counted.size() : 0);
  data_source_data_handler* handler = data_handler_;
  return handler == nullptr || handler->on_data_source_new_data(data);
}

ULVO_HOT bool data_source::is_due_too_late(const delivery& data) const {
  // Packets without a send time, ticks among them, skip the reading of the clock.
  if (!data.increasing_send_time && !data.max_send_time) return false;
  const std::int64_t now = now_90khz();
  const auto too_late = [&](const std::optional<std::int64_t>& send_time, std::string_view label) {
    if (!send_time || *send_time <= now + max_ticks_ahead) [[likely]]
      return false;
    log_far_ahead(name_, now, label, *send_time);
    return true;
  };
  return too_late(data.increasing_send_time, " increasing_90khz_time_to_send=") ||
         too_late(data.max_send_time, " max_90khz_time_to_send=");
}

void data_source::add_delivered_bytes(std::uint32_t count) {
  // A larger count is left out altogether, not cut down to the limit.
  if (count <= max_counted_packet_bytes) delivered_bytes_.fetch_add(count, std::memory_order_relaxed);
}

// The listener hears of an alert before the data handler does. shared_from_this needs a shared
// pointer that still owns the source, so no alert may be raised from a constructor or destructor.
void data_source::on_alert_raised(stream_health alert) {
  if (source_alert_listener* listener = alert_listener_) listener->on_source_alert_raised(shared_from_this(), alert);
  if (auto* handler = data_handler()) handler->on_data_source_alert(shared_from_this(), alert, true);
}

void data_source::on_alert_cleared(stream_health alert) {
  if (source_alert_listener* listener = alert_listener_) listener->on_source_alert_cleared(shared_from_this(), alert);
  if (auto* handler = data_handler()) handler->on_data_source_alert(shared_from_this(), alert, false);
}

// True says that the bytes went through the inserter, not that it changed anything.
bool data_source::fix_pmt_in_buffer(buffer_ptr& packets) {
  if (!scte_ || packets.bytes().empty()) return false;
  scte_->fix_pmt_in_buffer(packets);
  return true;
}

bool data_source::add_scte(std::string_view base64_section) {
  if (scte_ && scte_->add_scte(base64_section)) return true;
  ULVO_LOG_DEBUG(log_module::general) << "data_source::add_scte " << name_ << " failed ";
  return false;
}

std::vector<buffer_ptr> data_source::take_scte_packets(const buffer_ptr& model) {
  std::vector<buffer_ptr> groups;
  // The queue length is read once, so cues added meanwhile wait for the next call. Ten queued
  // packets make one group of 7 and one of 3. Only one thread may take packets, since each take
  // below relies on this count.
  for (std::size_t left = scte_ ? scte_->queued_packets() : 0; left > 0;) {
    const std::size_t count = std::min(left, ts_packets_per_datagram);
    // Leaves room for a full datagram behind the model's headroom, even if that exceeds the usual
    // buffer size.
    buffer_ptr group = make_buffer(std::max<std::size_t>(model.offset() + ts_datagram_size, buffer_bytes));
    memcpy_buffer_into(group, model);
    byte_writer out(group.room());
    for (std::size_t i = 0; i < count; ++i) out.bytes(*scte_->take_packet());
    // Cuts the view to what was written; three packets of 188 bytes make 564.
    group.set_size(out.position());
    groups.push_back(std::move(group));
    left -= count;
  }
  return groups;
}

void data_source::set_pid_mapper(std::shared_ptr<pid_mapper> mapper) {
  // The mapper must know its handler before the store makes it visible to the delivery path, which
  // may use it at once.
  if (mapper) mapper->set_handler(this);
  has_pid_mapper_ = mapper != nullptr;
  pid_mapper_.store(std::move(mapper));
}

pid_map_result data_source::map_pids(buffer_ptr& packets) {
  // The flag and the pointer change separately, so the flag can be set while the pointer is still
  // null; that also ends as no_mapper. The local shared pointer keeps the mapper alive during map,
  // even if another thread replaces it.
  const auto mapper = has_pid_mapper_ ? pid_mapper_.load() : nullptr;
  return mapper ? mapper->map(packets) : pid_map_result::no_mapper;
}

bool data_source::get_pid_mapper_info(pid_mapper_info& info) const {
  info = {};
  const auto mapper = pid_mapper_.load();
  return mapper && mapper->get_info(info);
}

void data_source::on_pid_map_error(pid_map_error code, std::uint16_t source_pid, std::uint16_t target_pid) {
  const std::string text = format_pid_map_error(code, source_pid, target_pid);
  // The text is stored for `none` too, which replaces that of an earlier error; error_ and the
  // listener are left alone in that case.
  pid_map_error_text_.store(text);
  if (code == pid_map_error::none) return;
  error_ = data_error::bad_pid_mapping;
  if (source_alert_listener* listener = alert_listener_) listener->on_source_pid_map_error(shared_from_this(), text);
}

}  // namespace ulvo
