#include "protocol/channel/sendrecv_logic.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {

sendrecv_logic::sendrecv_logic(asio::io_context& io, bool lock_receive) : lock_receive_(lock_receive), timer_(io) {
  ULVO_LOG_DEBUG(log_module::general) << "sendrecv_logic::sendrecv_logic this=" << this;
}

sendrecv_logic::~sendrecv_logic() {
  ULVO_LOG_DEBUG(log_module::general) << "sendrecv_logic::~sendrecv_logic this=" << this;
  ULVO_LOG_DEBUG(log_module::general) << "UDPSendRecv::~UDPSendRecv resetting handler";
  handler_.store(nullptr);
  ULVO_LOG_DEBUG(log_module::general) << "UDPSendRecv::~UDPSendRecv done";
}

bool sendrecv_logic::start(std::weak_ptr<sendrecv_handler> handler) {
  const std::lock_guard lock(state_mutex_);
  if (running_) return false;
  handler_.store(std::make_shared<const std::weak_ptr<sendrecv_handler>>(std::move(handler)));
  last_request_id_ = 0;
  stopped_ = false;
  running_ = true;
  arm_timer(busy_service_interval);
  return true;
}

bool sendrecv_logic::stop() {
  ULVO_LOG_INFO(log_module::general) << "sendrecv_logic::stop()";
  const std::lock_guard lock(state_mutex_);
  running_ = false;
  stopped_ = true;
  forget_exchanges();
  timer_.cancel();
  handler_.store(nullptr);
  return true;
}

void sendrecv_logic::reset() {
  const std::lock_guard lock(state_mutex_);
  forget_exchanges();
  // A source resets its channel after a DTLS report, which may just have made it stop the channel.
  if (running_) arm_timer(busy_service_interval);
}

void sendrecv_logic::forget_exchanges() {
  pending_.clear();
  replies_.clear();
  last_request_id_ = 0;
}

void sendrecv_logic::set_ssrc(std::uint32_t ssrc) {
  ULVO_LOG_DEBUG(log_module::general) << "sendrecv_logic::set_ssrc - old=" << ssrc_ << " new=" << ssrc;
  previous_ssrc_ = ssrc_.load();
  ssrc_ = ssrc;
}

bool sendrecv_logic::has_current_ssrc(byte_view packet) const {
  const std::uint32_t current = ssrc_;
  return current == 0 || packet_header::ssrc16_equals(packet, current);
}

bool sendrecv_logic::has_known_ssrc(byte_view packet) const {
  return has_current_ssrc(packet) || packet_header::ssrc16_equals(packet, previous_ssrc_);
}

std::shared_ptr<sendrecv_handler> sendrecv_logic::handler() const {
  const auto link = handler_.load();
  return link ? link->lock() : nullptr;
}

bool sendrecv_logic::send_request(const buffer_ptr& message, control_type type, bool synchronous) {
  buffer_ptr packet;
  {
    const std::lock_guard lock(state_mutex_);
    if (!may_send()) return false;

    last_request_id_ = (last_request_id_ + 1) & packet_header::value31_mask;
    packet = cipher_.frame(message, {.encrypted = true, .type = type, .request_id = last_request_id_, .ssrc = ssrc_});
    if (!packet) return false;

    // Before the send, so that even the fastest reply finds its request.
    if (type == control_type::reliable_request) pending_.add_reliable(last_request_id_, now_ms(), message, packet);
    if (type == control_type::single_request) pending_.add_single(last_request_id_, now_ms());
  }
  return send_message(packet, {}, synchronous);
}

bool sendrecv_logic::send_reply(const buffer_ptr& request, const buffer_ptr& reply) {
  if (request.bytes().size() < packet_header::size) return false;
  return saveReply(cipher_.frame(reply, {.encrypted = true,
                                         .type = control_type::reliable_reply,
                                         .request_id = packet_header::value31(request.bytes()),
                                         .ssrc = ssrc_}));
}

bool sendrecv_logic::send_message(const buffer_ptr& header, const buffer_ptr& body, bool synchronous) {
  return send_message(header, body, {}, synchronous);
}

bool sendrecv_logic::send_message(const buffer_ptr& first, const buffer_ptr& second, const buffer_ptr& third,
                                  bool synchronous) {
  return first && may_send() && send_packet(first, second, third, synchronous);
}

bool sendrecv_logic::send_message(std::span<const buffer_ptr> parts, bool synchronous) {
  return !parts.empty() && may_send() && send(parts, synchronous);
}

bool sendrecv_logic::may_send() const {
  if (running_) return true;
  ULVO_LOG_DEBUG(log_module::general) << "sendrecv_logic::send_message - not running";
  return false;
}

bool sendrecv_logic::handle_new_packet(const buffer_ptr& packet) {
  if (!running_) return false;
  if (packet.bytes().size() < packet_header::size) {
    ULVO_LOG_DEBUG(log_module::general) << "sendrecv_logic::handle_new_packet - buffer too small";
    return true;
  }
  if (is_control_packet(packet.bytes())) return handle_control_packet(packet);

  // The channel may be gone after this call.
  if (const auto owner = handler()) owner->on_message(packet);
  return true;
}

bool sendrecv_logic::handle_control_packet(buffer_ptr packet) {
  const auto keep_alive = shared_from_this();
  std::unique_lock lock(receive_mutex_, std::defer_lock);
  if (lock_receive_) lock.lock();

  const auto header = control_header::read(packet.bytes());
  const bool readable = decrypt(packet);
  ULVO_LOG_DEBUG(log_module::general) << "sendrecv_logic::handle_new_packet - got message. size=" << packet.size()
                                      << " type=" << static_cast<unsigned>(header.type)
                                      << " encrypted=" << header.encrypted << " error=" << !readable;
  if (!readable) return false;

  if (is_reply(header.type)) {
    handle_reply(packet, header);
  } else {
    handle_request(packet, header);
  }
  return true;
}

bool sendrecv_logic::decrypt(buffer_ptr& packet) {
  using enum control_cipher::open_result;
  const auto result = cipher_.open(packet);
  if (result == too_short) {
    ULVO_LOG_WARNING(log_module::general)
        << "sendrecv_logic::handleReceive - insufficient size of encrypted packet. size=" << packet.size();
  } else if (result == wrong_key) {
    ULVO_LOG_WARNING(log_module::general) << "sendrecv_logic::handleReceive - crypto magic error";
  }
  return result == opened;
}

void sendrecv_logic::handle_reply(const buffer_ptr& reply, const control_header& header) {
  const auto owner = handler();
  if (!owner) return;
  {
    const std::lock_guard lock(state_mutex_);
    if (!pending_.remove(header.request_id)) return;
  }
  owner->on_orva_reply(reply);
}

void sendrecv_logic::handle_request(const buffer_ptr& request, const control_header& header) {
  const bool reliable = header.type == control_type::reliable_request;
  if (const buffer_ptr earlier = reliable ? find_reply(header.request_id) : buffer_ptr{}) {
    send_message(earlier);
    return;
  }

  const auto owner = handler();
  const buffer_ptr reply = owner ? owner->on_orva_message(request) : buffer_ptr{};
  if (!reply || header.type == control_type::notification) return;

  const buffer_ptr packet = cipher_.frame(reply, {.encrypted = header.encrypted,
                                                  .type = reply_type_for(header.type),
                                                  .request_id = header.request_id,
                                                  .ssrc = ssrc_});
  if (reliable) saveReply(packet);
  send_message(packet);
}

buffer_ptr sendrecv_logic::find_reply(std::uint32_t request_id) {
  const std::lock_guard lock(state_mutex_);
  const auto found = replies_.find(request_id);
  return found == replies_.end() ? buffer_ptr{} : found->second.packet;
}

bool sendrecv_logic::saveReply(const buffer_ptr& packet) {
  if (packet.bytes().size() < packet_header::size) return false;
  const std::uint32_t id = packet_header::value31(packet.bytes());

  const std::lock_guard lock(state_mutex_);
  if (stopped_) return false;
  // A copy: a source has only a few send buffers, and would have none left for keep-alives after a run of requests.
  const cached_reply saved{.saved_ms = now_ms(), .packet = copy_to_buffer(packet.bytes())};
  if (replies_.try_emplace(id, saved).second) return true;
  ULVO_LOG_WARNING(log_module::general) << "sendrecv_logic::saveReply - reply already exists id=" << id;
  return false;
}

bool sendrecv_logic::clearReply(std::uint32_t request_id) {
  const std::lock_guard lock(state_mutex_);
  if (replies_.erase(request_id) != 0) return true;
  ULVO_LOG_WARNING(log_module::general) << "sendrecv_logic::clearReply - reply not found id=" << request_id;
  return false;
}

std::chrono::milliseconds sendrecv_logic::service() {
  const auto keep_alive = shared_from_this();
  const std::int64_t now = now_ms();

  std::unique_lock lock(state_mutex_);
  const bool busy = !pending_.empty();
  const pending_requests::due_work work = pending_.service(now);
  std::erase_if(replies_, [now](const auto& entry) { return entry.second.saved_ms + cached_reply_lifetime_ms < now; });
  lock.unlock();

  for (const buffer_ptr& packet : work.repeats) send_message(packet);
  for (const buffer_ptr& request : work.timed_out) {
    // Asked anew each time, because the first report may stop the channel.
    if (const auto owner = handler()) owner->on_send_failed(request, channel_error::no_reply);
  }
  return busy ? busy_service_interval : idle_service_interval;
}

void sendrecv_logic::arm_timer(std::chrono::milliseconds delay) {
  timer_.expires_after(delay);
  timer_.async_wait([link = weak_from_this()](const boost::system::error_code& cancelled) {
    if (cancelled) return;
    if (const auto self = link.lock()) self->on_timer();
  });
}

void sendrecv_logic::on_timer() {
  const std::chrono::milliseconds delay = service();
  const std::lock_guard lock(state_mutex_);
  if (running_) arm_timer(delay);
}

}  // namespace ulvo
