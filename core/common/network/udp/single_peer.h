// The one peer of a network in single-peer mode: its handler, its DTLS client, and whether clear text may pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "network/dtls/dtls_status.h"
#include "network/udp/network_handler.h"
#include "network/udp/shared_slot.h"

namespace ulvo {

class DTLSHandler;

// Any thread may call it, also from inside the handler.
class single_peer {
 public:
  // Another endpoint than before starts without DTLS.
  void set_handler(const udp_endpoint& endpoint, std::shared_ptr<UDPNetworkHandler> handler);
  void remove_handler();
  // Forgets everything about the peer.
  void reset();

  // False when `endpoint` is no longer the peer, or its handler is gone.
  bool begin_dtls(const udp_endpoint& endpoint, std::shared_ptr<DTLSHandler> client);
  void end_dtls();

  std::shared_ptr<UDPNetworkHandler> handler() const { return state_.load()->handler; }
  std::shared_ptr<DTLSHandler> dtls() const { return state_.load()->client; }
  bool runs_dtls() const { return dtls() != nullptr; }
  bool is(const udp_endpoint& endpoint) const;
  // True for the peer once a handshake with it has finished, whether its certificate was accepted or not.
  bool forbids_clear_text(const udp_endpoint& endpoint) const;

  // Decrypts the datagram if need be and calls the handler. False when it is not from the peer or there is no handler.
  bool deliver(received_datagram& datagram, bool dtls_required) const;
  // Those of the peer that came in the clear where only DTLS may pass.
  std::uint64_t plain_datagrams_dropped() const { return plain_dropped_; }
  void report(dtls_status status, const certificate_report& report) const;

 private:
  struct state {
    udp_endpoint endpoint;
    std::shared_ptr<UDPNetworkHandler> handler;
    std::shared_ptr<DTLSHandler> client;
    bool earlier_handshake_finished = false;

    bool forbids_clear_text() const;
    void drop_client();
  };

  template <typename Change>
  void update(Change change);
  void deliver_through_dtls(const state& peer, received_datagram& datagram, bool dtls_required) const;

  std::mutex writer_mutex_;
  shared_slot<const state> state_{std::make_shared<state>()};
  mutable std::atomic<std::uint64_t> plain_dropped_ = 0;
};

}  // namespace ulvo
