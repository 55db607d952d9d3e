/*
 * Wraps outgoing packets in GRE framing, unwraps incoming ones, and watches whether the other side
 * is still there. Two endpoints steer it: peer_ is where everything is sent, and stream_peer_,
 * once set, is the one sender whose arrivals hold off the timeout. While stream_peer_ is empty, an
 * accepted datagram moves peer_ to its sender. The calls go configure, set_network, start; stop
 * drops the networks, so a new start needs set_network again. Both kinds of sending, packets and
 * keep-alives, end in transmit.
 */
#include "inputs/rist/main_profile/rist_mp_utils.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "inputs/rist/main_profile/null_restoration.h"
#include "network/udp/addresses.h"
#include "network/udp/multicast_network.h"
#include "network/udp/udp_network.h"

namespace ulvo {
namespace {

// Nothing acknowledges a greeting or a farewell.
constexpr int keep_alive_repeats = 3;

object_counter& live_tunnels() {
  static object_counter counter("rist_mp_utils");
  return counter;
}

udp_endpoint to_endpoint(const inner_endpoint& inner) { return {asio::ip::address_v4(inner.address), inner.port}; }

// A reduced header leaves the outer address in place, which may be IPv6; the inner header has room for IPv4 only.
inner_endpoint to_inner(const udp_endpoint& named, const udp_endpoint& configured) {
  // An unspecified name gives way to the configured endpoint, port included. A named IPv6 address
  // loses only its address: with port 5001 named and 1000 configured, the result is the configured
  // address with port 5001.
  const udp_endpoint& chosen = named.address().is_unspecified() ? configured : named;
  asio::ip::address address = without_mapping(chosen.address());
  if (!address.is_v4()) address = without_mapping(configured.address());
  return {.address = address.is_v4() ? address.to_v4().to_uint() : 0, .port = chosen.port()};
}

buffer_ptr make_framing(auto write) {
  // The buffer is made for the largest framing, then cut to what was really written.
  buffer_ptr framing = make_buffer(max_tunnel_framing);
  byte_writer out(framing.room());
  write(out);
  framing.set_size(out.position());
  return framing;
}

}  // namespace

rist_mp_utils::rist_mp_utils(asio::io_context& io, data_source& owner)
    : counted_(live_tunnels()), keep_alive_timer_(io, owner), receive_timer_(io, owner) {
  ULVO_LOG_INFO(log_module::general) << "rist_mp_utils::rist_mp_utils objcount=" << counted_.count()
                                     << " this=" << this;
}

rist_mp_utils::~rist_mp_utils() {
  ULVO_LOG_INFO(log_module::general) << "rist_mp_utils::~rist_mp_utils objcount=" << counted_.count() - 1
                                     << " this=" << this;
}

void rist_mp_utils::configure(const tunnel_settings& settings) {
  settings_ = settings;
  // A default endpoint means that no peer was given, and the earlier one stays.
  if (settings.peer != udp_endpoint()) peer_ = settings.peer;
}

void rist_mp_utils::set_network(std::shared_ptr<UDPNetwork> network,
                                const std::shared_ptr<MulticastNetwork>& multicast) {
  if (!network && !multicast) {
    ULVO_LOG_WARNING(log_module::general) << "rist_mp_utils::set_netowrk - network is NULL this=" << this;
    return;
  }
  network_ = std::move(network);
  // Held weakly, so transmit must lock it for each send; the unicast network is shared until stop.
  multicast_ = multicast;
}

void rist_mp_utils::start(rist_mp_timeout_handler& handler) {
  if (!network_ && multicast_.expired()) {
    ULVO_LOG_WARNING(log_module::general)
        << "rist_mp_utils::start - m_owner_network and m_owner_multicast are NULL this=" << this;
    return;
  }
  // Set before note_arrival below, which does nothing without a handler.
  handler_ = &handler;
  // With no inner source configured, packets name our own local endpoint.
  if (network_ && settings_.inner_source == udp_endpoint()) settings_.inner_source = local_endpoint();
  stream_peer_.reset();
  // A caller knows its sender already. A waiting tunnel has none until follow names one.
  if (settings_.caller_mode) stream_peer_ = peer_;
  first_packet_pending_ = true;
  // Until the peer's first keep-alive tells otherwise, we send full headers and restore no null
  // packets.
  peer_capabilities_ = {};

  // Also forgets the last arrival, without which note_arrival would take a timer to be running and
  // not arm one.
  cancel_timers();
  if (settings_.caller_mode) {
    send_keep_alives(keep_alive_repeats, /*leaving=*/false);
    // The silence is measured from the call itself, so a sender that never answers times out too.
    // A waiting tunnel starts this clock only in follow.
    note_arrival();
  }
  // Sends one keep-alive at once, so a caller begins with 3 + 1 = 4 of them, and then one each
  // period.
  on_keep_alive_timer();
}

void rist_mp_utils::stop() {
  // The farewell goes out first, while there is still a network to carry it. A second stop finds
  // none and sends nothing.
  send_keep_alives(keep_alive_repeats, /*leaving=*/true);
  cancel_timers();
  network_.reset();
  multicast_.reset();
  // Cleared after the timers are cancelled, because on_receive_timer calls the handler without a
  // check.
  handler_ = nullptr;
}

udp_endpoint rist_mp_utils::local_endpoint() const {
  boost::system::error_code no_interface;
  const asio::ip::address address = asio::ip::make_address(network_->get_local_interface(0), no_interface);
  // An interface name that is not an address gives loopback, with the real port kept. The caller
  // must have made sure that there is a unicast network.
  return {no_interface ? asio::ip::address_v4::loopback() : address, network_->getPort(0)};
}

// Receiving

std::optional<tunnel_packet> rist_mp_utils::rist_mp_handleReceive(const buffer_ptr& datagram,
                                                                  const udp_endpoint& sender) {
  const byte_view bytes = datagram.bytes();
  const std::optional<gre_header> header = read_gre_header(bytes);
  if (!header) {
    ULVO_LOG_WARNING(log_module::general) << "rist_mp_utils::rist_mp_handleReceive - size=" << bytes.size()
                                          << " not GRE v0 buf[0]=" << int{reader_at(bytes, 0).u8()}
                                          << " buf[1]=" << int{reader_at(bytes, 1).u8()} << " this=" << this;
    return std::nullopt;
  }
  // Any datagram with a readable GRE header counts, even one that is dropped further down. The
  // exchange makes this happen once per start.
  if (std::exchange(first_packet_pending_, false) && handler_) handler_->on_first_packet();

  byte_reader in = reader_at(bytes, header->size);
  // Not ok when the header claims more bytes than the datagram has.
  if (!in.ok()) {
    ULVO_LOG_WARNING(log_module::general)
        << "rist_mp_utils::rist_mp_handleReceive - illegal packet. size=" << bytes.size()
        << " GRE_header_length=" << header->size;
    return std::nullopt;
  }
  if (header->protocol == gre_protocol::keep_alive) return take_keep_alive(in, sender);
  const bool full = header->protocol == gre_protocol::full;
  if (!full && header->protocol != gre_protocol::reduced) {
    ULVO_LOG_DEBUG(log_module::packets) << "rist_mp_utils::rist_mp_handleReceive - unrecognized. size=" << bytes.size()
                                        << " protocol_type=" << static_cast<int>(header->protocol)
                                        << " gre_header_length=" << header->size;
    return std::nullopt;
  }

  std::optional<tunnel_packet> packet = full ? read_full(in) : read_reduced(in, sender);
  if (!packet) return std::nullopt;
  ULVO_LOG_DEBUG(log_module::packets) << "rist_mp_utils::rist_mp_handleReceive - " << (full ? "IP/UDP" : "reduced.")
                                      << " size=" << bytes.size()
                                      << " protocol_type=" << static_cast<int>(header->protocol)
                                      << " gre_header_length=" << header->size
                                      << " bytes_transferred=" << in.remaining();
  // Another's packets go on to the source, which may take their stream once the peer's has ended.
  if (!stream_peer_) peer_ = sender;
  // Only the stream's own sender restarts the clock, so packets from others cannot hide its
  // silence.
  if (is_stream_peer(sender)) note_arrival();
  packet->payload = datagram;
  // Moves the start past the GRE and inner headers: with an offset of 10 and the reader at 32, the
  // payload begins at 42.
  packet->payload.set_offset(datagram.offset() + in.position());
  // Done last, since it expects the RTP packet at the start of the buffer, and only for a peer
  // whose keep-alive said that it may leave null packets out.
  if (peer_capabilities_.null_deletion) RestoreNULLS(packet->payload);
  return packet;
}

std::optional<tunnel_packet> rist_mp_utils::read_full(byte_reader& in) const {
  // Taken before the reader advances, so that the log shows the full size.
  const std::size_t size = in.remaining();
  const full_header header = read_full_header(in);
  if (!in.ok()) {
    ULVO_LOG_WARNING(log_module::general)
        << "rist_mp_utils::rist_mp_handleReceive - illegal packet - bad IP header size=" << size;
    return std::nullopt;
  }
  // The inner ports are those of a UDP header, so no other protocol can go on.
  if (header.ip_protocol != full_header::udp) {
    ULVO_LOG_DEBUG(log_module::packets) << "rist_mp_utils::rist_mp_handleReceive - size=" << size
                                        << " not UDP buf[0]=" << int{header.ip_protocol};
    return std::nullopt;
  }
  return tunnel_packet{.inner_source = to_endpoint(header.flow.source),
                       .inner_destination = to_endpoint(header.flow.destination)};
}

std::optional<tunnel_packet> rist_mp_utils::read_reduced(byte_reader& in, const udp_endpoint& sender) const {
  const std::size_t size = in.remaining();
  const inner_flow flow = read_reduced_header(in);
  if (!in.ok()) {
    ULVO_LOG_WARNING(log_module::general)
        << "rist_mp_utils::rist_mp_handleReceive - illegal reduced header packet - bad size=" << size;
    return std::nullopt;
  }
  // The reduced header carries ports only, so the outer sender's address stands in for the inner
  // one. The inner destination stays unspecified.
  return tunnel_packet{.inner_source = {sender.address(), flow.source.port}};
}

std::optional<tunnel_packet> rist_mp_utils::take_keep_alive(byte_reader& in, const udp_endpoint& sender) {
  const std::size_t size = in.remaining();
  const tunnel_keep_alive message = read_keep_alive(in);
  if (!in.ok()) {
    ULVO_LOG_WARNING(log_module::general)
        << "rist_mp_utils::rist_mp_handleReceive - illegal keepalive packet - bad size=" << size;
    return std::nullopt;
  }
  ULVO_LOG_DEBUG(log_module::packets) << "rist_mp_utils::rist_mp_handleReceive - keepalive. from=" << sender
                                      << " null_deletion=" << message.capabilities.null_deletion
                                      << " reduced_headers=" << message.capabilities.reduced_headers
                                      << " leaving=" << message.leaving << " this=" << this;
  // Once there is a stream, a keep-alive from elsewhere could change the capabilities or end the
  // stream with a farewell, so it is counted and dropped.
  if (stream_peer_ && !is_stream_peer(sender)) return refuse("keepalive from another than the peer", sender);
  // There is nothing to leave yet, and taking it would make the departing sender our peer.
  if (message.leaving && !stream_peer_) return refuse("farewell before a stream", sender);
  if (stream_peer_) {
    note_arrival();
  } else {
    // Before a stream, the latest to greet us becomes the one we send to.
    peer_ = sender;
  }
  // Each accepted keep-alive replaces the whole set, so a peer can also withdraw a capability.
  peer_capabilities_ = message.capabilities;
  if (message.leaving && handler_) handler_->on_peer_leaving();
  // The payload is left empty, by which the sources tell a keep-alive from a packet of the stream.
  return tunnel_packet{.inner_source = sender, .leaving = message.leaving};
}

bool rist_mp_utils::is_stream_peer(const udp_endpoint& sender) const {
  return stream_peer_ && same_peer(*stream_peer_, sender);
}

std::optional<tunnel_packet> rist_mp_utils::refuse(const char* what, const udp_endpoint& sender) {
  // The count shows up in the source's stray packets. The empty result lets a caller refuse and
  // return in one step.
  ++refused_;
  ULVO_LOG_DEBUG(log_module::packets) << "rist_mp_utils::rist_mp_handleReceive - dropped " << what
                                      << ". from=" << sender << " refused=" << refused_ << " this=" << this;
  return std::nullopt;
}

void rist_mp_utils::follow(const udp_endpoint& sender) {
  // A caller stays with the peer it was configured for. For a sender already followed there is
  // nothing to change.
  if (settings_.caller_mode || is_stream_peer(sender)) return;
  stream_peer_ = sender;
  peer_ = sender;
  note_arrival();
}

// Timers

// A datagram only leaves its time behind; the timer finds it there and waits for the rest.
void rist_mp_utils::note_arrival() {
  if (!handler_) {
    ULVO_LOG_WARNING(log_module::general) << "rist_mp_utils::triger_receive_keep_alive_timer - send keep alive timer "
                                             "should be re-triggered but no m_timeout_handler time = "
                                          << now_ms();
    return;
  }
  // The exchange stores the new time and returns the earlier one, which is empty only when no
  // timer is running. While one runs, a datagram costs no more than this store.
  if (!std::exchange(last_arrival_ms_, now_ms())) arm_receive_timer(receive_timeout_ms);
}

void rist_mp_utils::arm_receive_timer(std::int64_t delay_ms) {
  receive_timer_.arm(std::chrono::milliseconds(delay_ms), [this] { on_receive_timer(); });
  ULVO_LOG_DEBUG(log_module::packets)
      << "rist_mp_utils::triger_receive_keep_alive_timer - send keep alive timer was re-triggered time=" << now_ms();
}

void rist_mp_utils::on_receive_timer() {
  // Empty after cancel_timers, so a late callback ends here before it can touch a handler that
  // stop has cleared.
  if (!last_arrival_ms_) return;
  // Suppose the timeout is 10000 ms, the timer was armed at 0 and the last datagram came at 7000.
  // At 10000 there are 7000 + 10000 - 10000 = 7000 ms left, so it waits until 17000.
  const std::int64_t left_ms = *last_arrival_ms_ + receive_timeout_ms - now_ms();
  if (left_ms > 0) return arm_receive_timer(left_ms);
  // Reset before the handler is told, so that the next arrival arms the timer again.
  last_arrival_ms_.reset();
  handler_->on_receive_timeout();
}

void rist_mp_utils::on_keep_alive_timer() {
  // Armed before the send, so that the time the synchronous send takes is not added to the period.
  keep_alive_timer_.arm(std::chrono::milliseconds(keep_alive_period_ms), [this] { on_keep_alive_timer(); });
  ULVO_LOG_DEBUG(log_module::packets)
      << "rist_mp_utils::triger_send_keep_alive_timer - send keep alive timer was re-triggered time=" << now_ms();
  send_keep_alives(1, /*leaving=*/false);
}

void rist_mp_utils::cancel_timers() {
  keep_alive_timer_.cancel();
  receive_timer_.cancel();
  // An empty time has to mean that no receive timer is armed; note_arrival relies on it.
  last_arrival_ms_.reset();
}

// Sending

bool rist_mp_utils::send_packet(const buffer_ptr& packet, const udp_endpoint& inner_destination,
                                const udp_endpoint& inner_source) {
  const inner_flow flow{.source = to_inner(inner_source, settings_.inner_source),
                        .destination = to_inner(inner_destination, settings_.inner_destination)};
  // Both sides must agree: our own setting and what the peer's last keep-alive offered. Otherwise
  // the full header is written, which any peer of this tunnel can be sent.
  const bool reduced = settings_.capabilities.reduced_headers && peer_capabilities_.reduced_headers;
  const buffer_ptr framing = make_framing([&](byte_writer& out) {
    if (reduced) return write_reduced_header(flow, out);
    // The full header states the length of what follows, so it needs the payload's size.
    write_full_header(flow, packet.size(), out);
  });
  return transmit(framing, packet);
}

void rist_mp_utils::send_keep_alives(int count, bool leaving) {
  const buffer_ptr message = make_framing([&](byte_writer& out) {
    write_keep_alive({.capabilities = settings_.capabilities, .leaving = leaving}, settings_.mac, out);
  });
  // One message is built and the same bytes are sent each time, with no payload behind them.
  for (int sent = 0; sent < count; ++sent) transmit(message, {});
}

// Synchronous, so that a farewell is on its way before the socket closes.
bool rist_mp_utils::transmit(const buffer_ptr& framing, const buffer_ptr& payload) {
  bool sent = false;
  if (network_) {
    sent =
        network_->send_scattered(peer_, framing, payload, {}, {.synchronous = true, .use_dtls = settings_.dtls_send});
  }
  if (const auto multicast = multicast_.lock()) {
    // A keep-alive has no payload and takes the shorter call.
    sent = payload ? multicast->sync_send(peer_, framing, payload) : multicast->sync_send(peer_, framing);
  }
  return sent;
}

}  // namespace ulvo
