/*
 * Keeps the peers of one bucket in a table that is not modified once published: readers load it
 * without the writers' lock, while writers copy it, change the copy and publish that. A record
 * ties a peer to a handler, a DTLS server and a holder whose destruction erases the peer. Adding
 * makes the server before the record is published, and restart swaps in a fresh record. Removing
 * and clearing retire the server and detach the holder, whereas release gives up the holder and
 * leaves the erasing to it.
 */
#include "network/udp/handlers_map.h"

#include <boost/container_hash/hash.hpp>

#include "foundation/log/log.h"
#include "network/dtls/dtls_server.h"
#include "network/udp/dtls_server_factory.h"
#include "network/udp/udp_network.h"

namespace ulvo {
namespace {

// False if there was none. A timer left running would expire the next peer with the same endpoint.
bool drop_server(UdpNetworkHandlers& record) {
  // The exchange hands the server to just one of several concurrent callers, so it is retired
  // once.
  const auto server = record.server.exchange(nullptr);
  if (!server) return false;
  server->retire();
  return true;
}

void retire(UdpNetworkHandlers& record) {
  drop_server(record);
  // Callers hold writer_mutex_ here. A holder that dies at this point is already detached, so its
  // destructor returns early and does not ask the network to erase the peer.
  if (const auto holder = record.holder.exchange(nullptr)) holder->detach();
}

}  // namespace

DTLSHolder::~DTLSHolder() {
  // Null after detach(). Otherwise this local reference keeps the network alive during the call.
  const auto network = network_.load();
  if (!network) return;
  if (network->runs_dtls_servers()) {
    // The job takes the network and a copy of the endpoint, because this holder may be gone when
    // it runs.
    asio::post(network->get_io_service(), [network, peer = peer_] { network->eraseHandler(peer); });
  } else {
    network->eraseHandler(peer_);
  }
}

std::size_t handlers_map::endpoint_hash::operator()(const udp_endpoint& endpoint) const {
  const asio::ip::address address = endpoint.address();
  std::size_t hash = endpoint.port();
  if (address.is_v4()) {
    boost::hash_combine(hash, address.to_v4().to_uint());
  } else {
    // The bytes leave out the scope, so two endpoints that differ only in scope share a hash and
    // are told apart by the table's comparison.
    boost::hash_combine(hash, address.to_v6().to_bytes());
  }
  return hash;
}

std::shared_ptr<UdpNetworkHandlers> handlers_map::find(const udp_endpoint& peer) const {
  // Holding this snapshot keeps it alive through the lookup even if a writer publishes another
  // meanwhile.
  const auto peers = table_.load();
  const auto found = peers->find(peer);
  return found != peers->end() ? found->second : nullptr;
}

void handlers_map::add(const udp_endpoint& peer, std::shared_ptr<UDPNetworkHandler> handler,
                       const std::shared_ptr<UDPNetwork>& network, const dtls_server_factory& servers) {
  // Locals are destroyed in reverse order, so what is declared ahead of the lock outlives it.
  // Declared after it, the last reference to a handler could run a destructor that comes back for
  // the locked mutex.
  std::shared_ptr<const table> previous;
  std::shared_ptr<UDPNetworkHandler> previous_handler;
  const std::lock_guard lock(writer_mutex_);
  // Asked with the lock held, so clear() cannot run between this answer and the publishing below.
  if (!network->is_running()) return;
  previous = table_.load();

  // A known peer keeps its record and the table stays as it is. A null handler empties the slot
  // and does not mark the server as kept.
  if (const auto known = find(peer)) {
    if (const auto server = known->server.load()) {
      server->clear_handshake_timer();
      if (handler) server->keep_peer();
    }
    previous_handler = known->handler.exchange(std::move(handler));
    return;
  }

  const auto server = servers.make_server(peer);
  // Null is normal while the servers are not ready, and the peer is then added without one. When
  // they are ready it means that no slot was free or the initialisation failed.
  if (!server && servers.is_ready()) {
    ULVO_LOG_ERROR(log_module::packets) << "UDPNetwork::handlers_map::add DTLS server init failed " << peer
                                        << " size=" << previous->size() << " this=" << this;
    return;
  }
  if (server && handler) server->keep_peer();
  auto record = std::make_shared<UdpNetworkHandlers>();
  record->holder.store(std::make_shared<DTLSHolder>(network, peer));
  record->handler.store(std::move(handler));
  record->server.store(server);
  auto next = std::make_shared<table>(*previous);
  next->emplace(peer, std::move(record));
  // Published with its slots already filled, so a reader never meets a half-built record.
  table_.store(std::move(next));
  if (server) server->trigger_death_timer();
  ULVO_LOG_INFO(log_module::general) << "UDPNetwork::handlers_map::add ep=" << peer << " size=" << previous->size()
                                     << " this=" << this;
}

bool handlers_map::restart(const udp_endpoint& peer, const UdpNetworkHandlers& ended,
                           const std::shared_ptr<UDPNetwork>& network, const dtls_server_factory& servers) {
  std::shared_ptr<const table> previous;
  std::shared_ptr<UdpNetworkHandlers> earlier;
  const std::lock_guard lock(writer_mutex_);
  if (!network->is_running()) return false;
  previous = table_.load();
  const auto found = previous->find(peer);
  // Someone else has changed the peer meanwhile.
  if (found == previous->end() || found->second.get() != &ended) return false;
  earlier = found->second;

  // Made before anything of this peer is touched, so a failure leaves its earlier session running.
  const auto server = servers.make_server(peer);
  if (!server) return false;
  auto record = std::make_shared<UdpNetworkHandlers>();
  record->holder.store(std::make_shared<DTLSHolder>(network, peer));
  record->server.store(server);
  auto next = std::make_shared<table>(*previous);
  // The key is present already, and emplace would keep the old record.
  next->insert_or_assign(peer, std::move(record));
  table_.store(std::move(next));
  // Detached, the earlier holder cannot erase the new record when it goes.
  retire(*earlier);
  server->trigger_death_timer();
  ULVO_LOG_INFO(log_module::general) << "UDPNetwork::handlers_map::restart ep=" << peer << " size=" << previous->size()
                                     << " this=" << this;
  return true;
}

// Takes no writer lock, because the holder's destructor may lead back to remove(). The record
// stays in the table while someone else, such as a taker of a datagram's holder, still has a
// reference.
void handlers_map::release(const udp_endpoint& peer) {
  const auto record = find(peer);
  if (!record) return;
  if (drop_server(*record)) {
    ULVO_LOG_DEBUG(log_module::packets) << "UDPNetwork::handlers_map::remove ep=" << peer.address() << ":"
                                        << peer.port() << " size=" << table_.load()->size() << " this=" << this;
  }
  record->holder.store(nullptr);
}

bool handlers_map::remove(const udp_endpoint& peer) {
  std::shared_ptr<const table> previous;
  const std::lock_guard lock(writer_mutex_);
  previous = table_.load();
  if (!previous->contains(peer)) return false;
  // Threads that already hold this record find its server slot empty from here on.
  retire(*previous->at(peer));
  auto next = std::make_shared<table>(*previous);
  next->erase(peer);
  ULVO_LOG_DEBUG(log_module::packets) << "UDPNetwork::handlers_map::remove " << peer.address() << ":" << peer.port()
                                      << " size=" << next->size();
  table_.store(std::move(next));
  return true;
}

void handlers_map::clear() {
  std::shared_ptr<const table> previous;
  const std::lock_guard lock(writer_mutex_);
  // The empty table goes in first, so new lookups miss the peers before their servers are retired.
  previous = table_.exchange(std::make_shared<table>());
  for (const auto& [peer, record] : *previous) retire(*record);
  ULVO_LOG_DEBUG(log_module::packets) << "UDPNetwork::handlers_map::clear this=" << this;
}

}  // namespace ulvo
