/*
 * Builds the queue from which the reader takes frames: one that stores on-demand content, one that
 * forwards a transport stream, or a plain one. The setters only record what is wanted; it takes
 * effect when the next description of the stream leads to replace_queue, which chooses the kind,
 * prepares the new queue and then puts it in the slot that the other threads read. Growing the
 * buffer pool is a separate step, sized by packet rate and latency.
 */
#include "session/output_stage.h"

#include <algorithm>
#include <new>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/saturated.h"
#include "foundation/thread/worker_thread.h"
#include "foundation/time/clock.h"
#include "network/udp/packet_rate.h"
#include "session/forwarding/ready_queue_ts_proxy.h"
#include "session/storage/ready_queue_progressive.h"
#include "session/storage/segment_storage.h"
#include "session/udp_resolve.h"
#include "sources/native/network_source.h"
#include "ts/packet/ts_header.h"

namespace ulvo {
namespace {

// Of the packets that the latency holds.
constexpr std::int64_t spare_buffers_percent = 25;

// The announced rate is saturated to 32 bits first, and the stream's flag then picks which of the
// two clamps applies.
std::int32_t packet_rate_of(const source_info& stream) {
  const auto announced = saturated<std::int32_t>(stream.max_packet_rate);
  return (stream.stream_flags & stream_flag::high_packet_rate) != 0 ? clamp_to_1m(announced)
                                                                    : clamp_to_32768(announced);
}

// A store of our own need not be larger than the content.
progressive_cache fitted_to_content(progressive_cache cache, const source_description& description) {
  if (cache.memory != nullptr || !description.info.has_content_length) return cache;
  // The extra segment makes room for a partial last datagram. A length of exactly ten datagrams
  // gives 11 segments, and so does one byte more.
  const std::uint64_t segments = description.position.content_length / ts_datagram_size + 1;
  // Compares in whole slots, so the cache can only shrink: 11 segments in a cache of 100 slots
  // leave 11. It also keeps the product within size_bytes, so the narrowing cast loses nothing.
  if (std::cmp_less_equal(segments, cache.size_bytes / segment_slot_size)) {
    cache.size_bytes = static_cast<std::int32_t>(segments * segment_slot_size);
  }
  return cache;
}

}  // namespace

std::optional<std::uint64_t> file_size_of(const source_description& description) {
  if (!description.info.has_content_length) return std::nullopt;
  return description.position.content_length;
}

output_stage::output_stage(ready_queue_handler& handler, worker_thread& worker, const client_session_settings& settings,
                           const stream_facts& stream)
    : handler_(handler), worker_(worker), settings_(settings), stream_(stream) {}

// Defined here because the header only declares ts_proxy_settings, and unique_ptr needs the
// complete type to delete it.
output_stage::~output_stage() = default;

bool output_stage::set_ts_output(const ts_output_settings& output) {
  // Dropped before the host is resolved, so after a failure no output is set, not even the earlier
  // one.
  ts_output_.reset();
  const auto destination = udp_resolve_impl(output.host, output.port);
  if (!destination) return false;
  ts_output_ = std::make_unique<ts_proxy_settings>(ts_proxy_settings{
      .destination = *destination, .local_address = output.local_address, .file_prefix = output.record_prefix});
  return true;
}

bool output_stage::set_speed_limits(speed_limits limits) {
  // Both lists are checked before either is taken over, so a refusal leaves the earlier limits in
  // force.
  if (!are_valid_levels(limits.filling) || !are_valid_levels(limits.drying)) return false;
  speed_limits_ = std::move(limits);
  return true;
}

void output_stage::set_decryption(std::string type, std::string key_hex) {
  decryption_type_ = std::move(type);
  decryption_key_ = std::move(key_hex);
}

std::optional<std::int32_t> output_stage::cache_size() const {
  if (!cache_) return std::nullopt;
  return cache_->size_bytes;
}

void output_stage::reserve_buffers(const source_info& stream, std::int32_t latency_ms) const {
  const std::int64_t packet_rate = packet_rate_of(stream);
  if (settings_.pool) {
    // The pool goes round all its buffers, and grows when the few it looks at next are still held. So a round must
    // last longer than a packet is held (the latency, then the wait in the receive batch and for the reader) at the
    // rate of all datagrams, resent and duplicated ones too. A quarter more covers 20 % loss with duplicates. Each
    // spare buffer is resident too, so the pool grows if the reader falls behind rather than keeping more.
    const std::int64_t held = packet_rate * latency_ms;
    // Rounded to the nearest buffer: 1,000 packets per second at 500 ms hold 500, and the quarter
    // on top makes 625.
    const std::int64_t buffers = (held * (100 + spare_buffers_percent) / 100 + ms_per_second / 2) / ms_per_second;
    settings_.pool->single_threaded_ensure_buffers(buffers);
  }
  ULVO_LOG_INFO(log_module::general) << "client_session::on_data_source_new_info mpr=" << packet_rate
                                     << " latency=" << latency_ms;
}

data_error output_stage::replace_queue(const data_source& source, const source_description& description,
                                       const peer_params& peer) {
  std::shared_ptr<ready_queue> queue;
  try {
    queue = make_queue(description, peer);
  } catch (const std::bad_alloc&) {
    return data_error::out_of_memory;
  } catch (const boost::system::system_error&) {
    return data_error::network;
  }

  // The start position is known only for a native network source; with another kind the queue
  // keeps its own defaults.
  if (const auto* native = dynamic_cast<const network_source*>(&source)) {
    queue->set_start_index(native->seek_sequence());
    queue->set_start_offset(native->seek_offset());
  }
  // A failure does not stop the switch: the queue still goes into use and the result is still
  // none.
  if (!queue->choose_decryption(source.get_key(), decryption_type_, decryption_key_)) {
    ULVO_LOG_ERROR(log_module::general) << "client_session::on_data_source_new_info - failed to initiate decryption";
  }
  // Tells of the source's own key only; one given through set_decryption does not count.
  has_stream_key_ = !source.get_key().empty();
  // Comes last, so that other threads find the queue with its start position and decryption
  // already chosen. Whoever still holds the earlier queue keeps it alive.
  queue_.store(std::move(queue));
  return data_error::none;
}

std::shared_ptr<ready_queue> output_stage::make_queue(const source_description& description,
                                                      const peer_params& peer) const {
  const bool transport_stream = (description.info.stream_flags & stream_flag::transport_stream) != 0;
  const ready_queue_settings settings{.handler = &handler_,
                                      .pool = settings_.pool,
                                      .latency_mode = peer.latency_mode,
                                      .progressive_output = stream_.is_on_demand(),
                                      .max_lateness_ms = peer.max_jitter,
                                      .frames_capacity = settings_.frames_capacity,
                                      .reader_flag = settings_.reader_flag,
                                      .transport_stream = transport_stream,
                                      .file_transfer = stream_.is_file_transfer(),
                                      .segment_size = description.info.payload_size,
                                      .file_size = file_size_of(description)};

  // An empty optional compares as less than 0, so no cache and a cache of size 0 both fall
  // through. Storing goes before forwarding: on-demand content with a cache is not sent to the
  // transport stream output.
  if (stream_.is_on_demand() && cache_size() > 0) {
    return std::make_shared<ready_queue_progressive>(
        settings, progressive_settings{.cache = fitted_to_content(*cache_, description),
                                       .speed = speed_limits_,
                                       .segment_size = description.info.payload_size,
                                       .file_transfer = stream_.is_file_transfer(),
                                       .time_stamps = transport_stream});
  }
  if (transport_stream && ts_output_) {
    return std::make_shared<ready_queue_ts_proxy>(settings, worker_.io_context(), *ts_output_);
  }
  return std::make_shared<ready_queue>(settings);
}

}  // namespace ulvo
