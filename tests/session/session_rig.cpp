/*
 * Runs a client session on a worker thread of its own and lets the test thread drive it and wait
 * for results. The session's callbacks add to a guarded record of events, which the waiting
 * methods copy and examine, while the reading methods pull frames on the calling thread. A failure
 * also sets an atomic flag, which ends a wait for a connection or for data early.
 */
#include "session/session_rig.h"

#include <future>

#include "support/wait.h"

namespace ulvo::testing {

session_rig::session_rig(client_session_settings settings, bool with_pool)
    : worker_(std::make_shared<worker_thread>(worker_settings{.busy_poll = true, .name = "client"})) {
  settings.handler = this;
  if (with_pool) {
    settings.pool = std::make_shared<chunked_buffer_pool>(
        buffer_pool_settings{.buffer_size = 1452, .buffers_per_chunk = 512, .single_threaded = true});
  }
  client_session_handler& owner = *this;
  session_ = std::make_shared<client_session>(owner, *worker_, settings);
  // This comes last because a callback on the worker may use session_.
  worker_->resume();
}

session_rig::~session_rig() {
  // The disconnect runs to its end before the worker stops, and both happen while the members that
  // the callbacks write to still exist.
  on_client_thread([this] { session_->disconnect(true, data_error::stopped); });
  worker_->stop();
}

bool session_rig::connect(const test_sender& sender, const std::vector<rendition>& renditions, int start_index) {
  params.port = sender.port();
  return session_->connect_udp(params, renditions, start_index) && await_connection();
}

bool session_rig::download(const test_sender& sender, const std::string& name) {
  params.port = sender.port();
  return session_->connect_download(params, {{name, 0}}) && await_connection();
}

bool session_rig::await_connection() {
  // A failure ends the wait but is no success: only a recorded resume point gives true.
  return wait_for([this](const session_events& seen) { return failed_ || !seen.resume_points.empty(); }) &&
         !events().resume_points.empty();
}

void session_rig::on_client_thread(const std::function<void()>& job) {
  const auto done = std::make_shared<std::promise<void>>();
  // The job can be captured by reference because the caller waits for it. The promise is shared,
  // as the caller may wake and leave before set_value has returned.
  worker_->add_job([&job, done] {
    job();
    done->set_value();
  });
  done->get_future().wait();
}

bool session_rig::wait_for(const std::function<bool(const session_events&)>& condition) const {
  return wait_until([&] { return condition(events()); });
}

bool session_rig::read_until(const std::function<bool()>& done) {
  const auto read_what_is_ready = [&] {
    while (!done()) {
      // With no frame ready, true ends the wait after a failure and false goes on waiting. Frames
      // that are ready are thus read before a failure counts, and the last done() below turns a
      // failed wait into false.
      if (!take_frame()) return failed_.load();
    }
    return true;
  };
  return wait_until(read_what_is_ready) && done();
}

void session_rig::read_what_is_ready() {
  while (take_frame()) {
  }
}

bool session_rig::take_frame() {
  output_frame frame = session_->GetFrame();
  if (!frame.buffer) return false;
  std::ranges::copy(frame.buffer.bytes(), std::back_inserter(received.bytes));
  frame.buffer.reset();
  received.frames.push_back(frame);
  return true;
}

// The size counts everything in `received`, not just what this call adds: once 10 bytes are there,
// read(1) takes nothing new. The result can be longer, as whole frames are taken, or shorter after
// a failure.
byte_vector session_rig::read(std::size_t size) {
  read_until([&] { return received.bytes.size() >= size; });
  return received.bytes;
}

byte_vector session_rig::read_to_end_of_file() {
  read_until([this] { return !received.frames.empty() && received.frames.back().end_of_file; });
  return received.bytes;
}

void session_rig::on_resume_point(bool on_demand, std::int32_t duration_s) {
  events_.edit([&](session_events& seen) { seen.resume_points.emplace_back(on_demand, duration_s); });
}

void session_rig::connect_failed(data_error error) {
  // The failure is recorded before the flag is set, so whoever sees the flag also finds the
  // failure.
  events_.edit([&](session_events& seen) { seen.failures.push_back(error); });
  failed_ = true;
}

void session_rig::on_seek_done() {
  events_.edit([](session_events& seen) { ++seen.seeks_done; });
}

void session_rig::on_download_connected(bool ok) {
  events_.edit([&](session_events& seen) { seen.stream_changes.push_back(ok); });
}

// Applications ask for statistics from inside their callbacks.
void session_rig::on_connection_status(connection_status status) {
  session_->query_statistics();
  events_.edit([&](session_events& seen) { seen.statuses.push_back(status); });
}

void session_rig::on_stream_info(const source_stream_info& info, bool /*on_demand*/) {
  events_.edit([&](session_events& seen) { seen.infos.push_back(info); });
}

void session_rig::on_stream_info_cleared() {
  events_.edit([](session_events& seen) { ++seen.infos_cleared; });
}

void session_rig::on_bitrate_changed(std::int32_t, std::uint32_t, const std::string& name) {
  events_.edit([&](session_events& seen) { seen.migrated_to.push_back(name); });
}

void session_rig::on_adaptive_bitrate(std::uint32_t bitrate) {
  events_.edit([&](session_events& seen) { seen.adaptive_bitrates.push_back(bitrate); });
}

bool session_rig::on_raw_data(const buffer_ptr& packet, bool, bool, std::int32_t) {
  if (!takes_raw_data_) return false;
  const byte_view payload = media_flags::read(packet.bytes())->payload();
  events_.edit([&](session_events& seen) { std::ranges::copy(payload, std::back_inserter(seen.taken)); });
  return true;
}

}  // namespace ulvo::testing
