#include "network/udp/single_peer.h"

#include "network/dtls/dtls_handler.h"
#include "network/udp/addresses.h"
#include "wire/dtls_record.h"

namespace ulvo {

bool single_peer::state::forbids_clear_text() const {
  return earlier_handshake_finished || (client && client->get_state() != dtls_state::handshaking);
}

void single_peer::state::drop_client() {
  if (!client) return;
  earlier_handshake_finished = forbids_clear_text();
  client->clear_handshake_timer();
  client.reset();
}

template <typename Change>
void single_peer::update(Change change) {
  std::shared_ptr<const state> previous;  // Goes after the lock: it may hold the last reference to a handler.
  const std::lock_guard lock(writer_mutex_);
  auto next = std::make_shared<state>(*state_.load());
  change(*next);
  previous = state_.exchange(std::move(next));
}

void single_peer::set_handler(const udp_endpoint& endpoint, std::shared_ptr<UDPNetworkHandler> handler) {
  update([&](state& peer) {
    if (!same_peer(peer.endpoint, endpoint)) {
      peer.drop_client();
      peer = {.endpoint = endpoint};
    }
    peer.handler = std::move(handler);
  });
}

void single_peer::remove_handler() {
  update([](state& peer) { peer.handler.reset(); });
}

void single_peer::reset() {
  update([](state& peer) {
    peer.drop_client();
    peer = {};
  });
}

bool single_peer::begin_dtls(const udp_endpoint& endpoint, std::shared_ptr<DTLSHandler> client) {
  bool begun = false;
  update([&](state& peer) {
    begun = peer.handler && same_peer(peer.endpoint, endpoint);
    if (!begun) return;
    peer.drop_client();
    peer.client = std::move(client);
  });
  return begun;
}

void single_peer::end_dtls() {
  update([](state& peer) { peer.drop_client(); });
}

bool single_peer::is(const udp_endpoint& endpoint) const { return same_peer(state_.load()->endpoint, endpoint); }

bool single_peer::forbids_clear_text(const udp_endpoint& endpoint) const {
  const auto peer = state_.load();
  return peer->forbids_clear_text() && same_peer(peer->endpoint, endpoint);
}

bool single_peer::deliver(received_datagram& datagram, bool dtls_required) const {
  const auto peer = state_.load();
  if (!peer->handler || !same_peer(peer->endpoint, datagram.sender)) return false;
  if (peer->client) {
    deliver_through_dtls(*peer, datagram, dtls_required);
  } else if (!dtls_required && !peer->forbids_clear_text()) {
    peer->handler->handleReceive(datagram);
  } else {
    ++plain_dropped_;
  }
  return true;
}

void single_peer::deliver_through_dtls(const state& peer, received_datagram& datagram, bool dtls_required) const {
  // The client must see a plain datagram too, to report that the peer speaks no DTLS.
  const bool is_clear = !is_dtls_record(datagram.buffer.bytes());
  datagram.buffer = peer.client->handle_receive(std::move(datagram.buffer), {.endpoint = datagram.sender});
  if (is_clear && (!datagram.buffer.valid() || dtls_required || peer.forbids_clear_text())) {
    ++plain_dropped_;
    return;
  }
  // A report or a datagram may make the handler leave.
  while (datagram.buffer.valid() && handler() == peer.handler) {
    peer.handler->handleReceive(datagram);
    datagram.buffer = peer.client->next_plaintext();
  }
}

void single_peer::report(dtls_status status, const certificate_report& report) const {
  if (const auto listener = handler()) listener->dtls_report_status(status, report);
}

}  // namespace ulvo
