/*
 * Takes one pushed stream at a time and passes it through a ready queue to the reader. Config must
 * succeed before start, which opens either an acceptor for native pushes or a RIST source. A
 * native source brings a description, from which its queue is made; for RIST the queue is made
 * before the source starts, and the first packet stands for the description. Source, queue and
 * stream info sit in guarded slots, since other threads query them while the client thread
 * replaces them. Failures of a running stream mostly go to the owner through connect_failed.
 */
#include "client/listener/ulvo_single_stream_listener.h"

#include <utility>

#include "client/listener/rist_input.h"
#include "foundation/log/log.h"
#include "foundation/thread/worker_thread.h"
#include "network/udp/addresses.h"
#include "session/forwarding/ready_queue_ts_proxy.h"
#include "session/udp_resolve.h"
#include "sources/native/network_source.h"

namespace ulvo {
namespace {

constexpr std::int32_t push_source_index = 1;

// Gives the first fault found, or null. A default record fails too, having no end points, which is
// how start notices that no configuration was accepted.
const char* fault_of(const single_stream_listener_config& config) {
  if (asks_for_decryption(config.decryption_type) && !cipher_type_from_name(config.decryption_type)) {
    return "unexpected decryption type.";
  }
  if (!config.self_id.is_set()) return "self guid not provided.";
  if (config.end_points.empty()) return "no end points provided.";
  return nullptr;
}

// A sender that has restarted comes from another port, but with the same identity and password.
bool is_same_sender(const data_source& source, const push_offer& offer) {
  // All three must match. The same identity from another host counts as a different sender, and
  // on_push_can_accept refuses it while the current source is there.
  return source.is_remote_address(without_mapping(offer.sender.address()).to_string()) &&
         source.get_remote() == offer.request.node_id.to_string() && source.get_session() == offer.request.session;
}

}  // namespace

// The acceptor receives this listener while the members declared after it, such as the source and
// queue slots, are not yet built, so its constructor must not call back.
ulvo_single_stream_listener::ulvo_single_stream_listener(Corva_client_handler& status_handler,
                                                         client_session_handler& owner, worker_thread& client_thread)
    : status_handler_(status_handler),
      owner_(owner),
      client_thread_(client_thread),
      acceptor_(*this, client_thread.io_context()) {}

// Stops while all members still exist. Jobs still waiting on the client thread then find alive_
// expired and do not touch the listener.
ulvo_single_stream_listener::~ulvo_single_stream_listener() { stop(); }

// A refused configuration leaves the earlier one in place.
bool ulvo_single_stream_listener::config(const single_stream_listener_config& config) {
  ULVO_LOG_DEBUG(log_module::general) << "ulvo_single_stream_listener::config";
  if (const char* fault = fault_of(config)) {
    ULVO_LOG_ERROR(log_module::general) << "ulvo_single_stream_listener::config - " << fault;
    return false;
  }
  config_ = config;
  return true;
}

// A failed start undoes nothing: a queue or acceptor interface made by then stays until stop or
// the destructor.
bool ulvo_single_stream_listener::start(std::shared_ptr<chunked_buffer_pool> pool, accept_mode mode) {
  ULVO_LOG_DEBUG(log_module::general) << "ulvo_single_stream_listener::start";
  if (fault_of(config_) != nullptr) {
    ULVO_LOG_ERROR(log_module::general) << "ulvo_single_stream_listener::start - configuration is missing";
    return false;
  }
  if (!is_known(mode)) {
    ULVO_LOG_ERROR(log_module::general) << "ulvo_single_stream_listener::start protocol not supported.";
    return false;
  }

  // Both are kept beyond this call, because listen_again runs start_rist again with the same pool
  // and mode.
  pool_ = std::move(pool);
  mode_ = mode;
  // is_rist reads mode_, so the mode has to be stored before this choice.
  if (is_rist() ? start_rist() : start_native()) return true;
  ULVO_LOG_FATAL(log_module::general) << "ulvo_single_stream_listener::start failed.";
  return false;
}

// May be called again, or without a start: each step accepts that there is nothing left to end.
void ulvo_single_stream_listener::stop() {
  end_source(data_error::none);
  output_queue_.store(nullptr);
  // Lets the queue go now rather than with the listener. The reader's view lets it go at its next read.
  delivery_queue_.get();
  socket_ = 0;
  // The member is emptied before the interface is stopped, so a nested call of stop would find
  // nothing to stop twice.
  if (const auto listening = std::exchange(acceptor_interface_, nullptr)) listening->stop();
}

// Uses the reader's own view, apart from the one for deliveries. The view holds its queue until
// its next read, so the pointer stays good through GetFrame even if stop empties the slot
// meanwhile. Without a queue the frame is empty.
output_frame ulvo_single_stream_listener::get_frame(bool /*adaptive*/) {
  ready_queue* queue = reader_queue_.get();
  return queue != nullptr ? queue->GetFrame() : output_frame();
}

session_statistics ulvo_single_stream_listener::get_statistics() const {
  // Loaded once and held, since the client thread may clear the slot during the query. Without a
  // source all figures are defaults, late drops included, even if a queue is still there.
  const auto source = source_.load();
  if (!source) return {};

  const connection_statistics connection = describe_connection(*source);
  const auto queue = output_queue();
  return {.connection = {.uptime_s = connection.uptime_s,
                         .remote_address = connection.remote_address,
                         .local_nic = connection.local_nic},
          .source = source->get_statistics().value_or(source_statistics()),
          .late_drops = queue ? queue->late_drops() : 0};
}

// The socket is 0 for RIST, as only start_native sets it, and for an acceptor interface that has
// no native socket.
session_descriptors ulvo_single_stream_listener::get_descriptors() const {
  return {.thread_id = client_thread_.thread_id_number(), .socket = socket_};
}

// Answers an offer before a source is made for it. The terms are filled in first, so a refused
// offer has them too, and the latency is the one the sender asked for.
data_error ulvo_single_stream_listener::on_push_can_accept(const push_offer& offer, push_accept_record& terms) {
  const push_source_msg& request = offer.request;
  terms.local_node = config_.self_id;
  terms.max_out = push_source_index;
  terms.latency = static_cast<std::int32_t>(request.params.latency_ms);
  terms.name = request.stream_name;
  ULVO_LOG_DEBUG(log_module::general) << "ulvo_single_stream_listener::on_push_can_accept - " << request.node_id
                                      << " local_nic=" << offer.local_interface << " local_port=" << offer.local_port;

  // A link of a bonded push delivers nothing by itself, and the listener has no group to add it to.
  if (request.header.id == message_id::V2_MSG_218) return data_error::not_supported;

  // With no source the offer is accepted; with one from another sender it is refused with limit;
  // the same sender replaces its old source.
  const auto current = source_.load();
  if (!current) return data_error::none;
  if (!is_same_sender(*current, offer)) return data_error::limit;

  ULVO_LOG_WARNING(log_module::general) << "ulvo_single_stream_listener::on_push_can_accept - " << request.stream_name
                                        << " from " << offer.sender.address() << " exists. terminating old source."
                                        << " local_nic=" << offer.local_interface << " local_port=" << offer.local_port;
  // Ended before the new source exists, so that on_push_accepted stores into an empty slot. The
  // output queue stays, and can serve the new source if no other can be made.
  end_source(data_error::reconnected);
  return data_error::none;
}

// The slot is filled before the handlers are linked, so that a report finds the source there. The
// description is handed on directly, and the result is true even if no queue can be set up; that
// failure is reported through the handlers.
bool ulvo_single_stream_listener::on_push_accepted(std::shared_ptr<network_source> source) {
  source_.store(source);
  source->set_status_handler(this);
  source->set_data_handler(this);
  source->set_tick_delivery(true);
  return on_data_source_new_info(source, source->get_source_description());
}

bool ulvo_single_stream_listener::on_ready_buffer(const delayed_buffer& packet, bool frame_flag, bool end_of_file) {
  return status_handler_.on_raw_data(packet.buffer, frame_flag, end_of_file, 0);
}

// The queue's wish for another playback speed goes to the source; with none present it is dropped.
void ulvo_single_stream_listener::on_speed_update(double factor) {
  if (const auto source = source_.load()) source->set_playrate(static_cast<float>(factor));
}

void ulvo_single_stream_listener::on_frames_available() { status_handler_.on_frames_available(); }

bool ulvo_single_stream_listener::on_data_source_new_data(const delivery& data) {
  ready_queue* queue = delivery_queue_.get();
  if (queue == nullptr) {
    // A delivery without a packet has nothing to lose and counts as taken; a real packet without a
    // queue is refused.
    if (!data.packet) return true;
    ULVO_LOG_ERROR(log_module::general)
        << "ulvo_single_stream_listener::on_data_source_new_data - ready_queue not configured.";
    return false;
  }
  // A RIST source does not describe its stream.
  if (!connected_reported_ && is_rist() && data.packet) report_connected({.length = 0, .duration = 0});

  // An error and the result are separate: the owner hears of the error, while the source is told
  // only whether the queue took the delivery.
  const queue_result result = queue->queueBuffer(data, flag_form::one_byte);
  if (result.error != data_error::none) {
    ULVO_LOG_ERROR(log_module::general) << "ulvo_single_stream_listener::on_data_source_new_data - critical_error="
                                        << error_code_name(result.error);
    owner_.connect_failed(result.error);
  }
  return result.taken;
}

bool ulvo_single_stream_listener::on_data_source_new_info(std::shared_ptr<data_source> source,
                                                          const std::optional<source_description>& description) {
  // A missing description clears only the stream info; the queue and what it holds stay.
  if (!description) {
    stream_info_.store(std::nullopt);
    return true;
  }

  std::shared_ptr<ready_queue> queue =
      make_output_queue((description->info.stream_flags & stream_flag::transport_stream) != 0);
  // If forwarding cannot be set up anew, as when the host no longer resolves at a reconnect, the
  // queue already in use goes on. Only when there is none either does the connection fail.
  if (!queue) queue = output_queue();
  if (!queue) {
    owner_.connect_failed(data_error::resolve);
    return true;
  }
  // A new queue gets its decryption before it is put in the slot, so neither deliveries nor the
  // reader meet it without. On failure the slot is emptied, which drops an earlier queue as well,
  // and later packets are refused.
  if (!set_up_decryption(*queue, *source)) {
    output_queue_.store(nullptr);
    status_handler_.on_connection_status(connection_status::disconnected);
    return true;
  }
  output_queue_.store(std::move(queue));

  source_stream_info info = make_stream_info(*source, *description);
  info.label = source->get_session().to_string();
  report_connected(info);
  return true;
}

void ulvo_single_stream_listener::on_data_source_alert(std::shared_ptr<data_source> source, stream_health alert,
                                                       bool raised) {
  // Only the start of an offline alert counts, and only for RIST; alerts that clear and other
  // kinds are ignored.
  if (!is_rist() || !raised || alert != stream_health::offline) return;
  if (connected_reported_) {
    owner_.connect_failed(source->get_error_code());
  } else {
    listen_again(source);
  }
}

// Anyone who can reach the port can send a few packets and leave, or fall silent. Before any of its stream has reached
// the reader, nothing tells such a one from the sender that is awaited, so its going ends nothing: the listener starts
// afresh, with nothing of it left, and waits on. A source is not stopped from inside its own report.
void ulvo_single_stream_listener::listen_again(const std::shared_ptr<data_source>& gone) {
  ULVO_LOG_WARNING(log_module::general) << "ulvo_single_stream_listener - the sender went, error="
                                        << error_code_name(gone->get_error_code())
                                        << ", before any of its stream reached the reader; listening again";
  client_thread_.add_job([this, alive = std::weak_ptr(alive_), gone = std::weak_ptr(gone)] {
    // A second report of the same loss queues a second job, which finds another source in the slot
    // and does nothing. The test for expiry matters by itself: after stop the slot is null, and an
    // expired pointer locks to null as well, so the comparison alone would restart a stopped
    // listener.
    if (!alive.lock() || gone.expired() || source_.load() != gone.lock()) return;
    end_source(data_error::none);
    if (!start_rist()) owner_.connect_failed(data_error::network);
  });
}

void ulvo_single_stream_listener::on_network_source_fatal_error(std::shared_ptr<data_source> source) {
  owner_.connect_failed(source->get_error_code());
}

void ulvo_single_stream_listener::on_network_source_status_forward2(std::int64_t first, std::int64_t second,
                                                                    std::int64_t third) {
  status_handler_.on_source_status2(first, second, third);
}

void ulvo_single_stream_listener::on_network_source_status_forward3(std::int64_t first, std::int64_t second,
                                                                    std::int64_t third) {
  status_handler_.on_source_status3(first, second, third);
}

// FEC settings and message handler are in place before the interface starts, so that the first
// offer already meets them. Without custom I/O a default record is passed, which means a socket.
bool ulvo_single_stream_listener::start_native() {
  if (config_.fec) acceptor_.set_fec_settings(*config_.fec);
  acceptor_interface_ = std::make_shared<simple_acceptor_interface>(client_thread_, pool_);
  acceptor_interface_->set_message_handler(&acceptor_);
  const custom_io_params io = config_.custom_io ? *config_.custom_io : custom_io_params();
  if (!acceptor_interface_->start(config_.end_points, io)) return false;
  if (const auto socket = acceptor_interface_->native_socket()) socket_ = static_cast<int>(*socket);
  return true;
}

// Runs at the start and again from listen_again, each time with a fresh queue. The queue is stored
// before the source starts, since no description comes later to create one and the first packet
// needs it.
bool ulvo_single_stream_listener::start_rist() {
  std::shared_ptr<ready_queue> queue = make_output_queue(false);
  if (!queue) return false;
  output_queue_.store(std::move(queue));

  std::shared_ptr<data_source> source = start_rist_input(mode_, config_, client_thread_, *this, pool_);
  // Stored even when null, so a failed start leaves no source behind.
  source_.store(source);
  return source != nullptr;
}

void ulvo_single_stream_listener::end_source(data_error reason) {
  // This local reference keeps the source alive through its own stop and until the slot is
  // cleared.
  const auto source = source_.load();
  if (!source) return;
  // Unlinked first, or the source would report its own end as a failure.
  source->set_data_handler(nullptr);
  source->set_error(reason);
  source->stop();
  source_.store(nullptr);
}

std::shared_ptr<ready_queue> ulvo_single_stream_listener::make_output_queue(bool transport_stream) {
  const ready_queue_settings settings{.handler = this,
                                      .pool = pool_,
                                      .latency_mode = config_.latency_mode,
                                      .max_lateness_ms = config_.max_jitter,
                                      .transport_stream = transport_stream};
  const ts_output_settings& output = config_.ts_output;
  // Without a host the reader takes the frames itself; with one, a forwarding queue is built.
  if (output.host.empty()) return std::make_shared<ready_queue>(settings);

  const auto destination = udp_resolve_impl(output.host, output.port);
  if (!destination) return nullptr;
  // Only a system error, as from opening the socket, becomes null here; other exceptions pass on
  // to the caller.
  try {
    return std::make_shared<ready_queue_ts_proxy>(
        settings, client_thread_.io_context(),
        ts_proxy_settings{.destination = *destination, .local_address = output.local_address});
  } catch (const boost::system::system_error& error) {
    ULVO_LOG_ERROR(log_module::general) << "ulvo_single_stream_listener - cannot forward; " << error.what();
    return nullptr;
  }
}

bool ulvo_single_stream_listener::set_up_decryption(ready_queue& queue, const data_source& source) {
  const std::vector<std::uint8_t> key = source.get_key();
  // Noted before the queue tries the key, so has_stream_key is true even where the set-up then
  // fails.
  if (!key.empty()) auto_decryption_ = true;
  if (queue.choose_decryption(key, config_.decryption_type, config_.decryption_key)) return true;
  ULVO_LOG_ERROR(log_module::general) << "ulvo_single_stream_listener::on_data_source_new_info - failed to configure "
                                      << (key.empty() ? "decryption." : "auto decryption.");
  return false;
}

// The flag and the info are stored before the handler is called, so a query from inside its
// callbacks sees the new stream, and it learns the info before the connected status. For RIST the
// flag also keeps later packets from reporting again and makes a later loss end the connection
// instead of listening anew.
void ulvo_single_stream_listener::report_connected(const source_stream_info& info) {
  connected_reported_ = true;
  stream_info_.store(info);
  status_handler_.on_stream_info(info, false);
  status_handler_.on_connection_status(connection_status::connected);
}

}  // namespace ulvo
