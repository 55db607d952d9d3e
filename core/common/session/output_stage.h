// The output queue of a session, and the settings that decide of which kind it is. Each description of the stream
// gets a new queue.
//
// The setters are for the time before the connect. Any thread may call `queue` and `has_stream_key`, and
// `queue_for_reader` belongs to the thread that takes the frames; the rest runs on the client thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "network/udp/shared_slot.h"
#include "session/progressive_cache.h"
#include "session/queue/ready_queue.h"
#include "session/session_settings.h"
#include "session/stream_facts.h"

namespace ulvo {

class worker_thread;
struct ts_proxy_settings;

// Nothing when the description gives none.
std::optional<std::uint64_t> file_size_of(const source_description& description);

class output_stage {
 public:
  // It keeps all four references.
  output_stage(ready_queue_handler& handler, worker_thread& worker, const client_session_settings& settings,
               const stream_facts& stream);
  ~output_stage();

  bool set_ts_output(const ts_output_settings& output);
  void set_cache(progressive_cache cache) { cache_ = std::move(cache); }
  bool set_speed_limits(speed_limits limits);
  void set_decryption(std::string type, std::string key_hex);
  // Nothing when no cache has been set.
  std::optional<std::int32_t> cache_size() const;

  // Grows the pool now, so that the packet path does not have to.
  void reserve_buffers(const source_info& stream, std::int32_t latency_ms) const;
  // After an error the earlier queue stays.
  data_error replace_queue(const data_source& source, const source_description& description, const peer_params& peer);

  // Null until the stream has been described.
  std::shared_ptr<ready_queue> queue() const { return queue_.load(); }
  // The same for the two that ask with every packet: the source's deliveries, and the one thread that takes frames.
  ready_queue* queue_for_delivery() const { return delivery_view_.get(); }
  ready_queue* queue_for_reader() const { return reader_view_.get(); }
  bool has_stream_key() const { return has_stream_key_; }

 private:
  std::shared_ptr<ready_queue> make_queue(const source_description& description, const peer_params& peer) const;

  ready_queue_handler& handler_;
  worker_thread& worker_;
  const client_session_settings& settings_;
  const stream_facts& stream_;

  std::unique_ptr<ts_proxy_settings> ts_output_;
  std::optional<progressive_cache> cache_;
  speed_limits speed_limits_;
  std::string decryption_type_;
  std::string decryption_key_;

  shared_slot<ready_queue> queue_;
  mutable shared_slot<ready_queue>::view delivery_view_{queue_};
  mutable shared_slot<ready_queue>::view reader_view_{queue_};
  std::atomic<bool> has_stream_key_ = false;
};

}  // namespace ulvo
