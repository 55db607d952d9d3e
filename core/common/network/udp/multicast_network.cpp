/*
 * Joins a multicast group on one or several ports, hands arriving datagrams to a handler and sends
 * through the same sockets. What a start creates sits in one subscription, and later work compares
 * subscription_ with its own to learn whether that start is still current. Datagrams come from a
 * worker's loop jobs or from asynchronous reads, and both paths meet in note_arrival and deliver.
 * With a source configured, a heartbeat reopens ports that have gone silent. The handler has to be
 * set before start, because reading is set up while the sockets open.
 */
#include "network/udp/multicast_network.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "foundation/log/log.h"
#include "foundation/thread/worker_thread.h"
#include "foundation/time/clock.h"
#include "network/udp/addresses.h"
#include "network/udp/outgoing_datagram.h"
#include "wire/packet_header.h"

namespace ulvo {
namespace {

// With a beat every 2500 ms and a limit of 5000 ms, a port that falls quiet is reopened roughly 5
// to 7.5 seconds after its last datagram.
constexpr std::chrono::milliseconds heart_beat_interval{2500};
constexpr std::int64_t silence_limit_ms = 5000;
constexpr std::uint64_t skipped_per_log_line = 100;

// Receiving, the heartbeat and stop() may touch a port from different threads, hence the atomic
// time and the shared slot.
struct port_state {
  static constexpr std::int64_t never = 0;

  bool is_silent() const {
    // Read once, so both tests below judge the same value while a datagram may be storing a newer
    // one.
    const std::int64_t last = last_receive_ms;
    // With a last datagram at 10000 ms, the port is silent from 15000 ms on.
    return last == never || now_ms() - last >= silence_limit_ms;
  }

  void stop_socket() {
    // The exchange lets the heartbeat and stop() both call this while the socket is closed only
    // once.
    if (const auto open = socket.exchange(nullptr)) open->leave_and_close();
  }

  std::uint16_t port = 0;
  shared_slot<multicast_socket> socket;
  std::atomic<std::int64_t> last_receive_ms = never;
};

// The wildcard address for a text that is no address literal.
asio::ip::address parse_or_wildcard(const std::string& text) {
  boost::system::error_code ignored;
  // This overload reports a failure through the code and returns the unspecified address where the
  // other would throw. passes_source_filter takes that address to mean that any sender will do.
  return asio::ip::make_address(text, ignored);
}

receive_buffers buffers_for(const multicast_config& config, const std::shared_ptr<chunked_buffer_pool>& pool) {
  constexpr auto scan = receive_buffers::pool_scan::short_scan;
  // Zero or less selects the shared pool. A positive size, such as 2048, passes no pool and that
  // size instead.
  if (config.buffer_size <= 0) return {pool, scan};
  return {nullptr, scan, static_cast<std::uint32_t>(config.buffer_size)};
}

}  // namespace

// Everything that lasts from one `start` to its `stop`.
struct MulticastNetwork::subscription {
  std::string describe(const port_state& state) const {
    return config.group + ":" + std::to_string(state.port) + "@" + config.local_ip + "#" + config.source;
  }

  // Constant from start to stop, so the I/O thread and the worker can read it without a lock.
  const multicast_config config;
  const asio::ip::address source_address;
  const receive_buffers buffers;
  // Sized once when the subscription is built, so an index checked against it holds as long as the
  // subscription lives.
  std::vector<port_state> ports;
  asio::steady_timer heart_beat;  // Only the I/O thread touches it.
};

MulticastNetwork::MulticastNetwork(asio::io_context& io, multicast_network_settings settings)
    : io_(io),
      pool_(std::move(settings.pool)),
      receive_headroom_(settings.receive_headroom),
      source_filter_(settings.source_filter),
      pending_reads_(settings.pending_reads),
      worker_(settings.worker),
      handler_(std::move(settings.handler)) {
  ULVO_LOG_DEBUG(log_module::general) << "MulticastNetwork::MulticastNetwork this=" << this;
}

MulticastNetwork::~MulticastNetwork() {
  ULVO_LOG_DEBUG(log_module::general) << "MulticastNetwork::~MulticastNetwork this=" << this;
}

void MulticastNetwork::setHandler(std::shared_ptr<UDPNetworkHandler> handler) {
  ULVO_LOG_DEBUG(log_module::general) << "MulticastNetwork::setHandler this=" << this;
  // Deliveries load the handler anew, so a replacement takes effect with the next datagram. Set
  // after a start that had none, it does not begin any reading.
  handler_.store(std::move(handler));
}

// Starting and stopping

bool MulticastNetwork::start(const multicast_config& config, std::span<const std::uint16_t> ports) {
  const auto current = begin_subscription(config, ports);
  if (!current) return false;
  if (open_sockets(current)) return true;
  // Some ports may have opened before the one that failed. This closes them and empties
  // subscription_, without which a further start would be turned away.
  stop();
  return false;
}

bool MulticastNetwork::start(const multicast_config& config, std::uint16_t port) {
  const auto current = begin_subscription(config, {&port, 1});
  return current && open_sockets(current);
}

// Null when a subscription exists, even one with another group or other ports: the network has to
// be stopped before it can change them.
std::shared_ptr<MulticastNetwork::subscription> MulticastNetwork::begin_subscription(
    const multicast_config& config, std::span<const std::uint16_t> ports) {
  if (subscription_.load()) {
    ULVO_LOG_DEBUG(log_module::general) << "MulticastNetwork::start - already started. this=" << this;
    return nullptr;
  }
  const auto current =
      std::make_shared<subscription>(subscription{config, parse_or_wildcard(config.source), buffers_for(config, pool_),
                                                  std::vector<port_state>(ports.size()), asio::steady_timer(io_)});
  // Filled in before the subscription is published, since other threads may read the ports from
  // then on. The sockets follow later, so readers must expect empty slots.
  for (std::size_t i = 0; i < ports.size(); ++i) current->ports[i].port = ports[i];
  subscription_.store(current);
  return current;
}

bool MulticastNetwork::open_sockets(const std::shared_ptr<subscription>& current) {
  // Without a handler the sockets serve for sending only: no loop job, no asynchronous read and no
  // heartbeat is started.
  const bool receives = handler_.load() != nullptr;
  for (std::uint32_t index = 0; index < current->ports.size(); ++index) {
    if (!add_socket(*current, index)) return false;
    // One job per index serves every socket that the heartbeat puts there.
    if (worker_thread* const worker = worker_; worker != nullptr && receives) {
      // The job owns a reference to the network, which therefore lives at least until the worker
      // lets go of the job.
      worker->add_loop_job([self = shared_from_this(), index] { return self->run_loop_job(index); });
    }
  }
  if (receives && !current->config.source.empty()) {
    // Posted because this thread may not touch the timer. Without a configured source there is no
    // heartbeat, and a silent port is left alone.
    asio::post(io_, [self = shared_from_this(), current] { self->schedule_heart_beat(current); });
  }
  return true;
}

bool MulticastNetwork::add_socket(subscription& current, std::uint32_t index) {
  port_state& state = current.ports[index];
  const bool receives = handler_.load() != nullptr;
  const auto opened = multicast_socket::open(io_, current.config, state.port,
                                             receives ? std::optional(receive_buffer_bytes_.load()) : std::nullopt);
  if (!opened) return false;
  // The new socket begins as silent. If nothing arrives before the next beat, it is reopened
  // again.
  state.last_receive_ms = port_state::never;
  state.socket.store(opened);

  // Tested after the store on purpose. stop() empties subscription_ before it closes the sockets,
  // so either its loop finds this socket or this test sees the change. Tested earlier, a stop in
  // between would leave the socket open.
  if (subscription_.load().get() != &current) {
    state.stop_socket();  // Another thread has stopped the network meanwhile.
  } else if (receives && worker_ == nullptr) {
    // The aliasing pointer shares ownership of the network but points at its async_read_handler
    // base, so whoever holds it keeps the network alive.
    start_async_reads(io_, {shared_from_this(), static_cast<async_read_handler*>(this)},
                      {.socket = opened->socket(),
                       .socket_index = index,
                       .slots = pending_reads_,
                       .buffers = current.buffers,
                       .headroom = receive_headroom_});
  }
  return true;
}

bool MulticastNetwork::stop() {
  // Of several concurrent callers, the one that gets the subscription does the closing, and the
  // others return false.
  const auto ended = subscription_.exchange(nullptr);
  if (!ended) {
    ULVO_LOG_DEBUG(log_module::general) << "MulticastNetwork::stop - already stopped.";
    return false;
  }
  // Tells the loop jobs to end: run_loop_job looks at this on its next pass.
  worker_ = nullptr;
  for (port_state& state : ended->ports) state.stop_socket();
  // The job holds the subscription, so the timer still exists when the I/O thread cancels it.
  asio::post(io_, [ended] { ended->heart_beat.cancel(); });
  return true;
}

// The heartbeat

void MulticastNetwork::schedule_heart_beat(const std::shared_ptr<subscription>& current) {
  // A stop may have come between the posting and this call, and then no wait is begun.
  if (subscription_.load() != current) return;
  current->heart_beat.expires_after(heart_beat_interval);
  current->heart_beat.async_wait([self = shared_from_this(), current](const boost::system::error_code& error) {
    // A wait that expired just before the cancellation arrives without an error, so the
    // subscription has to be compared as well.
    if (error || self->subscription_.load() != current) return;
    // The next beat is set before the ports are checked. If the check ends in stop(), the
    // cancellation posted there also ends this wait.
    self->schedule_heart_beat(current);
    self->ssm_heart_beat();
  });
}

void MulticastNetwork::ssm_heart_beat() {
  const auto current = subscription_.load();
  for (std::uint32_t index = 0; current && index < current->ports.size(); ++index) {
    port_state& state = current->ports[index];
    if (!state.is_silent()) continue;
    ULVO_LOG_INFO(log_module::general) << "MulticastNetwork::ssm_heart_beat - restarting socket " << index << " "
                                       << current->describe(state);
    // Closed first, because add_socket overwrites the slot and the old socket could then no longer
    // be made to leave the group.
    state.stop_socket();
    if (!add_socket(*current, index)) {
      ULVO_LOG_ERROR(log_module::general) << "MulticastNetwork::ssm_heart_beat - restarting socket " << index
                                          << " failed. " << current->describe(state);
      // One port that cannot be reopened ends the whole subscription, including ports that still
      // receive.
      stop();
      return;
    }
  }
}

// Queries

udp_endpoint MulticastNetwork::group_endpoint(std::uint32_t socket_index) const {
  const auto current = subscription_.load();
  // A stopped network and an index out of range both give a default endpoint.
  if (!current || socket_index >= current->ports.size()) return {};
  return {parse_or_wildcard(current->config.group), current->ports[socket_index].port};
}

std::shared_ptr<udp_socket> MulticastNetwork::get_socket(std::uint32_t socket_index) const {
  const auto current = subscription_.load();
  if (!current || socket_index >= current->ports.size()) return nullptr;
  // The slot is empty for a moment while the heartbeat reopens the port, so callers have to expect
  // null even on a started network.
  const auto open = current->ports[socket_index].socket.load();
  return open ? open->socket() : nullptr;
}

bool MulticastNetwork::all_sockets_alive() const {
  const auto current = subscription_.load();
  // A stopped network counts as alive, and so does a port without a socket. An open socket that
  // has not received anything yet does not.
  return !current || std::ranges::none_of(current->ports, [](const port_state& state) {
    return state.socket.load() && state.is_silent();
  });
}

// Receiving

int MulticastNetwork::run_loop_job(std::uint32_t socket_index) {
  if (worker_ != nullptr) return receive(socket_index);
  // Reached after stop(): the worker's own pass gives the buffers back, so they are not released
  // during a read by this job.
  reader_.release_buffers();
  return loop_job_finished;
}

int MulticastNetwork::receive(std::uint32_t socket_index) {
  const auto current = subscription_.load();
  const auto socket = get_socket(socket_index);
  // The local subscription keeps the buffers' settings alive through the pass. With no socket at
  // the moment the job returns 0 and tries again on a later pass.
  return current && socket ? reader_.read_pass(*socket, socket_index, current->buffers) : 0;
}

void MulticastNetwork::dispatch_receive(received_datagram& datagram) {
  if (note_arrival(datagram)) deliver(datagram);
}

void MulticastNetwork::on_poll_error(const received_datagram& failure) {
  // A failure goes to the handler without passing note_arrival, so it does not count as a sign of
  // life for the port.
  if (const auto handler = handler_.load()) handler->handleReceive(failure);
}

void MulticastNetwork::on_read_stalled(read_stall reason) {
  ULVO_LOG_ERROR(log_module::general) << "MulticastNetwork::receive - "
                                      << (reason == read_stall::no_buffer ? "No buffers available"
                                                                          : "ERROR (socket closed)");
}

bool MulticastNetwork::should_rearm(const read_slot&, const boost::system::error_code& error) {
  // An aborted read belongs to a socket closed by stop() or by the heartbeat, whose replacement
  // starts reads of its own. After other errors the slot reads on while is_polling() holds.
  return error != asio::error::operation_aborted && is_polling();
}

void MulticastNetwork::on_read_complete(received_datagram& datagram, std::size_t capacity) {
  if (datagram.error) {
    ULVO_LOG_WARNING(log_module::general) << "MulticastNetwork::handleReceive - error = " << datagram.error.message()
                                          << " size = " << datagram.wire_bytes;
    return;
  }
  // Comes before the size tests, so an oversized or empty datagram still proves that the port is
  // alive.
  if (!note_arrival(datagram)) return;
  if (!datagram.buffer.valid()) {
    ULVO_LOG_WARNING(log_module::general)
        << "MulticastNetwork::handleReceive - error = packet too big, size= " << datagram.wire_bytes
        << ", buffer=" << capacity;
  } else if (datagram.wire_bytes != 0) {
    deliver(datagram);
  }
}

// False when the datagram is to be dropped.
bool MulticastNetwork::note_arrival(const received_datagram& datagram) {
  const auto current = subscription_.load();
  // A read begun under an earlier subscription may bring an index that the present one does not
  // have.
  if (!current || datagram.socket_index >= current->ports.size()) return false;
  // Tested before the time is noted: datagrams from a wrong source do not keep a port from being
  // reopened.
  if (!passes_source_filter(current->source_address, datagram.sender.address())) return false;
  current->ports[datagram.socket_index].last_receive_ms = now_ms();
  return true;
}

bool MulticastNetwork::passes_source_filter(const asio::ip::address& expected, const asio::ip::address& sender) {
  if (!source_filter_ || expected.is_unspecified()) return true;
  if (same_host(sender, expected)) {
    ULVO_LOG_DEBUG(log_module::general) << "MulticastNetwork::handleReceive - correct source address. from=" << sender
                                        << " expected=" << expected;
    return true;
  }
  // Logs the 100th, 200th and so on, since a busy foreign source would otherwise add a line for
  // each datagram.
  if (++skipped_ % skipped_per_log_line == 0) {
    ULVO_LOG_INFO(log_module::general) << "MulticastNetwork::handleReceive - wrong source address. from=" << sender
                                       << " expected=" << expected << " skipped=" << skipped_;
  }
  return false;
}

void MulticastNetwork::deliver(const received_datagram& datagram) const {
  // Zero leaves the datagram as it came. Otherwise the SSRC is overwritten in the buffer itself,
  // and only if a whole header is there to write into.
  if (const std::uint32_t ssrc = ssrc_; ssrc != 0 && datagram.buffer.size() >= packet_header::size) {
    packet_header::set_ssrc(datagram.buffer.bytes(), ssrc);
  }
  if (const auto handler = handler_.load()) {
    handler->handleReceive(datagram);
  } else {
    ULVO_LOG_DEBUG(log_module::general) << "MulticastNetwork::handleReceive handler not set.";
  }
}

// Sending

bool MulticastNetwork::sync_send(const udp_endpoint& to, const buffer_ptr& packet) {
  return send_now(to, std::array{packet}, "failed to send packet");
}

bool MulticastNetwork::sync_send(const udp_endpoint& to, const buffer_ptr& header, const buffer_ptr& payload) {
  return send_now(to, std::array{header, payload}, "send failed");
}

bool MulticastNetwork::send_now(const udp_endpoint& to, std::span<const buffer_ptr> parts, std::string_view failure) {
  const auto socket = get_socket();
  // One invalid part stops the send, so a header never goes out without its payload.
  if (!socket || !std::ranges::all_of(parts, &buffer_ptr::valid)) {
    const auto current = subscription_.load();
    ULVO_LOG_DEBUG(log_module::general) << "MulticastNetwork::sync_send - parameters error. sockets: "
                                        << (socket && current ? current->ports.size() : 0);
    return false;
  }
  // The parts are joined in order and leave as a single datagram.
  const auto error = socket->send_to(outgoing_datagram(parts).view(), to);
  if (error)
    ULVO_LOG_DEBUG(log_module::general) << "MulticastNetwork::sync_send - " << failure << ". ec: " << error.message();
  return !error;
}

bool MulticastNetwork::async_send(const udp_endpoint& to, const buffer_ptr& packet) {
  const auto socket = get_socket();
  // The callback's reference keeps the network alive until the send completes. An error that shows
  // only then is not in the returned value and goes to handleSend.
  return socket && packet.valid() &&
         start_send(*socket, to, outgoing_datagram(packet),
                    [self = shared_from_this()](const boost::system::error_code& error) { self->handleSend(error); });
}

void MulticastNetwork::handleSend(const boost::system::error_code& error) const {
  if (!error) return;
  ULVO_LOG_WARNING(log_module::general) << "MulticastNetwork::handleSend - Error: " << error.value() << " - "
                                        << error.message();
  // The handler learns only that a send failed; the error itself goes to the log.
  if (const auto handler = handler_.load()) handler->on_send_error();
}

}  // namespace ulvo
