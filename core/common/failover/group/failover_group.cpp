/*
 * Merges redundant members into one stream: a chain of passes on the io_context has every priority
 * level work, takes the output of the level that the selector chooses, drops what the guard
 * refuses and hands the rest to the data handler. A pass works on cached snapshots of the levels
 * and the lock. Calls such as join and lock_source change the shared state first and raise a flag
 * or a counter afterwards, which a later pass checks. Nothing runs until start has posted the
 * first pass, and each pass schedules the next.
 */
#include "failover/group/failover_group.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"
#include "foundation/log/log.h"
#include "sources/media_flags.h"
#include "wire/packet_header.h"

namespace ulvo {
namespace {

constexpr std::chrono::milliseconds pass_interval{1};
constexpr std::int64_t send_time_margin_ms = 5;

constexpr std::string_view forming = "failover_group::form_buffer_for_distributor_and_send - ";

// A negative bitrate could wrap to a huge count in datagrams_in_two_seconds, and a negative
// latency would pull the send times back in deliver.
failover_settings without_negative_values(failover_settings settings) {
  settings.latency_ms = std::max<std::int64_t>(settings.latency_ms, 0);
  settings.bitrate = std::max<std::int64_t>(settings.bitrate, 0);
  return settings;
}

// Rounds up to whole datagrams: a bitrate of 8,000,000 makes 2,000,000 bytes, and a last part of a
// datagram counts as one. A bitrate of 0 gives 0.
std::uint32_t datagrams_in_two_seconds(std::int64_t bitrate) {
  return static_cast<std::uint32_t>((2 * bitrate / 8 + datagram_bytes - 1) / datagram_bytes);
}

}  // namespace

failover_group::failover_group(failover_settings settings, data_source_data_handler* handler, asio::io_context& io)
    : data_source({.name = settings.name, .data_handler = handler}),
      settings_(without_negative_values(std::move(settings))),
      levels_(settings_),
      ledger_(settings_.name),
      work_timer_(io),
      selector_(settings_),
      guard_(settings_.bitrate, settings_.latency_ms) {
  const std::uint32_t datagrams = datagrams_in_two_seconds(settings_.bitrate);
  set_source_description(source_description{.info = {.max_packet_rate = datagrams}});
  // Half of two seconds' datagrams makes a chunk hold about one second of the stream; a bitrate of
  // 0 still gets chunks of one buffer.
  set_source_buffers(std::make_shared<chunked_buffer_pool>(buffer_pool_settings{
      .buffer_size = buffer_bytes, .buffers_per_chunk = std::max(datagrams / 2, 1U), .name = "fo_" + settings_.name}));
}

// Without a data handler it fails and changes nothing. The first pass is posted, so that the timer
// is only handled from its own executor.
bool failover_group::start() {
  if (data_handler() == nullptr) return false;
  mark_started();
  set_status(connection_state::connecting);
  set_error(data_error::none);
  asio::post(work_timer_.get_executor(), [group = self()] { group->schedule_pass(false); });
  return true;
}

// Cancelling the timer alone would not end the chain, for a pass may already be posted or running
// and would schedule another. The flag is set first, and work then returns without scheduling.
bool failover_group::stop() {
  stopped_ = true;
  asio::post(work_timer_.get_executor(), [group = self()] { group->work_timer_.cancel(); });
  return true;
}

// Each call schedules exactly one successor, once the pass is done, so passes never overlap. A
// missing data handler ends the chain just as stop does.
void failover_group::work() {
  if (stopped_ || data_handler() == nullptr) return;
  try {
    schedule_pass(run_pass());
  } catch (...) {
    // Whoever runs the io_context reports it. The stream has to go on.
    schedule_pass(false);
    throw;
  }
}

// A busy pass is followed at once, but by a post and not a direct call, so that other handlers of
// the io_context get their turn and the stack does not grow.
void failover_group::schedule_pass(bool at_once) {
  if (at_once) {
    asio::post(work_timer_.get_executor(), [group = self()] { group->work(); });
    return;
  }
  // Setting a new expiry cancels a wait still pending, whose handler then gets an error and does
  // no work.
  work_timer_.expires_after(pass_interval);
  work_timer_.async_wait([group = self()](const boost::system::error_code& cancelled) {
    if (!cancelled) group->work();
  });
}

// The order matters: whether the chain is open is read before the levels run, for each output is
// told of it, and the logs of joined members go to the guard before it takes the arrivals, which
// come before the first record is admitted.
ULVO_HOT bool failover_group::run_pass() {
  const std::int64_t started_ms = now_ms();
  guard_.prefetch_arrivals();
  selected_packets_.clear();
  selected_released_.clear();
  chain_open_ = guard_.chain_open();
  const bool busy = run_streams_and_select_data_list(selected_packets_);
  const std::int64_t selected_ms = now_ms();
  guard_.prefetch(selected_packets_);
  watch_joined_members();
  guard_.take_arrivals();
  // The verdict is on the last record of the list; it is false too when nothing was selected.
  const bool last_went_out = send_data_list(selected_packets_, selected_released_);
  if (awaiting_verdict_ != nullptr) [[unlikely]]
    awaiting_verdict_->learn_verdict(last_went_out);
  timings_.count_pass(started_ms, selected_ms, now_ms());
  return busy;
}

// Every level works in every pass, chosen or not, each into an output of its own. The result is
// true if any level was busy, even one whose output is not used.
ULVO_HOT bool failover_group::run_streams_and_select_data_list(saved_buffer_list& selected) {
  if (levels_.changes() != pass_levels_changes_ || lock_changes_.load(std::memory_order_acquire) != pass_lock_changes_)
    take_new_levels_and_lock();
  const level_table::level_map* const levels = pass_levels_.get();
  if (levels->empty()) [[unlikely]] {
    log_no_levels();
    return false;
  }

  const locked_candidate* const locked = pass_locked_.get();
  bool busy = false;
  // One entry for each level: the loop below walks both in step, and would run past the end if
  // there were fewer.
  if (level_passes_.size() != levels->size()) [[unlikely]]
    level_passes_.resize(levels->size());
  for (auto pass = level_passes_.begin(); const auto& [priority, level] : *levels) {
    pass->priority = priority;
    pass->output.packets.clear();
    pass->output.released.clear();
    pass->output.released.note_all(chain_open_);
    pass->output.healthy = true;
    if (level->work(pass->output, locked ? locked->component_id : std::string_view())) busy = true;
    ++pass;
  }

  level_pass& chosen = selector_.select(level_passes_, locked ? std::optional(locked->priority) : std::nullopt);
  awaiting_verdict_ = nullptr;
  // A plain pointer is enough, for pass_levels_ keeps the level alive until the next pass takes a
  // new snapshot.
  if (chosen.output.awaits_verdict) [[unlikely]]
    awaiting_verdict_ = levels->at(chosen.priority).get();
  // Swapping copies no records, and the level's output gets back the emptied list along with its
  // room.
  selected.swap(chosen.output.packets);
  selected_released_.swap(chosen.output.released);
  set_status(selector_.state().status);
  set_error(selector_.state().error);
  return busy;
}

void failover_group::log_no_levels() const {
  ULVO_LOG_INFO(log_module::failover) << "failover_group::run_streams_and_select_data_list - no sources id="
                                      << get_id();
}

// The counts are read before the values, so that a change made meanwhile is taken again in the next pass.
void failover_group::take_new_levels_and_lock() {
  pass_levels_changes_ = levels_.changes();
  pass_lock_changes_ = lock_changes_.load(std::memory_order_acquire);
  pass_levels_ = levels_.snapshot();
  pass_locked_ = locked_.load();
  for (const auto& [priority, level] : *pass_levels_) level->recall_rounds_from(&rounds_);
}

ULVO_HOT void failover_group::watch_joined_members() {
  // Members join rarely, and the pass comes every millisecond: it takes the lock only when one has.
  if (members_joined_.exchange(false, std::memory_order_acquire)) [[unlikely]]
    take_joined_members();
}

// A member that joins after the flag was cleared but before this swap is taken here already; its
// flag then only leads to an empty swap in the next pass. The logs are handed on outside the edit,
// which keeps it short.
void failover_group::take_joined_members() {
  std::vector<std::pair<const std::string*, std::shared_ptr<arrival_log>>> joined;
  joined_logs_.edit([&](auto& logs) { std::swap(logs, joined); });
  for (auto& [source, log] : joined) guard_.watch(source, std::move(log));
}

// Tells the guard of released datagrams at their place among the records. One with after_output 2
// is told after records 0 and 1 and before record 2; with only two records, the call after the
// loop tells it. The released ones must be in ascending order of after_output, for the telling
// stops at the first that lies further on.
ULVO_HOT bool failover_group::send_data_list(const saved_buffer_list& records, const released_datagrams& released) {
  bool went_out = false;
  auto next_released = released.all().begin();
  const auto tell_released_before = [&](std::size_t output_size) {
    for (; next_released != released.all().end() && next_released->after_output <= output_size; ++next_released) {
      if (next_released->is_copy_of_filler()) [[unlikely]] {
        guard_.note_released_copy(*next_released);
      } else {
        guard_.step_over_released(*next_released);
      }
    }
  };
  for (std::size_t at = 0; at < records.size(); ++at) {
    tell_released_before(at);
    const saved_buffer& record = records[at];
    // Whether the guard admitted the record, not whether the handler took it: a failed delivery
    // leaves this true.
    went_out = guard_.admit(record);
    if (!went_out) [[unlikely]] {
      copies_dropped_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    meter_.count(record.content().bytes().size());
    // A record without a source counts in the meter, but is neither entered in the ledger nor
    // delivered.
    if (record.source == nullptr) continue;
    ledger_.enter(record);
    if (record.marks.is_black_box()) [[unlikely]] {
      deliver(record, record.compressed, {});
    } else if (record.pass_through) {
      deliver(record, record.compressed, record.raw_data);
    } else {
      form_buffer_for_distributor_and_send(record);
    }
  }
  tell_released_before(records.size());
  return went_out;
}

// Uses the packet as it was received if there is one, and forms one from the raw datagram
// otherwise. A failed delivery is logged and not tried again.
void failover_group::form_buffer_for_distributor_and_send(const saved_buffer& record) {
  if (data_handler() == nullptr) {
    ULVO_LOG_ERROR(log_module::general) << forming << "data handler not set. id=" << get_id();
    return;
  }
  const bool as_received = record.compressed.valid();
  if (deliver(record, as_received ? record.compressed : form_native_packet(record.raw_data), record.raw_data)) {
    ULVO_LOG_DEBUG(log_module::failover) << forming << (as_received ? "original " : "")
                                         << "buffer sent. id=" << get_id()
                                         << " process time=" << record.age_ms(now_ms());
  } else if (as_received) {
    ULVO_LOG_WARNING(log_module::failover) << forming << "failed to send original data to distributor. id=" << get_id();
  } else {
    ULVO_LOG_INFO(log_module::failover) << forming << "failed to send data to distributor. id=" << get_id();
  }
}

// The datagram is shared with other records and is never written to.
buffer_ptr failover_group::form_native_packet(const buffer_ptr& datagram) {
  // Only this handle's offset is moved past the RTP header. If compression yields no buffer, the
  // plain bytes are sent and the compressed flag stays off.
  buffer_ptr plain = datagram;
  if (!keep_rtp_header_) plain.set_offset(plain.offset() + rtp_ts_payload_offset(plain.bytes()));
  const buffer_ptr compressed = compressor_.compress_to_new_buffer(plain);
  const byte_view payload = compressed ? compressed.bytes() : plain.bytes();

  const std::size_t size = media_header_extension_size(false, false) + payload.size();
  buffer_ptr packet = make_buffer(packet_header::size + size);
  // Leaves room for the packet header in front of the content; it is only zeroed here.
  packet.set_offset(packet_header::size);
  packet.set_size(size);
  packet.set_flag_a(datagram.flag_a());
  packet.set_flag_b(datagram.flag_b());
  std::ranges::fill(packet.headroom(), std::uint8_t{0});

  const media_flags flags = media_flags::start(packet.bytes());
  flags.set_frame(true);
  flags.set_compressed(compressed.valid());
  std::ranges::copy(payload, flags.payload().begin());
  return packet;
}

// The send time moves on by the latency and the margin, in 90 kHz ticks: a latency of 200 ms adds
// 205 * 90 = 18450. In failover_only mode nothing is held, and only the margin's 450 are added.
ULVO_HOT bool failover_group::deliver(const saved_buffer& record, buffer_ptr packet, buffer_ptr payload) {
  const std::int64_t held_ms = settings_.mode == failover_mode::failover_only ? 0 : settings_.latency_ms;
  return deliver_data(
      {.packet = std::move(packet),
       .payload = std::move(payload),
       .sequence = record.sequence,
       .timestamp = record.delivery_word,
       .marker = true,
       .increasing_send_time = record.send_time + (held_ms + send_time_margin_ms) * ticks_90khz_per_ms});
}

// Stops the former candidate before its successor is made. The same channel keeps its id, so that
// the ledger's count for it goes on. For another channel the former id is removed first, so that
// it cannot clash; an id still taken gets the member's index, such as ".3".
std::shared_ptr<compound_stream_candidate> failover_group::join(
    const group_member& member, const std::shared_ptr<compound_stream_candidate>& former) {
  const std::lock_guard lock(source_lock());
  if (former) former->stop();

  std::string id = make_component_id(member.channel_name, get_id());
  if (former && former->get_initial_stream() == member.channel_name) {
    id = former->get_id();
  } else {
    if (former) levels_.remove_component(former->get_id());
    if (levels_.find_component(id)) id += "." + std::to_string(member.index);
  }

  auto arrivals = std::make_shared<arrival_log>(guard_.log_capacity());
  joined_logs_.edit([&](auto& logs) { logs.emplace_back(register_source_name(id), arrivals); });
  // Raised only once the log is queued: a pass that cleared the flag earlier could find the list
  // empty and leave the log unwatched until another member joins.
  members_joined_.store(true, std::memory_order_release);
  const auto candidate = std::make_shared<compound_stream_candidate>(
      candidate_settings{.component_id = id,
                         .channel_name = member.channel_name,
                         .level = levels_.get_compound_stream(member.priority),
                         .group = self(),
                         .arrivals = std::move(arrivals)});
  candidate->start();
  levels_.add_component(candidate, member.priority);
  return candidate;
}

// An empty name lifts the lock; an unknown one returns false and leaves the former lock in place.
// The value is stored before the count is raised, or a pass could note the new count with the old
// lock and never look again.
bool failover_group::lock_source(const std::string& channel_name) {
  if (channel_name.empty()) {
    locked_.store(nullptr);
    lock_changes_.fetch_add(1, std::memory_order_release);
    return true;
  }
  const std::string id = make_component_id(channel_name, get_id());
  const std::optional<std::int32_t> priority = levels_.find_component(id);
  if (!priority) {
    ULVO_LOG_WARNING(log_module::failover)
        << "failover_group::lock_source - lock failed, stream not found. group=" << get_id()
        << " locking source=" << channel_name;
    return false;
  }
  ULVO_LOG_INFO(log_module::failover) << "failover_group::lock_source - locking source. group=" << get_id()
                                      << " source=" << channel_name;
  // Priority and id are replaced together as one constant object, so a pass never sees one without
  // the other.
  locked_.store(std::make_shared<const locked_candidate>(locked_candidate{.priority = *priority, .component_id = id}));
  lock_changes_.fetch_add(1, std::memory_order_release);
  return true;
}

// Keeps what stands before the infix, which also cuts off an index that join appended. Empty when
// the id has no infix, as when there is no id.
std::string failover_group::current_source_name() const {
  const std::string id = ledger_.current_source();
  const std::size_t name_length = id.find(component_id_infix);
  return name_length != std::string::npos ? id.substr(0, name_length) : std::string();
}

// With no levels at all this is true, unless the mode is failover_only.
bool failover_group::all_levels_rtp_classified() const {
  const auto levels = levels_.snapshot();
  return settings_.mode != failover_mode::failover_only && std::ranges::all_of(*levels, [](const auto& level) {
           return level.second->method() == classification_method::rtp;
         });
}

// An id already registered gives back its existing entry. The pointer is used after the lock is
// released, so entries must stay where they are.
const std::string* failover_group::register_source_name(const std::string& component_id) {
  const std::lock_guard lock(registry_lock_);
  return &*source_names_.insert(component_id).first;
}

// Falls back to a clone when there is no buffer to be had or the packet cannot be copied into it.
buffer_ptr failover_group::copy_packet(const buffer_ptr& packet) {
  buffer_ptr copy = get_buffer();
  return copy && copy.copy_from(packet) ? copy : packet.clone();
}

// The levels sample their own bitrates in every pass, so the reader, who asks at every read, need not visit them.
std::optional<source_statistics> failover_group::get_statistics() {
  // The meter counts only admitted records, so the copies that the guard refused are filled in
  // from their own counter.
  source_statistics statistics{.receive = meter_.get_statistics()};
  statistics.receive.duplicates = copies_dropped_;
  return statistics;
}

output_counters failover_group::counters() const {
  output_counters counted = ledger_.counters();
  counted.copies_dropped = copies_dropped_;
  return counted;
}

// The packet counts come from the ledger, and so tell what each member gave to the output rather
// than what it received.
candidate_statistics_map failover_group::get_component_statistics() const {
  const auto levels = levels_.snapshot();
  candidate_statistics_map components;
  for (const auto& [priority, level] : *levels) level->get_candidate_statistics(components);
  for (auto& [id, statistics] : components) statistics.packets = ledger_.packets_from(id);
  return components;
}

// Sums the present levels only, so the total can fall when a level goes.
level_counters failover_group::sum_of_level_counters() const {
  const auto levels = levels_.snapshot();
  level_counters sum;
  for (const auto& [priority, level] : *levels) {
    const level_counters counted = level->counters();
    sum.stitched_packets += counted.stitched_packets;
    sum.dropped_packets += counted.dropped_packets;
    sum.candidate_overflows += counted.candidate_overflows;
  }
  return sum;
}

bool failover_group::reset_statistics() {
  const auto levels = levels_.snapshot();
  for (const auto& [priority, level] : *levels) level->reset_statistics();
  meter_.reset();
  ledger_.reset();
  copies_dropped_ = 0;
  return true;
}

}  // namespace ulvo
