/*
 * Runs one connection at a time on a client thread, while application threads start, steer, read
 * and end it. Application calls that start or end a connection take connect_lock_ first and
 * state_lock_ second; state_lock_ guards the connection and is not held while waiting for the
 * client thread, whose jobs take it too. A connection ends in two steps: it is told to disconnect,
 * then the thread is restarted, and the exit job releases it, plans any reconnect and informs the
 * handler.
 */
#include "client/core/corva_client_impl.h"

#include <iterator>
#include <utility>

#include "client/core/run_and_wait.h"
#include "client/listener/ulvo_single_stream_listener.h"
#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/log/log.h"
#include "session/queue/ready_queue.h"

namespace ulvo {
namespace {

constexpr log_module general = log_module::general;

std::shared_ptr<chunked_buffer_pool> make_packet_pool() {
  return std::make_shared<chunked_buffer_pool>(buffer_pool_settings{
      .buffer_size = 1452, .buffers_per_chunk = 512, .name = "clientlib_impl", .single_threaded = true});
}

}  // namespace

Corva_client_impl::Corva_client_impl()
    : buffer_pool_(make_packet_pool()),
      last_ssrc_(std::make_shared<std::atomic<std::uint32_t>>(0)),
      client_thread_(std::make_shared<worker_thread>(worker_settings{.name = "ulvo client thread"})),
      reconnect_(client_thread_->io_context()) {
  ULVO_LOG_DEBUG(general) << "Corva_client_impl::Corva_client_impl() - this=" << this;
  // Registered before the thread is resumed, so that it cannot come to its end without this job.
  client_thread_->add_exit_job([this] { client_thread_exit(); });
  client_thread_->resume();
}

Corva_client_impl::~Corva_client_impl() {
  ULVO_LOG_DEBUG(general) << "Corva_client_impl::~Corva_client_impl() -" << log_tag_;
  shut_down();
  ULVO_LOG_DEBUG(general) << "Corva_client_impl::~Corva_client_impl() io service stopped";
  ULVO_LOG_DEBUG(general) << "Corva_client_impl::~Corva_client_impl() done";
}

// The reconnect is cancelled first, or the exit job could plan another attempt while the core is
// going away. The lock is given up before the stop because client_thread_exit takes it as well.
void Corva_client_impl::shut_down() {
  {
    const std::lock_guard lock(state_lock_);
    reconnect_.cancel();
  }
  client_thread_->stop();
}

// ---- Settings

bool Corva_client_impl::set_handler(Corva_client_handler* handler) {
  const std::lock_guard lock(state_lock_);
  // A connection is handed the handler's pointer when it begins, so the pointer may not change
  // under it. Null is accepted here, but then the connect methods refuse.
  if (connection_) return false;
  handler_ = handler;
  return true;
}

bool Corva_client_impl::configure_error_correction(const error_correction_settings& correction) {
  const std::lock_guard lock(state_lock_);
  // Unlike channels and output settings, which simply wait for the next connection, this is
  // refused while there is one.
  return !connection_ && configuration_.configure_error_correction(correction);
}

bool Corva_client_impl::configure_channel(const std::vector<channel_entry>& channels, bool automatic_migration) {
  return configuration_.configure_channel(channels, automatic_migration);
}

bool Corva_client_impl::configure_ts_output_stream(const ts_output_settings& output) {
  configuration_.configure_ts_output_stream(output);
  return true;
}

bool Corva_client_impl::is_reporting_thread() const { return client_thread_->is_current_thread(); }

// ---- Connecting

bool Corva_client_impl::connect_udp(const connect_request& request) {
  // An application thread may hold connect_lock_ while it waits for a job on the client thread. If
  // the client thread waited for that lock, neither would go on.
  if (client_thread_->is_current_thread()) return false;
  const std::lock_guard connecting(connect_lock_);
  const std::lock_guard lock(state_lock_);
  return start_pull(request);
}

// Keeps a running download if host, port and settings revision are unchanged, and only moves it to
// the given channels and offset. Say it was started at revision 7: a second call at revision 7
// reuses it, one at revision 8 replaces it. A move that fails also leads to a new connection.
bool Corva_client_impl::connect_download(const download_request& request) {
  if (client_thread_->is_current_thread()) return false;
  const std::lock_guard connecting(connect_lock_);
  ULVO_LOG_INFO(general) << "Corva_client_impl::connect_download - host=" << request.host << " port=" << request.port
                         << " stream=-1" << log_tag_;
  const client_settings settings = configuration_.current();
  const running_download wanted{request.host, request.port, configuration_.revision()};
  std::unique_lock lock(state_lock_);
  if (!settings.identity.is_set() || handler_ == nullptr || disconnecting_) return false;
  const bool reusable = download_ == wanted;
  // Both reuse_download and disconnect_locked take state_lock_ themselves.
  lock.unlock();
  if (reusable && reuse_download(settings.channels, request.start_offset)) return true;
  // With nothing to end this returns false, which does not matter here. Otherwise it waits until
  // the old connection has been told to disconnect, and it cancels a pending reconnect.
  disconnect_locked(data_error::stopped);

  lock.lock();
  if (settings.channels.empty()) {
    ULVO_LOG_ERROR(general) << "Corva_client_impl::connect_download - channel not configured;" << log_tag_;
    return false;
  }
  auto download = std::make_unique<session_connection>(begin_connection(false));
  const bool started = download->download(settings, request);
  // Kept even if the start failed, as the session still has to be ended. Only a download that
  // started is noted for reuse, and client_thread_exit clears that note.
  connection_ = std::move(download);
  if (started) download_ = wanted;
  return started;
}

bool Corva_client_impl::accept(const accept_request& request) {
  if (client_thread_->is_current_thread()) return false;
  const std::lock_guard connecting(connect_lock_);
  // The listener is set up on the client thread while the caller waits, so the request can be
  // captured by reference.
  return run_and_wait(*client_thread_, [&] { return start_listener(request); });
}

// The caller holds state_lock_. A null `caller` keeps the refusal out of the log. Disconnecting is
// tested before connected, because connection_ stays set until the disconnect is complete and the
// message would otherwise mislead.
bool Corva_client_impl::may_connect(const client_settings& settings, const char* caller) const {
  const char* obstacle = nullptr;
  if (!settings.identity.is_set() || handler_ == nullptr) {
    obstacle = " - config error;";
  } else if (disconnecting_) {
    obstacle = " - disconnecting;";
  } else if (connection_) {
    obstacle = " - already connected;";
  }
  if (obstacle != nullptr && caller != nullptr) ULVO_LOG_ERROR(general) << caller << obstacle << log_tag_;
  return obstacle == nullptr;
}

// The caller holds state_lock_ and has made sure that no connection is left. What the last one
// left behind is cleared here: its error, which would otherwise count at the next exit, and its
// unread frames.
connection_context Corva_client_impl::begin_connection(bool skip_rtp) {
  client_thread_->set_busy_poll(true);
  client_thread_->resume();
  // Makes disconnect jobs of earlier connections recognisable: one posted for number 4 does
  // nothing once number 5 has begun.
  ++connection_number_;
  last_data_error_ = data_error::none;
  reader_.drop_unread();
  reader_.set_skip_rtp(skip_rtp);
  return {.owner = *this,
          .handler = handler_,
          .client_thread = *client_thread_,
          .pool = buffer_pool_,
          .last_ssrc = last_ssrc_,
          .log_tag = log_tag_};
}

// Serves both the application's connect and the timed reconnect; each holds state_lock_. The
// settings are copied anew every time, so a reconnect picks up changes made since the last
// attempt.
bool Corva_client_impl::start_pull(const connect_request& request) {
  ULVO_LOG_INFO(general) << "Corva_client_impl::connect_udp - host=" << request.host << " port=" << request.port
                         << " stream=" << request.stream_index << " skip_rtp=" << request.skip_rtp
                         << " dtls=" << request.use_dtls << " ciphers=" << request.ciphers << log_tag_;
  const client_settings settings = configuration_.current();
  if (!may_connect(settings, "Corva_client_impl::connect_udp")) return false;
  // Only a RIST pull can do without a configured channel.
  if (!request.use_rist && settings.channels.empty()) {
    ULVO_LOG_ERROR(general) << "Corva_client_impl::connect_udp - channel not configured;" << log_tag_;
    return false;
  }

  auto pull = std::make_unique<session_connection>(begin_connection(request.skip_rtp));
  // If a request is still remembered from before, the session gets the position kept in resume_.
  // Without one it gets no position.
  const bool started = pull->connect(settings, request, reconnect_.request() ? resume_.position() : std::nullopt);
  // The lock has been held since before the session began, so a failure job that it posts cannot
  // look at connection_ until it is set.
  connection_ = std::move(pull);
  // Comes after the test of request() above, or a first connect would look like a repeated one.
  if (started) reconnect_.remember(request);
  ULVO_LOG_DEBUG(general) << "Corva_client_impl::connect_udp - connection " << (started ? "ok" : "failed")
                          << ". id=" << log_tag_.id();
  return started;
}

// Being one job, it reports "connecting" before the first datagram is looked at.
bool Corva_client_impl::start_listener(const accept_request& request) {
  const client_settings settings = configuration_.current();
  std::unique_lock lock(state_lock_);
  if (!may_connect(settings, nullptr)) return false;
  const connection_context context = begin_connection(request.skip_rtp);
  // Nothing else can begin or end a connection in the gap: the application's calls wait for
  // connect_lock_, which accept holds, and reconnects run on this very thread.
  lock.unlock();

  auto listener = std::make_unique<ulvo_single_stream_listener>(*context.handler, *this, context.client_thread);
  // A listener that fails here was not yet stored, so it is destroyed on return and leaves no
  // connection to end.
  if (!listener->config(make_listener_config(settings, request))) return false;
  if (!listener->start(context.pool, request.mode)) return false;

  lock.lock();
  connection_ = std::move(listener);
  lock.unlock();
  // Called without state_lock_, so that the handler may use methods that take it.
  context.handler->on_connection_status(connection_status::connecting);
  return true;
}

bool Corva_client_impl::reuse_download(const std::vector<channel_entry>& channels, std::uint64_t start_offset) {
  // The answer is this flag and not the result of change_stream. It is cleared first, so that an
  // earlier success cannot pass for this one, and it stays false if there is no session.
  download_connected_ = false;
  reposition([&](client_session& download) { return download.change_stream(channels, start_offset); });
  return download_connected_;
}

void Corva_client_impl::on_resume_point(bool on_demand, std::int32_t duration_s) {
  reconnect_.on_connected();
  resume_.arm(on_demand, duration_s);
}

// ---- Ending

bool Corva_client_impl::disconnect(data_error reason) {
  ULVO_LOG_INFO(general) << "Corva_client_impl::disconnect -" << log_tag_;
  // The client thread would wait here for a job that only it can run.
  if (client_thread_->is_current_thread()) return false;
  std::unique_lock connecting(connect_lock_);
  const bool ended = disconnect_locked(reason);
  ULVO_LOG_INFO(general) << "Corva_client_impl::disconnect -" << log_tag_ << " disconnect_locked done, ret=" << ended;
  connecting.unlock();
  ULVO_LOG_INFO(general) << "Corva_client_impl::disconnect -" << log_tag_ << "  returning " << ended;
  return ended;
}

// The caller holds connect_lock_, so no new connection can slip in between the disconnect and the
// restart.
bool Corva_client_impl::disconnect_locked(data_error reason) {
  ULVO_LOG_INFO(general) << "Corva_client_impl::disconnect_locked -" << log_tag_;
  if (!begin_disconnect()) {
    // A listener that has just failed is gone a moment before the handler hears of it.
    if (client_thread_->is_done()) {
      client_thread_->resume();
      // The job is empty because only the wait for it matters.
      run_and_wait(*client_thread_, [] { return true; });
    }
    return false;
  }
  ULVO_LOG_INFO(general) << "Corva_client_impl::disconnect_locked - waiting on disconnect;" << log_tag_;
  run_and_wait(*client_thread_, [&] {
    disconnect_external(reason);
    return true;
  });
  ULVO_LOG_INFO(general) << "Corva_client_impl::disconnect_locked - restarting thread;" << log_tag_;
  // Leads to client_thread_exit, which destroys the connection and clears disconnecting_. It must
  // follow the wait above, so that the connection still exists when it is told to disconnect.
  client_thread_->restart();
  ULVO_LOG_INFO(general) << "Corva_client_impl::disconnect_locked - thread restarted;" << log_tag_;
  return true;
}

// False if there is nothing to end.
bool Corva_client_impl::begin_disconnect() {
  const std::lock_guard lock(state_lock_);
  const bool would_reconnect = reconnect_.cancel();
  resume_.disarm();
  reader_.reset();
  // Between two attempts there is no connection, yet a pending reconnect is something to end.
  // Counting it makes disconnect return true and lets the exit job report "disconnected".
  disconnecting_ = connection_ || would_reconnect;
  return disconnecting_;
}

void Corva_client_impl::disconnect_external(data_error reason) {
  ULVO_LOG_INFO(general) << "Corva_client_impl::disconnect_external - error=" << error_code_name(reason) << log_tag_;
  // Null if only a reconnect was pending.
  if (connection_) connection_->disconnect(true, reason);
}

void Corva_client_impl::connect_failed(data_error error) {
  ULVO_LOG_ERROR(general) << "Corva_client_impl::connect_failed - error=" << error_code_name(error) << log_tag_;
  last_data_error_ = error;
  // Posted and not done at once, so the code that reports the failure can return before its
  // connection is ended. The number is taken now, since by the time the job runs another
  // connection may have begun.
  client_thread_->add_job([this, send = needs_disconnect_message(error), number = connection_number_.load()] {
    disconnect_internal(send, number);
  });
}

void Corva_client_impl::disconnect_internal(bool send_message, std::uint64_t connection_number) {
  ULVO_LOG_DEBUG(general) << "Corva_client_impl::disconnect_internal -" << log_tag_;
  {
    const std::lock_guard lock(state_lock_);
    if (working_connection() == nullptr || connection_number != connection_number_) return;
    // Makes may_connect refuse until client_thread_exit clears it.
    disconnecting_ = true;
  }
  // Needs no lock to keep the connection alive, since it is destroyed on this same thread. The
  // reason passed is "stopped" whatever went wrong; the real cause stays in last_data_error_.
  connection_->disconnect(send_message, data_error::stopped);
  // Otherwise the failed session stays, in status "disconnecting", until the application has seen it.
  if (!connection_->session() || reconnect_.request()) client_thread_->restart();
}

void Corva_client_impl::client_thread_exit() {
  ULVO_LOG_INFO(general) << "Corva_client_impl::client_thread_exit -" << log_tag_;
  std::unique_lock lock(state_lock_);
  reader_.drop_unread();
  // Taken out under the lock but destroyed after it is released, so that the destructor does not
  // run with state_lock_ held.
  std::unique_ptr<connection> ended = std::move(connection_);
  download_.reset();
  disconnecting_ = false;
  // Gives the delay until the next attempt, or nothing if there will be none. That decides which
  // status the handler gets.
  const auto delay = reconnect_.schedule(last_error(), [this](const auto& error) { reconnect(error); });
  lock.unlock();
  ended.reset();

  if (delay) {
    ULVO_LOG_WARNING(general) << "Corva_client_impl::client_thread_exit - reconnecting in " << delay->count()
                              << " milliseconds;" << log_tag_;
    ULVO_LOG_DEBUG(general) << "Corva_client_impl::client_thread_exit - calling status changed;" << log_tag_;
  } else {
    resume_.forget_first();
  }
  // The handler is told last: a thread that acts on the status finds connection_ empty and
  // disconnecting_ cleared. It may be null, as a core can be destroyed before one was set.
  if (Corva_client_handler* const listener = handler_) {
    listener->on_connection_status(delay ? connection_status::reconnecting : connection_status::disconnected);
  }
}

void Corva_client_impl::reconnect(const boost::system::error_code& timer_error) {
  // Cancelling a timer also ends up here, with an error code.
  if (timer_error) {
    ULVO_LOG_INFO(general) << "Corva_client_impl::reconnect - error=" << timer_error.message() << log_tag_;
    return;
  }
  const std::lock_guard lock(state_lock_);
  // Asked again under the lock, because a disconnect may have cancelled the request after the
  // timer ran out. connect_lock_ is not taken, since its holder may be waiting for this thread.
  if (const std::optional<connect_request> request = reconnect_.request()) start_pull(*request);
}

// ---- Reading

std::optional<read_result> Corva_client_impl::read(byte_span room, bool adaptive) {
  const std::lock_guard lock(state_lock_);
  connection* const source = working_connection();
  // Here a seek looks the same as no connection. The two frame methods below tell them apart: an
  // empty frame during a seek, nothing without a connection.
  if (source == nullptr || seeking_) return std::nullopt;
  return reader_.read(*source, room, adaptive);
}

std::optional<output_frame> Corva_client_impl::get_ready_frame() {
  const std::lock_guard lock(state_lock_);
  connection* const source = working_connection();
  if (source == nullptr) return std::nullopt;
  return seeking_ ? output_frame{} : reader_.peek(*source);
}

std::optional<output_frame> Corva_client_impl::lend_frame() {
  const std::lock_guard lock(state_lock_);
  connection* const source = working_connection();
  if (source == nullptr) return std::nullopt;
  return seeking_ ? output_frame{} : reader_.lend(*source);
}

pointer_read Corva_client_impl::read_pointer() {
  const std::lock_guard lock(state_lock_);
  return {.discontinuity = reader_.take_discontinuity()};
}

// ---- Steering

bool Corva_client_impl::set_pause(bool pause) {
  return post_to_session([pause](client_session& steered) { steered.set_pause(pause); });
}

bool Corva_client_impl::set_source_bitrate(std::uint64_t bitrate) {
  return post_to_session([bitrate](client_session& steered) { steered.set_bitrate(bitrate); });
}

// True means only that the job was queued. The job holds a weak pointer, so it does not keep a
// session alive and is dropped if the session has ended by then.
bool Corva_client_impl::post_to_session(std::function<void(client_session&)> job) {
  const std::lock_guard lock(state_lock_);
  const std::weak_ptr<client_session> target = session();
  if (target.expired()) return false;
  client_thread_->add_job([target, job = std::move(job)] {
    if (const auto steered = target.lock()) job(*steered);
  });
  return true;
}

bool Corva_client_impl::seek(seek_mode mode, std::uint64_t position) {
  if (client_thread_->is_current_thread()) return false;
  const std::lock_guard connecting(connect_lock_);
  // The caller's connect_lock_ keeps a disconnect from restarting the thread while the move waits
  // for it. Mode none moves nothing and only tells whether there is a session to seek in.
  if (mode != seek_mode::none) return reposition([&](client_session& steered) { return steered.seek(mode, position); });
  const std::lock_guard lock(state_lock_);
  return session() != nullptr;
}

// The reader is held off meanwhile, or it could pick up a frame from the old position and serve it afterwards.
bool Corva_client_impl::reposition(std::function<bool(client_session&)> move) {
  std::unique_lock lock(state_lock_);
  const std::weak_ptr<client_session> target = session();
  if (target.expired()) return false;
  seeking_ = true;
  reader_.drop_unread();
  // Released before the wait, as jobs on the client thread may need it to finish.
  lock.unlock();

  const bool moved = run_and_wait(*client_thread_, [&] {
    // The session may have ended before the job's turn came; the move then counts as failed.
    const auto steered = target.lock();
    return steered && move(*steered);
  });
  seeking_ = false;
  return moved;
}

bool Corva_client_impl::manual_migrate(std::int32_t index, bool smooth) {
  const std::lock_guard lock(state_lock_);
  const auto steered = session();
  if (!steered) return false;
  // With channels of 800000 and 2500000, index 1 passes on 2500000 and index -1 passes on 0. An
  // index past the list, such as 5, is passed on as the number 5.
  if (index < 0) return steered->manual_migrate(0, smooth);
  const std::vector<channel_entry> channels = configuration_.current().channels;
  if (index >= std::ssize(channels)) return steered->manual_migrate(index, smooth);
  return steered->manual_migrate(static_cast<std::int64_t>(channels[index].bitrate), smooth);
}

bool Corva_client_impl::adaptive_bitrate_switch(std::int32_t index) {
  const std::lock_guard lock(state_lock_);
  const auto steered = session();
  const auto info = steered ? steered->get_adaptive_info() : std::nullopt;
  if (!info || index >= std::ssize(info->ladder)) return false;
  // In a ladder of 500000, 1000000 and 3000000, index 2 selects 3000000, index 3 was refused
  // above, and a negative index passes on 0.
  return steered->adaptive_bitrate_switch(index < 0 ? 0 : *std::next(info->ladder.begin(), index));
}

// ---- Queries

session_statistics Corva_client_impl::get_statistics() const {
  const std::lock_guard lock(state_lock_);
  const connection* const queried = working_connection();
  return queried != nullptr ? queried->get_statistics() : session_statistics{};
}

std::optional<session_descriptors> Corva_client_impl::get_descriptors() const {
  const std::lock_guard lock(state_lock_);
  return connection_ ? std::optional(connection_->get_descriptors()) : std::nullopt;
}

std::optional<rendition_ladder> Corva_client_impl::query_adaptive_info() const {
  const std::lock_guard lock(state_lock_);
  const auto queried = session();
  const auto info = queried ? queried->get_adaptive_info() : std::nullopt;
  if (!info) return std::nullopt;
  // With that ladder and a current bitrate of 1000000 this is 1. A bitrate that is not in the
  // ladder gives 3, one past the last index.
  const auto current = std::distance(info->ladder.begin(), info->ladder.find(info->current_bitrate));
  return rendition_ladder{.bitrates = {info->ladder.begin(), info->ladder.end()},
                          .current = static_cast<std::int32_t>(current)};
}

std::optional<source_stream_info> Corva_client_impl::get_source_stream_info() const {
  const std::lock_guard lock(state_lock_);
  const auto queried = session();
  return queried ? queried->get_source_stream_info() : std::nullopt;
}

queue_fullness Corva_client_impl::query_progressive() const {
  const std::lock_guard lock(state_lock_);
  if (!connection_) return {.percent = 0};
  const auto queue = connection_->output_queue();
  return queue ? queue->get_fullness() : queue_fullness{};
}

std::int64_t Corva_client_impl::query_downloaded_bytes() const {
  const std::lock_guard lock(state_lock_);
  if (!connection_) return 0;
  const auto queue = connection_->output_queue();
  // A connection that has no queue yet gives -1, to set it apart from the 0 of no connection.
  return queue ? queue->get_buffered_bytes() : -1;
}

bool Corva_client_impl::has_output() const {
  const std::lock_guard lock(state_lock_);
  const auto queue = connection_ ? connection_->output_queue() : nullptr;
  return queue && queue->has_output();
}

std::uint8_t Corva_client_impl::get_video_profile() const {
  const std::lock_guard lock(state_lock_);
  // A session that is being ended may still exist, but it is no longer asked. The result is then
  // 0, as it is for a listener.
  const auto queried = disconnecting_ ? nullptr : session();
  return queried ? queried->get_video_profile() : 0;
}

bool Corva_client_impl::get_stream_byte() const {
  const std::lock_guard lock(state_lock_);
  return connection_ && connection_->has_stream_key();
}

}  // namespace ulvo
