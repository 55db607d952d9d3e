/*
 * Routes each received datagram by its sender, either straight to a handler or through the
 * sender's DTLS server first. With servers enabled, an unknown sender gets a record only after a
 * hello that the cookie screening admits, and a known one may start a new session in the same way.
 * Decrypted data goes to the record's own handler, or to the accept handler while there is none.
 * Other threads and the handlers themselves may change the peers meanwhile, so a record's slots
 * are loaded anew where they are used.
 */
#include "network/udp/multi_peer.h"

#include "foundation/log/log.h"
#include "network/dtls/dtls_server.h"
#include "network/udp/udp_network.h"
#include "wire/dtls_record.h"

namespace ulvo {

void multi_peer::add(const udp_endpoint& peer, std::shared_ptr<UDPNetworkHandler> handler) {
  table_.add(peer, std::move(handler), network_.shared_from_this(), servers_);
}

void multi_peer::clear() {
  // Goes before the peers: one that has just lost its record would otherwise be offered to the
  // accept handler as a new sender.
  set_accept_handler(nullptr);
  table_.clear();
}

std::shared_ptr<UDPNetworkHandler> multi_peer::handler(const udp_endpoint& peer) const {
  const auto record = find(peer);
  return record ? record->handler.load() : nullptr;
}

std::shared_ptr<DTLSHandler> multi_peer::dtls(const udp_endpoint& peer) const {
  const auto record = find(peer);
  return record ? record->server.load() : nullptr;
}

bool multi_peer::forbids_clear_text(const udp_endpoint& peer) const {
  const auto server = servers_.is_enabled() ? dtls(peer) : nullptr;
  return server && server->get_state() == dtls_state::established;
}

// Enabled servers take every datagram, whatever dtls_required says. Without them, a network that
// requires DTLS drops the datagram and counts it, unless it only reports a read error.
void multi_peer::deliver(received_datagram& datagram, bool dtls_required) {
  if (servers_.is_enabled()) {
    deliver_through_dtls(datagram);
  } else if (!dtls_required) {
    call_handler(find(datagram.sender).get(), datagram);
  } else if (!datagram.error) {
    ++plain_dropped_;
  }
}

void multi_peer::deliver_through_dtls(received_datagram& datagram) {
  // A view into datagram.buffer, not to be used once the buffer has been moved into the server
  // below.
  const byte_view bytes = datagram.buffer.bytes();
  auto record = find(datagram.sender);
  if (!record) {
    // A peer without a server would have no death timer, and would stay for ever.
    if (is_dtls_handshake_record(bytes) && servers_.is_ready() && admit(datagram)) {
      network_.addHandler(datagram.sender, nullptr);
      record = find(datagram.sender);
    } else {
      // A DTLS record that cannot open a session, such as data left over from an ended one, is
      // dropped without being counted.
      if (!is_dtls_record(bytes) && !datagram.error) ++plain_dropped_;
      return;
    }
  }
  if (!is_dtls_record(bytes)) {
    if (!datagram.error) ++plain_dropped_;
    // Anyone can forge these, as many as they like: a warning for each would fill the log.
    ULVO_LOG_DEBUG(log_module::packets) << "UDPNetwork::handleReceive - received non-dtls packet; ep="
                                        << datagram.sender << " this=" << &network_;
    return;
  }
  auto server = record->server.load();
  // If the restart is refused, the hello goes no further and the running session is untouched. If
  // it succeeds, the record must be looked up again, since the old one has lost its server.
  if (server && starts_over(datagram, *server)) {
    if (!restart(datagram, *record)) return;
    record = find(datagram.sender);
    server = record ? record->server.load() : nullptr;
  }
  if (!server) {
    ULVO_LOG_DEBUG(log_module::packets) << "UDPNetwork::dtls_decrypt_if_needed - no dtls this=" << &network_;
    return;
  }
  // One datagram may carry several records: the first plaintext comes from here, later ones from
  // next_plaintext, until an invalid buffer ends the loop.
  datagram.buffer = server->handle_receive(std::move(datagram.buffer),
                                           {.socket_index = datagram.socket_index, .endpoint = datagram.sender});
  // A handler may release the peer between two records.
  while (datagram.buffer.valid() && record->server.load() == server) {
    // What the accept handler takes keeps a peer that has no handler of its own.
    if (call_handler(record.get(), datagram)) server->note_taken();
    datagram.buffer = server->next_plaintext();
  }
}

bool multi_peer::admit(const received_datagram& datagram) const {
  dtls_cookies::screening screening = servers_.screen_hello(datagram.buffer.bytes(), datagram.sender);
  if (screening.answer) {
    // The cookie goes back through the socket on which the hello arrived.
    network_.dtls_send_packet(std::move(screening.answer),
                              {.socket_index = datagram.socket_index, .endpoint = datagram.sender});
  }
  return screening.admitted;
}

bool multi_peer::starts_over(const received_datagram& datagram, const dtls_server& server) {
  // A client that repeats a hello keeps its random, so a retransmission does not end the session.
  // What is no hello yields no random and cannot start over.
  const auto random = read_client_hello_random(datagram.buffer.bytes());
  return random && !server.takes_hello(*random);
}

bool multi_peer::restart(const received_datagram& datagram, const UdpNetworkHandlers& record) {
  // Anyone can forge a hello from the peer's address; only one who receives there can answer the cookie.
  if (!admit(datagram)) return false;
  // The record is the one this decision was based on. If another thread has replaced it, the table
  // refuses and the client has to send its hello again.
  if (!table_.restart(datagram.sender, record, network_.shared_from_this(), servers_)) return false;
  ULVO_LOG_INFO(log_module::general) << "UDPNetwork::handleReceive - peer started over, its session ended. ep="
                                     << datagram.sender << " this=" << &network_;
  return true;
}

bool multi_peer::call_handler(const UdpNetworkHandlers* record, received_datagram& datagram) const {
  const auto own = record ? record->handler.load() : nullptr;
  // A handler of the peer's own shuts out the accept handler even when it declines the datagram.
  // Without buckets the accept handler is not asked either, as no peer could be remembered.
  const auto acceptor = own || !table_.has_buckets() ? nullptr : accept_handler();
  if (own && own->handleReceive(datagram)) {
    ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::handleReceive - handled first ... size=" << datagram.wire_bytes
                                        << " socket=" << datagram.socket_index << " this=" << &network_;
  } else if (acceptor) {
    // Lent for the duration of the call: an accept handler that copies the holder keeps the peer
    // in the table, and the reset below drops only this datagram's reference.
    if (record && servers_.is_enabled()) datagram.holder = record->holder.load();
    const bool taken = acceptor->handleReceive(datagram);
    datagram.holder.reset();
    ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::handleReceive - handled second ... size=" << datagram.wire_bytes
                                        << " socket=" << datagram.socket_index << " this=" << &network_;
    return taken;
  } else {
    ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::handleReceive - no handler, ignoring. size="
                                        << datagram.wire_bytes << " this=" << &network_;
  }
  return false;
}

}  // namespace ulvo
