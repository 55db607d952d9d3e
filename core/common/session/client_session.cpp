#include "session/client_session.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/thread/worker_thread.h"
#include "foundation/time/clock.h"
#include "session/udp_resolve.h"
#include "sources/pull/pull_source_2.h"

namespace ulvo {
namespace {

class absent_client final : public Corva_client_handler {
  void on_connection_status(connection_status) override {}
  void on_stream_info(const source_stream_info&, bool) override {}
  void on_stream_info_cleared() override {}
  void on_bitrate_changed(std::int32_t, std::uint32_t, const std::string&) override {}
  bool on_raw_data(const buffer_ptr&, bool, bool, std::int32_t) override { return false; }
};

Corva_client_handler& client_or_default(Corva_client_handler* handler) {
  static absent_client absent;
  return handler != nullptr ? *handler : absent;
}

}  // namespace

client_session::client_session(client_session_handler& owner, worker_thread& client_thread,
                               client_session_settings settings)
    : owner_(owner),
      worker_(client_thread),
      settings_(std::move(settings)),
      client_(client_or_default(settings_.handler)) {
  ULVO_LOG_INFO(log_module::general) << "client_session::client_session(()";
}

client_session::~client_session() { ULVO_LOG_INFO(log_module::general) << "client_session::~client_session()"; }

void client_session::post(plain_job job) {
  worker_.add_job([session = weak_from_this(), job = std::move(job)] {
    if (const auto alive = session.lock()) job();
  });
}

job_poster client_session::poster() {
  return [this](plain_job job) { post(std::move(job)); };
}

// Connecting and disconnecting

bool client_session::connect_udp(client_session_params params, const std::vector<rendition>& renditions,
                                 std::int32_t start_index) {
  params_ = std::move(params);
  ULVO_LOG_INFO(log_module::general) << "client_session::connect_udp() host=" << params_.host
                                     << " port=" << params_.port << " id=" << params_.unique_id;
  if (!check_host(params_.host, params_.port)) {
    ULVO_LOG_INFO(log_module::general) << "client_session::connect_udp() resolving failed. id=" << params_.unique_id;
    return false;
  }
  renditions_.assign(renditions, start_index);
  post([this] { connect_udp_impl(); });
  ULVO_LOG_DEBUG(log_module::general) << "client_session::connect_udp() return true. id=" << params_.unique_id;
  return true;
}

bool client_session::connect_download(client_session_params params, const std::vector<rendition>& renditions) {
  ULVO_LOG_WARNING(log_module::general) << "client_session::connect_download() TIME = " << tick_count_ms();
  if (!check_host(params.host, params.port)) return false;
  params_ = std::move(params);
  params_.adaptive_output = false;
  params_.dtls = false;
  params_.dtls_ciphers.clear();
  params_.custom_io.reset();
  renditions_.assign(renditions);
  stream_.set_file_transfer();
  post([this] { connect_download_impl(); });
  return true;
}

bool client_session::connect_rist(const rist_mp_config& config, const std::string& local_nic, std::uint16_t local_port,
                                  std::int32_t latency_ms) {
  ULVO_LOG_INFO(log_module::general) << "client_session::client_session() host=" << config.host
                                     << " port=" << config.port << " this=" << this;
  if (!check_host(config.host, config.port)) {
    ULVO_LOG_INFO(log_module::general) << "client_session::connect_udp() resolving failed. this=" << this;
    return false;
  }
  params_.peer.max_latency = latency_ms;
  const rist_pull_request request{config, local_nic, local_port, static_cast<std::uint32_t>(latency_ms)};
  post([this, request] { connect_rist_impl(request); });
  ULVO_LOG_DEBUG(log_module::general) << "client_session::connect_rist() return true. this=" << this;
  return true;
}

bool client_session::check_host(const std::string& host, std::uint16_t port) {
  if (udp_resolve_impl(host, port)) return true;
  owner_.connect_failed(data_error::resolve);
  return false;
}

void client_session::begin_connect() {
  sources_.clear();
  connected_reported_ = false;
  ULVO_LOG_DEBUG(log_module::general) << "client_session::connect_udp_impl() - setting status to connecting.. id="
                                      << params_.unique_id;
  client_.on_connection_status(connection_status::connecting);
}

void client_session::connect_udp_impl() {
  ULVO_LOG_DEBUG(log_module::general) << "client_session::connect_udp_impl() - staring handshake sequence. id="
                                      << params_.unique_id;
  if (sources_.current()) {
    ULVO_LOG_DEBUG(log_module::general) << "client_session::connect_udp_impl() - reseting existing impl, id="
                                        << params_.unique_id;
  }
  begin_connect();
  adopt(factory_.start_stream(renditions_.current().value_or(listed_rendition{}), output_.cache_size(),
                              {.status = this, .data = this, .adaptive = this}),
        "connect_udp_impl");
}

void client_session::connect_download_impl() {
  begin_connect();
  adopt(factory_.start_download(renditions_.current().value_or(listed_rendition{}), output_.cache_size(),
                                {.status = this, .data = this}),
        "connect_download_impl");
}

void client_session::connect_rist_impl(const rist_pull_request& request) {
  begin_connect();
  const started_rist_pull pull = start_rist_pull(worker_, request, *this);
  if (pull.source) return sources_.install(pull.source);
  ULVO_LOG_ERROR(log_module::general) << "client_session::connect_rist start failed this=" << this;
  owner_.connect_failed(pull.error);
}

void client_session::adopt(const started_pull& pull, const char* caller) {
  if (pull.source) return sources_.install(pull.source, pull.socket);
  ULVO_LOG_ERROR(log_module::general) << "client_session::" << caller << " m_impl->start failed";
  owner_.connect_failed(pull.error);
}

void client_session::disconnect(bool send_message, data_error reason) {
  ULVO_LOG_DEBUG(log_module::general) << "client_session::disconnect";
  connected_reported_ = false;
  client_.on_connection_status(connection_status::disconnecting);
  const auto told = send_message ? std::optional(reason) : std::nullopt;
  sources_.disconnect(told);
  adaptive_.stop(told);
}

// The client's requests

bool client_session::set_pause(bool pause) {
  const auto source = sources_.pull();
  return source && (pause ? source->pause() : source->resume());
}

bool client_session::seek(seek_mode mode, std::uint64_t position) {
  const auto queue = output_.queue();
  const bool accepted = (queue && queue->seek(mode, position)) || seek_at_source(mode, position);
  if (accepted) frames_.note_seek();
  owner_.on_seek_done();
  return accepted;
}

bool client_session::seek_at_source(seek_mode mode, std::uint64_t position) {
  const auto source = sources_.pull();
  if (!source) return false;
  const bool accepted = source->seek(mode, position);
  if (const auto queue = output_.queue()) {
    queue->set_start_index(source->seek_sequence());
    queue->set_start_offset(source->seek_offset());
  }
  return accepted;
}

bool client_session::change_stream(const std::vector<rendition>& renditions, std::uint64_t position) {
  const auto source = sources_.pull();
  const bool changed = source && source->change_supported() && !renditions.empty() &&
                       source->change_stream({renditions.front().name, renditions.front().bitrate, position});
  if (const auto queue = output_.queue(); queue && changed) queue->reset_output();
  owner_.on_download_connected(changed);
  return changed;
}

bool client_session::set_bitrate(std::uint64_t bitrate) {
  const auto source = sources_.pull();
  return source && source->set_bitrate(bitrate);
}

bool client_session::manual_migrate(std::int64_t bitrate, bool smooth) {
  return bitrate > 0 ? migration_.choose(static_cast<std::uint64_t>(bitrate), smooth) : migration_.resume_automatic();
}

session_statistics client_session::query_statistics() const {
  session_statistics statistics = sources_.statistics();
  adaptive_.add_statistics(statistics.source);
  if (const auto queue = output_.queue()) statistics.late_drops = queue->late_drops();
  return statistics;
}

session_descriptors client_session::get_descriptors() const {
  return {.thread_id = worker_.thread_id_number(), .socket = sources_.socket()};
}

// The reader

output_frame client_session::GetFrame() {
  output_frame frame = next_queued_frame();
  return adaptive_.is_active() ? frames_.prepare_adaptive_frame(std::move(frame))
                               : frames_.prepare_frame(std::move(frame));
}

output_frame client_session::GetFrameAndroid() {
  return stream_.is_file_transfer() ? GetFrame() : frames_.prepare_adaptive_frame(next_queued_frame());
}

output_frame client_session::next_queued_frame() const {
  ready_queue* queue = output_.queue_for_reader();
  return queue != nullptr ? queue->GetFrame() : output_frame{};
}

// From the source

bool client_session::on_data_source_new_data(const delivery& data) {
  ready_queue* queue = output_.queue_for_delivery();
  if (queue == nullptr) return true;
  adaptive_.on_delivery(data.packet);
  if (data.packet && migration_.on_packet(data.packet, *queue)) return true;
  return enqueue(*queue, data);
}

bool client_session::enqueue(ready_queue& queue, const delivery& data) {
  const auto [taken, error] = queue.queueBuffer(data, stream_.packet_form());
  if (error != data_error::none) owner_.connect_failed(error);
  return taken;
}

bool client_session::on_data_source_new_info(std::shared_ptr<data_source> source,
                                             const std::optional<source_description>& description) {
  if (!description) {
    end_stream();
  } else if (!start_stream(*source, *description)) {
    return true;
  }

  if (!std::exchange(connected_reported_, true)) client_.on_connection_status(connection_status::connected);
  const bool on_demand = description && (description->info.stream_flags & stream_flag::on_demand) != 0;
  owner_.on_resume_point(on_demand, description ? static_cast<std::int32_t>(description->duration.duration_s) : 0);
  return true;
}

// False when the stream gets no new queue: it is only another rendition, or none could be made.
bool client_session::start_stream(data_source& source, const source_description& description) {
  migration_.on_new_stream(description);
  output_.reserve_buffers(description.info, params_.peer.max_latency);
  if (auto* pulled = dynamic_cast<pull_source_2*>(&source)) pulled->set_large_packets(stream_.is_file_transfer());
  const source_stream_info info = stream_.describe(source, description, frames_.video_profile());
  client_.on_stream_info(info, stream_.is_progressive());

  if (adaptive_.is_active() && output_.queue()) {
    ULVO_LOG_INFO(log_module::general)
        << "client_session::on_data_source_new_info adaptive stream, keeping ready queue";
    return false;
  }
  const data_error error = output_.replace_queue(source, description, params_.peer);
  if (error != data_error::none) owner_.connect_failed(error);
  return error == data_error::none;
}

void client_session::end_stream() {
  ULVO_LOG_ERROR(log_module::general) << "client_session::on_data_source_new_info - source left";
  stream_.clear();
  client_.on_stream_info_cleared();
}

bool client_session::on_data_source_info_update(std::shared_ptr<data_source> source,
                                                const std::optional<source_description>& description) {
  if (!description) return true;
  if (const auto queue = output_.queue()) queue->set_file_size(file_size_of(*description));
  if (stream_.update(*description)) client_.on_stream_info_update(std::move(source), *description);
  return true;
}

void client_session::on_data_source_migrate_done(const migration_result& result) {
  migration_.on_migrate_done(result);
  ULVO_LOG_ERROR(log_module::general) << "client_session::on_data_source_migrate_done "
                                      << (stream_.is_on_demand() ? "VOD " : "LIVE ") << frames_.is_switch_pending();
}

void client_session::on_data_source_seek_sequence(std::uint32_t sequence) {
  if (const auto queue = output_.queue()) queue->set_start_index(sequence);
}

// A RIST source has no status handler, and tells of its end only in this way.
void client_session::on_data_source_alert(std::shared_ptr<data_source> source, stream_health alert, bool raised) {
  if (raised && alert == stream_health::offline && source->get_source_type() == source_type::rist_mp_pull) {
    owner_.connect_failed(source->get_error_code());
  }
}

void client_session::on_data_source_first_put() {
  ULVO_LOG_INFO(log_module::general) << "client_session::on_data_source_first_put";
  migration_.on_source_restarted();
}

void client_session::on_data_source_last_sequence(std::uint32_t sequence) {
  ULVO_LOG_INFO(log_module::general) << "client_session::on_data_source_last_sequence - sequence=" << sequence;
  if (const auto queue = output_.queue()) queue->expect_last_packet(sequence);
}

void client_session::on_network_source_fatal_error(std::shared_ptr<data_source> source) {
  owner_.connect_failed(source->get_error_code());
}

void client_session::on_network_source_status_forward2(std::int64_t a, std::int64_t b, std::int64_t c) {
  client_.on_source_status2(a, b, c);
}

void client_session::on_network_source_status_forward3(std::int64_t a, std::int64_t b, std::int64_t c) {
  client_.on_source_status3(a, b, c);
}

void client_session::on_network_source_bitrate(std::uint32_t bitrate, bool drops) {
  migration_.on_bitrate_report(bitrate, drops);
}

void client_session::on_network_source_stream_name(const std::string& host, const std::string& name, bool report) {
  renditions_.rename_current(name);
  connected_reported_ = false;
  if (report) client_.on_stream_name(host, name);
}

void client_session::on_adaptive_info(const std::vector<std::uint32_t>& bitrates) {
  adaptive_.start(renditions_.current().value_or(listed_rendition{}).name, bitrates,
                  static_cast<std::uint32_t>(params_.peer.max_latency), settings_.adaptive);
}

void client_session::on_source_switched(const std::deque<delivery>& pending) {
  migration_.on_source_restarted();
  if (const auto queue = output_.queue()) {
    for (const delivery& data : pending) enqueue(*queue, data);
  }
}

// From the output queue

bool client_session::on_ready_buffer(const delayed_buffer& packet, bool frame_flag, bool end_of_file) {
  std::int32_t stream_index = 0;
  if (params_.adaptive_output && adaptive_.is_active()) {
    const byte_span payload = media_flags::read(packet.buffer.bytes(), packet.form)->payload();
    stream_index = frames_.prepare_before_queueing(payload, packet.buffer.flag_b());
  }
  return client_.on_raw_data(packet.buffer, frame_flag, end_of_file, stream_index);
}

bool client_session::on_progressive_buffer(const buffer_ptr& packet, std::uint32_t sequence) {
  return client_.on_progressive_data(packet, sequence);
}

void client_session::on_speed_update(double factor) {
  post([this, factor] {
    if (const auto source = sources_.pull()) source->set_playrate(static_cast<float>(factor));
  });
}

void client_session::on_output_stream_changed(std::uint32_t stream_index) {
  post([this, stream_index] { migration_.on_output_stream_changed(static_cast<std::int32_t>(stream_index)); });
}

void client_session::on_last_packet() {
  ULVO_LOG_INFO(log_module::general) << "client_session::on_last_packet";
  adaptive_.on_last_packet();
}

}  // namespace ulvo
