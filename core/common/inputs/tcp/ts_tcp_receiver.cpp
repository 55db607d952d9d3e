/*
 * Runs a connection on a thread of its own and hands its bytes to the reader through `queue_`. Raw
 * TCP bytes are queued as they come, while HTTP bytes first pass through the response reader,
 * which queues the body alone. The transfer's thread reports progress through `set_state`, which
 * wakes `wait_state_change`. The end of the stream is the failed state together with an empty
 * queue, so bytes must be queued before the failure is set.
 */
#include "inputs/tcp/ts_tcp_receiver.h"

#include <functional>
#include <thread>

#include "foundation/log/log.h"
#include "foundation/text/strings.h"
#include "inputs/tcp/http_response_reader.h"
#include "inputs/tcp/tcp_connection.h"

namespace ulvo {
namespace {

// Raw TCP gets an empty request, which the connection does not send. A path of "live" gives the
// target "/live", and an empty path gives "/".
std::string request_for(const tcp_address& address) {
  if (address.type == ts_receiver_type::tcp) return {};
  const std::string target = address.path.starts_with('/') ? address.path : "/" + address.path;
  return "GET " + target + " HTTP/1.1\r\nHOST: " + address.host + "\r\n\r\n";
}

}  // namespace

// The running connection and its thread.
class TsTcpReceiver::transfer final : tcp_connection_handler {
 public:
  transfer(TsTcpReceiver& owner, const tcp_address& address)
      : owner_(owner), connection_(io_, address, request_for(address), *this) {
    if (address.type != ts_receiver_type::tcp) response_.emplace(std::bind_front(&transfer::queue, this));
    // Started last, because the thread uses the other members at once. The connection has queued
    // its first step by now, but nothing runs before `io_.run()`.
    thread_ = std::thread(&transfer::work, this);
  }

  ~transfer() {
    // Stopping drops the handlers still pending, and the join waits for one that is running. Only
    // then may the connection and its I/O context be destroyed.
    io_.stop();
    thread_.join();
  }

 private:
  void work() {
    try {
      io_.run();
    } catch (const std::exception& failure) {
      // The step that threw has started no next one, so the connection cannot go on.
      ULVO_LOG_ERROR(log_module::general) << "TsTcpReceiver::work " << failure.what();
      on_failed();
    }
    ULVO_LOG_DEBUG(log_module::general) << "TsTcpReceiver::work LEFT THE BUILDING";
  }

  void on_connected() override {
    // With HTTP the state waits for a successful response header instead.
    if (!response_) owner_.set_state(ts_receiver_state::connected);
  }

  bool on_received(byte_view bytes) override {
    if (response_) return read_response(bytes);
    queue(bytes);
    return true;
  }

  void on_failed() override { owner_.set_state(ts_receiver_state::failed); }

  bool read_response(byte_view bytes) {
    using enum http_response_reader::progress;
    const auto progress = response_->put(bytes);
    // Set before the end is handled: a short response can be accepted and complete in one piece,
    // and it must still count as having connected. Repeated calls return early in `set_state`.
    if (response_->accepted()) owner_.set_state(ts_receiver_state::connected);
    if (progress == in_header || progress == in_body) return true;

    if (progress == refused) {
      ULVO_LOG_ERROR(log_module::general) << "TsTcpReceiver::handle_read " << response_->failure();
    }
    // A complete response ends the stream just as a refused one does, only without an error in the
    // log.
    on_failed();
    return false;
  }

  void queue(byte_view bytes) {
    if (owner_.queue_.push(bytes)) return;
    ULVO_LOG_ERROR(log_module::general) << "TsTcpReceiver::handle_read OVERFLOW new " << bytes.size() << " internal "
                                        << owner_.queue_.queued_bytes();
  }

  TsTcpReceiver& owner_;
  asio::io_context io_;
  tcp_connection connection_;
  std::optional<http_response_reader> response_;
  std::thread thread_;
};

TsTcpReceiver::TsTcpReceiver() = default;

// Defined here, where `transfer` is a complete type. `transfer_` is the last member and so is
// destroyed first, which joins the thread while the queue and the mutex still exist.
TsTcpReceiver::~TsTcpReceiver() = default;

void TsTcpReceiver::start(const tcp_address& address) {
  // A line break in the host or the path would let an address write the request's header.
  if (has_control_character(address.host) || has_control_character(address.path)) {
    ULVO_LOG_ERROR(log_module::general) << "TsTcpReceiver::start control character in the address";
    return set_state(ts_receiver_state::failed);
  }
  ULVO_LOG_DEBUG(log_module::general) << "TsTcpReceiver::start host " << address.host << " port " << address.port
                                      << " type " << static_cast<int>(address.type);
  // Must precede the transfer, whose thread may report a result at once that this would otherwise
  // overwrite.
  set_state(ts_receiver_state::connecting);
  try {
    transfer_ = std::make_unique<transfer>(*this, address);
  } catch (const std::exception& failure) {
    ULVO_LOG_ERROR(log_module::general) << "TsTcpReceiver::start " << failure.what();
    set_state(ts_receiver_state::failed);
  }
}

ts_receiver_state TsTcpReceiver::wait_state_change(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_mutex_);
  state_changed_.wait_for(lock, timeout, [this] { return state_ != ts_receiver_state::connecting; });
  // If the peer connects and closes before the waiter wakes, `state_` already says failed, but
  // `has_connected_` still gives the result of the connect.
  return has_connected_ ? ts_receiver_state::connected : state_.load();
}

std::optional<std::size_t> TsTcpReceiver::read(byte_span room) {
  // The state first: once it says failed, nothing more is queued.
  if (state_ == ts_receiver_state::failed && queue_.queued_bytes() == 0) return std::nullopt;
  return queue_.pop_buffer(room);
}

void TsTcpReceiver::disconnect() {
  // The thread is joined first, so it can set no state after this one.
  transfer_.reset();
  set_state(ts_receiver_state::failed);
}

void TsTcpReceiver::set_state(ts_receiver_state state) {
  if (state_ == state) return;
  // The state changes under the mutex so that a waiter cannot miss the wake-up between testing its
  // condition and going to sleep.
  const std::lock_guard lock(state_mutex_);
  state_ = state;
  has_connected_ |= state == ts_receiver_state::connected;
  state_changed_.notify_all();
}

}  // namespace ulvo
